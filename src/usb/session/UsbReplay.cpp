#include "usb/session/UsbReplay.h"

#include "utilities/Clock.h"
#include "utilities/TabrixException.h"

#include <boost/format.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>

namespace Kalder::DeviceDriver::Tabrix::USB {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = UsbExchange::Kind;

constexpr std::size_t kDumpRow = 16;
constexpr std::size_t kExcerpt = 48;

// The bytes as the line protocol's text, control characters and others escaped: ":a1000067\r".
std::string excerpt(const Bytes& bytes)
{
    std::string text = "\"";
    for (std::size_t i = 0; i < bytes.size() && i < kExcerpt; ++i) {
        const std::uint8_t byte = bytes[i];
        if (byte == '\r') {
            text += "\\r";
        } else if (byte == '\n') {
            text += "\\n";
        } else if (byte == '"' || byte == '\\') {
            text += '\\';
            text += static_cast<char>(byte);
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += static_cast<char>(byte);
        } else {
            text += (boost::format("\\x%1$02x") % unsigned{byte}).str();
        }
    }
    text += '"';
    if (bytes.size() > kExcerpt) {
        text += "...";
    }
    return text;
}

std::string byteCount(std::size_t count)
{
    return (boost::format(count == 1 ? "%1% byte" : "%1% bytes") % count).str();
}

// One row of a hex dump from offset: "0x0010: 3a 61 31 ...  |:a1.|".
std::string dumpRow(const Bytes& bytes, std::size_t offset)
{
    std::ostringstream out;
    out << (boost::format("0x%1$04x:") % offset);
    std::string text;
    for (std::size_t i = offset; i < offset + kDumpRow; ++i) {
        if (i < bytes.size()) {
            out << ' ' << (boost::format("%1$02x") % unsigned{bytes[i]});
            text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
        } else {
            out << "   ";
        }
    }
    out << "  |" << text << '|';
    return out.str();
}

// Both byte strings around their first difference, with a marker under it.
std::string compared(const Bytes& recorded, const Bytes& sent)
{
    const auto mismatch = std::mismatch(recorded.begin(), recorded.end(), sent.begin(), sent.end());
    const auto position = static_cast<std::size_t>(mismatch.first - recorded.begin());
    const std::size_t row = position / kDumpRow * kDumpRow;
    std::ostringstream out;
    out << (boost::format("first difference at byte %1% (recorded %2%, sent %3%)") % position
            % byteCount(recorded.size()) % byteCount(sent.size()));
    out << "\n  recorded " << dumpRow(recorded, row) << "\n  sent     " << dumpRow(sent, row);
    out << "\n  " << std::string(17 + 3 * (position - row), ' ') << "^^";
    return out.str();
}

std::string failureText(const UsbExchange::Failure& failure)
{
    return (boost::format("0x%1$x %2%") % failure.code % failure.message).str();
}

std::string describe(const UsbExchange& exchange)
{
    std::string text;
    switch (exchange.kind) {
    case Kind::Open:
        text = "open";
        break;
    case Kind::Close:
        text = "close";
        break;
    case Kind::VendorRequest:
        text = (boost::format("vendor request %1% value 0x%2$04x index %3% %4%") % unsigned{exchange.request}
                % exchange.value % exchange.index % (exchange.deviceToHost ? "in" : "out"))
                   .str();
        if (exchange.deviceToHost) {
            text += " of " + byteCount(exchange.length);
        } else if (!exchange.data.empty()) {
            text += " with " + byteCount(exchange.data.size());
        }
        break;
    case Kind::Read:
        text = (boost::format("read on pipe %1%") % unsigned{exchange.pipe}).str();
        if (!exchange.failure) {
            text += " receiving " + byteCount(exchange.data.size()) + ' ' + excerpt(exchange.data);
        }
        break;
    case Kind::Write:
        text = (boost::format("write of %1% on pipe %2% %3%") % byteCount(exchange.data.size())
                % unsigned{exchange.pipe} % excerpt(exchange.data))
                   .str();
        break;
    case Kind::SerialNumber:
        text = "serial-number request";
        break;
    }
    if (exchange.failure) {
        text += " failing with " + failureText(*exchange.failure);
    }
    return text;
}

} // namespace

UsbReplay::UsbReplay(UsbRecording recording, std::string name)
    : mHeader(std::move(recording.header)), mName(std::move(name))
{
    // A recording may hold sessions with other tables (a list of several); the replay serves the
    // sessions of the table the header names and leaves the others out.
    bool ours = true;
    for (UsbExchange& exchange : recording.exchanges) {
        if (exchange.kind == Kind::Open) {
            ours = mHeader.path.empty() || exchange.path == mHeader.path;
        }
        if (ours) {
            mExchanges.push_back(std::move(exchange));
        }
    }
}

std::shared_ptr<UsbReplay> UsbReplay::load(const std::string& fileName)
{
    return std::make_shared<UsbReplay>(UsbRecording::load(fileName), fileName);
}

void UsbReplay::setSpeed(double factor)
{
    const std::lock_guard lock(mMutex);
    mSpeed = std::max(0.0, factor);
}

std::string UsbReplay::where(const UsbExchange& exchange) const
{
    return (boost::format("%1% line %2%") % mName % exchange.line).str();
}

void UsbReplay::differs(const std::string& what)
{
    mDifference = "Replay differs from the recording: " + what;
    throw TabrixException(kErrDiffers, mDifference);
}

void UsbReplay::throwIfDiffered() const
{
    if (!mDifference.empty()) {
        throw TabrixException(kErrDiffers, mDifference);
    }
}

void UsbReplay::skipIdleReads()
{
    while (mNext < mExchanges.size() && mExchanges[mNext].isIdleRead()) {
        mIdle = &mExchanges[mNext];
        ++mNext;
    }
    mExtraIdleReads = 0;
}

const UsbExchange& UsbReplay::sent(Kind kind, const std::string& seen)
{
    throwIfDiffered();
    skipIdleReads();
    if (mNext >= mExchanges.size()) {
        differs("the updater made a " + seen + " after the end of the recording " + mName);
    }
    const UsbExchange& expected = mExchanges[mNext];
    if (expected.kind == Kind::Read) {
        differs((boost::format("the updater made a %1% while the table's answer was still to be read; %2%: %3%") % seen
                 % where(expected) % describe(expected))
                    .str());
    }
    if (expected.kind != kind) {
        differs(
            (boost::format("the updater made a %1% where %2% has a %3%") % seen % where(expected) % describe(expected))
                .str());
    }
    ++mNext;
    return expected;
}

void UsbReplay::serve(const UsbExchange& exchange) const
{
    if (mSpeed > 0 && exchange.tookUs > 0) {
        Kalder::Utilities::Clock::sleepFor(
            std::chrono::microseconds(static_cast<std::int64_t>(exchange.tookUs * mSpeed)));
    }
    if (exchange.failure) {
        throw TabrixException(exchange.failure->code, exchange.failure->message);
    }
}

void UsbReplay::open()
{
    const std::lock_guard lock(mMutex);
    serve(sent(Kind::Open, "open"));
}

void UsbReplay::close()
{
    const std::lock_guard lock(mMutex);
    try {
        sent(Kind::Close, "close");
    } catch (const TabrixException&) { // NOLINT(bugprone-empty-catch): close never throws; the difference stays
    }
}

void UsbReplay::vendorRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index, bool deviceToHost,
                              std::vector<std::uint8_t>& buffer)
{
    const std::lock_guard lock(mMutex);
    UsbExchange seen;
    seen.kind = Kind::VendorRequest;
    seen.request = request;
    seen.value = value;
    seen.index = index;
    seen.deviceToHost = deviceToHost;
    seen.length = static_cast<std::uint32_t>(buffer.size());
    if (!deviceToHost) {
        seen.data = buffer;
    }
    const UsbExchange& expected = sent(Kind::VendorRequest, describe(seen));
    const bool same = expected.request == request && expected.value == value && expected.index == index
                      && expected.deviceToHost == deviceToHost
                      && (deviceToHost ? expected.length == buffer.size() : expected.data == buffer);
    if (!same) {
        std::string what = (boost::format("the updater made a %1% where %2% has a %3%") % describe(seen)
                            % where(expected) % describe(expected))
                               .str();
        if (!deviceToHost && expected.data != buffer) {
            what += "; data stage " + compared(expected.data, buffer);
        }
        differs(what);
    }
    if (deviceToHost && !expected.failure) {
        std::copy(expected.data.begin(), expected.data.end(), buffer.begin());
    }
    serve(expected);
}

void UsbReplay::read(std::uint8_t pipe, std::uint8_t* destination, std::uint32_t& length)
{
    const std::lock_guard lock(mMutex);
    throwIfDiffered();
    const UsbExchange* answer = nullptr;
    if (mNext < mExchanges.size() && mExchanges[mNext].kind == Kind::Read) {
        answer = &mExchanges[mNext];
        if (answer->pipe != pipe) {
            differs((boost::format("the updater read on pipe %1% where %2% has a %3%") % unsigned{pipe} % where(*answer)
                     % describe(*answer))
                        .str());
        }
        if (answer->data.size() > length) {
            differs((boost::format("the updater read at most %1% where %2% has a %3%") % byteCount(length)
                     % where(*answer) % describe(*answer))
                        .str());
        }
        ++mNext;
        if (answer->isIdleRead()) {
            mIdle = answer;
        }
        mExtraIdleReads = 0;
    } else {
        // The recording's reads at this point are used up: the table had nothing more to say, so the
        // line answers as it did when idle.
        if (mIdle == nullptr) {
            const auto idle =
                std::find_if(mExchanges.begin(), mExchanges.end(), [](const UsbExchange& e) { return e.isIdleRead(); });
            if (idle == mExchanges.end()) {
                differs("the updater read again where "
                        + (mNext < mExchanges.size()
                               ? where(mExchanges[mNext]) + " has a " + describe(mExchanges[mNext])
                               : "the recording " + mName + " has ended")
                        + ", and the recording holds no idle read to answer it with");
            }
            mIdle = &*idle;
        }
        if (mIdle->pipe != pipe) {
            differs((boost::format("the updater read on pipe %1% where the recording %2% reads only on pipe %3%")
                     % unsigned{pipe} % mName % unsigned{mIdle->pipe})
                        .str());
        }
        if (++mExtraIdleReads > kMaxExtraIdleReads) {
            differs((boost::format("the updater read %1% times more than the recording without sending; next: %2%")
                     % kMaxExtraIdleReads
                     % (mNext < mExchanges.size() ? where(mExchanges[mNext]) + ": " + describe(mExchanges[mNext])
                                                  : std::string("the end of the recording")))
                        .str());
        }
        answer = mIdle;
    }
    length = 0;
    serve(*answer);
    std::memcpy(destination, answer->data.data(), answer->data.size());
    length = static_cast<std::uint32_t>(answer->data.size());
}

void UsbReplay::write(std::uint8_t pipe, const std::vector<std::uint8_t>& data)
{
    const std::lock_guard lock(mMutex);
    UsbExchange seen;
    seen.kind = Kind::Write;
    seen.pipe = pipe;
    seen.data = data;
    const UsbExchange& expected = sent(Kind::Write, describe(seen));
    if (expected.pipe != pipe || expected.data != data) {
        std::string what = (boost::format("the updater wrote %1% on pipe %2% where %3% has a %4%")
                            % byteCount(data.size()) % unsigned{pipe} % where(expected) % describe(expected))
                               .str();
        if (expected.data != data) {
            what += "; " + compared(expected.data, data);
        }
        differs(what);
    }
    serve(expected);
}

std::string UsbReplay::serialNumber()
{
    const std::lock_guard lock(mMutex);
    const UsbExchange& expected = sent(Kind::SerialNumber, "serial-number request");
    serve(expected);
    return std::string(expected.data.begin(), expected.data.end());
}

std::string UsbReplay::difference() const
{
    const std::lock_guard lock(mMutex);
    return mDifference;
}

bool UsbReplay::completeLocked() const
{
    return std::all_of(mExchanges.begin() + static_cast<std::ptrdiff_t>(mNext), mExchanges.end(),
                       [](const UsbExchange& e) { return e.isIdleRead(); });
}

bool UsbReplay::complete() const
{
    const std::lock_guard lock(mMutex);
    return completeLocked();
}

std::string UsbReplay::verdict() const
{
    const std::lock_guard lock(mMutex);
    if (!mDifference.empty()) {
        return mDifference;
    }
    if (!completeLocked()) {
        std::size_t left = 0;
        for (std::size_t i = mNext; i < mExchanges.size(); ++i) {
            left += mExchanges[i].isIdleRead() ? 0 : 1;
        }
        std::size_t next = mNext;
        while (mExchanges[next].isIdleRead()) {
            ++next;
        }
        return (boost::format("Replay differs from the recording: the updater stopped with %1% recorded exchanges "
                              "still to come; next, %2%: %3%")
                % left % where(mExchanges[next]) % describe(mExchanges[next]))
            .str();
    }
    return (boost::format("Replay matched the recording %1%: %2% exchanges") % mName % mExchanges.size()).str();
}

} // namespace Kalder::DeviceDriver::Tabrix::USB
