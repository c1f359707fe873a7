/*
 * Plays a device back from a recording. Each call the updater makes is compared with the next
 * recorded exchange for one table, and that exchange's outcome is given back: bytes, failure and,
 * optionally, its duration. mNext is the cursor into mExchanges. sent() matches calls that go to
 * the device. read() serves recorded reads in order; once they run out, it repeats an idle read up
 * to kMaxExtraIdleReads times. Because a replay outlives each device, sessions that only read may
 * be skipped or repeated. open() gathers the opens where a session may start and keeps all but the
 * first as Alternatives, advanced alongside each call and taken over when the main order fails.
 * The first difference is kept in mDifference and thrown again by later device calls.
 */
#include "usb/session/UsbReplay.h"

#include "utilities/Clock.h"
#include "utilities/TabrixException.h"
#include "utilities/VisibleText.h"

#include <boost/format.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>

namespace Kalder::DeviceDriver::Tabrix::USB {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = UsbExchange::Kind;

// Bytes per hex-dump row; compared() also uses it to find the row and the marker's column.
constexpr std::size_t kDumpRow = 16;
/// The bridge's status in front of every packet read; a read of no more is idle.
constexpr std::size_t kStatusBytes = 2;
// At most this many bytes are shown in a description; longer data is cut and ends in "...".
constexpr std::size_t kExcerpt = 48;

// The bytes as the line protocol's text, control characters and others escaped: ":a1000067\r".
std::string excerpt(const Bytes& bytes)
{
    // For example the bytes ':' 'a' '1' CR come out as "\":a1\\r\"". The limit counts input bytes,
    // so escapes may make the text longer.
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
    // "1 byte", otherwise "N bytes", "0 bytes" included.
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
            // Three spaces stand in for each missing byte, so the text column of a shorter row
            // lines up with the longer one.
            out << "   ";
        }
    }
    out << "  |" << text << '|';
    return out.str();
}

// Both byte strings around their first difference, with a marker under it.
std::string compared(const Bytes& recorded, const Bytes& sent)
{
    // Both ranges are bounded. position is the first differing index, or the shorter length when
    // one string is a prefix of the other: recorded 20 bytes and sent 18 equal bytes give 18.
    const auto mismatch = std::mismatch(recorded.begin(), recorded.end(), sent.begin(), sent.end());
    const auto position = static_cast<std::size_t>(mismatch.first - recorded.begin());
    // Rounds down to a row start: position 18 gives row 16.
    const std::size_t row = position / kDumpRow * kDumpRow;
    std::ostringstream out;
    out << (boost::format("first difference at byte %1% (recorded %2%, sent %3%)") % position
            % byteCount(recorded.size()) % byteCount(sent.size()));
    out << "\n  recorded " << dumpRow(recorded, row) << "\n  sent     " << dumpRow(sent, row);
    // "  recorded " (11 characters) plus "0x0010:" (7) puts byte k's hex digits at column 19+3k.
    // The two leading spaces plus 17+3k more put "^^" there too: for position 18, row 16, that is
    // 23 spaces and column 25.
    out << "\n  " << std::string(17 + 3 * (position - row), ' ') << "^^";
    return out.str();
}

std::string failureText(const UsbExchange::Failure& failure)
{
    return (boost::format("0x%1$x %2%") % failure.code % Kalder::Utilities::visibleText(failure.message)).str();
}

// One phrase naming the call and its outcome, for example "write of 3 bytes on pipe 2 \"...\"
// failing with 0x...", used in every difference message.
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
    : mHeader(std::move(recording.header)), mName(Kalder::Utilities::visibleText(name))
{
    // A recording may hold other tables' calls (a list of several, an update of all at once, their
    // calls interleaved); the replay serves the table the header names and leaves the others out.
    // A call that names no table belongs to the latest open's.
    std::string table = mHeader.path;
    // The recording is taken by value, so its exchanges can be moved out. An empty header path
    // keeps every exchange. Otherwise an exchange is kept when its own path, or for a path-less
    // line the latest open's, equals the header's.
    for (UsbExchange& exchange : recording.exchanges) {
        if (exchange.kind == Kind::Open) {
            table = exchange.path;
        }
        if (mHeader.path.empty() || (exchange.path.empty() ? table : exchange.path) == mHeader.path) {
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
    // A negative factor is clamped to 0, which means no sleeping at all. With 0.5, a recorded 2000
    // µs call sleeps 1000 µs.
    mSpeed = std::max(0.0, factor);
}

void UsbReplay::setReadingWrites(ReadingWrite readingWrite)
{
    const std::lock_guard lock(mMutex);
    mReadingWrite = std::move(readingWrite);
}

std::string UsbReplay::where(const UsbExchange& exchange) const
{
    return (boost::format("%1% line %2%") % mName % exchange.line).str();
}

void UsbReplay::differs(const std::string& what)
{
    // The message is stored before the throw so that later calls, difference() and verdict() give
    // the same text.
    mDifference = kDifferenceStart + what;
    throw TabrixException(kErrDiffers, mDifference);
}

void UsbReplay::throwIfDiffered() const
{
    if (!mDifference.empty()) {
        throw TabrixException(kErrDiffers, mDifference);
    }
}

std::size_t UsbReplay::nextSent(std::size_t from) const
{
    // Idle reads are recorded waits; the updater may make more or fewer of them, so matching
    // passes over them.
    while (from < mExchanges.size() && mExchanges[from].isIdleRead()) {
        ++from;
    }
    return from;
}

// True when the open succeeded and every write up to the next close is accepted by the
// reading-write test, with no other open first. False without a test, or when the recording ends
// before the close. Only such sessions may be skipped or repeated.
bool UsbReplay::readingSession(std::size_t open) const
{
    if (!mReadingWrite || open >= mExchanges.size() || mExchanges[open].kind != Kind::Open
        || mExchanges[open].failure) {
        return false;
    }
    for (std::size_t i = open + 1; i < mExchanges.size(); ++i) {
        const UsbExchange& exchange = mExchanges[i];
        if (exchange.kind == Kind::Close) {
            return true;
        }
        if (exchange.kind == Kind::Open || (exchange.kind == Kind::Write && !mReadingWrite(exchange.data))) {
            return false;
        }
    }
    return false; // the recording ends inside the session
}

std::optional<std::size_t> UsbReplay::followingOpen(std::size_t open) const
{
    // Finds the session's close, then requires the next non-idle exchange after it to be an open.
    // For example open 5, close 9, idle read 10, open 11 gives 11. When no close exists, close+1
    // exceeds the size and the check below returns nullopt.
    std::size_t close = open + 1;
    while (close < mExchanges.size() && mExchanges[close].kind != Kind::Close) {
        ++close;
    }
    const std::size_t next = nextSent(close + 1);
    if (close >= mExchanges.size() || next >= mExchanges.size() || mExchanges[next].kind != Kind::Open) {
        return std::nullopt;
    }
    return next;
}

// Empty when the next non-idle exchange from `from` takes the call, with at set to it; otherwise
// the reason. A non-idle read still pending means the updater sent before reading the answer.
// Open, close and serial number match on kind alone. An IN vendor request compares its length, and
// an OUT request compares its data.
std::string UsbReplay::mismatch(std::size_t from, const UsbExchange& seen, std::size_t& at) const
{
    const std::string seenText = describe(seen);
    at = nextSent(from);
    if (at >= mExchanges.size()) {
        return "the updater made a " + seenText + " after the end of the recording " + mName;
    }
    const UsbExchange& expected = mExchanges[at];
    if (expected.kind == Kind::Read) {
        return (boost::format("the updater made a %1% while the table's answer was still to be read; %2%: %3%")
                % seenText % where(expected) % describe(expected))
            .str();
    }
    if (expected.kind != seen.kind) {
        return (boost::format("the updater made a %1% where %2% has a %3%") % seenText % where(expected)
                % describe(expected))
            .str();
    }
    if (seen.kind == Kind::VendorRequest) {
        const bool same = expected.request == seen.request && expected.value == seen.value
                          && expected.index == seen.index && expected.deviceToHost == seen.deviceToHost
                          && (seen.deviceToHost ? expected.length == seen.length : expected.data == seen.data);
        if (!same) {
            std::string what = (boost::format("the updater made a %1% where %2% has a %3%") % seenText % where(expected)
                                % describe(expected))
                                   .str();
            if (!seen.deviceToHost && expected.data != seen.data) {
                what += "; data stage " + compared(expected.data, seen.data);
            }
            return what;
        }
    }
    if (seen.kind == Kind::Write && (expected.pipe != seen.pipe || expected.data != seen.data)) {
        std::string what = (boost::format("the updater wrote %1% on pipe %2% where %3% has a %4%")
                            % byteCount(seen.data.size()) % unsigned{seen.pipe} % where(expected) % describe(expected))
                               .str();
        if (expected.data != seen.data) {
            what += "; " + compared(expected.data, seen.data);
        }
        return what;
    }
    return {};
}

void UsbReplay::passTo(std::size_t at)
{
    // Remembers the last idle read passed over, so read() can answer with it once recorded reads
    // run out. The call itself ends the run of extra idle reads.
    for (std::size_t i = mNext; i < at; ++i) {
        if (mExchanges[i].isIdleRead()) {
            mIdle = &mExchanges[i];
        }
    }
    mNext = at + 1;
    mExtraIdleReads = 0;
}

// given counts payload bytes of the read at next already matched. For example, an answer whose
// payload is "abcd" against recorded payloads "ab" then "cde" matches "ab", moves on with given 0,
// then matches "cd" and stays at that read with given 2. A failure must match a whole failed read,
// and only at a read boundary.
bool UsbReplay::receives(Alternative& alternative, const UsbExchange& answer) const
{
    // Before an answer a table may stay idle for longer or shorter, and a bridge hands the answer
    // over in pieces as the host's timing falls: what counts is the table's bytes behind each
    // packet's two status bytes, in order.
    if (answer.failure) {
        const std::size_t at = nextSent(alternative.next);
        if (alternative.given != 0 || at >= mExchanges.size() || mExchanges[at].kind != Kind::Read
            || mExchanges[at].failure != answer.failure) {
            return false;
        }
        alternative.next = at + 1;
        return true;
    }
    // Only non-idle answers reach here, and a successful one then holds more than its two status
    // bytes, so the subtraction cannot wrap.
    const auto payload = answer.data.begin() + kStatusBytes;
    const auto payloadSize = answer.data.size() - kStatusBytes;
    for (std::size_t matched = 0; matched < payloadSize;) {
        if (alternative.given == 0) {
            alternative.next = nextSent(alternative.next);
        }
        if (alternative.next >= mExchanges.size()) {
            return false;
        }
        const UsbExchange& recorded = mExchanges[alternative.next];
        if (recorded.kind != Kind::Read || recorded.pipe != answer.pipe || recorded.failure) {
            return false;
        }
        const std::size_t left = recorded.data.size() - kStatusBytes - alternative.given;
        const std::size_t taken = std::min(left, payloadSize - matched);
        const auto from = recorded.data.begin() + static_cast<std::ptrdiff_t>(kStatusBytes + alternative.given);
        if (!std::equal(from, from + static_cast<std::ptrdiff_t>(taken),
                        payload + static_cast<std::ptrdiff_t>(matched))) {
            return false;
        }
        matched += taken;
        alternative.given += taken;
        if (taken == left) {
            ++alternative.next;
            alternative.given = 0;
        }
    }
    return true;
}

void UsbReplay::followAlternatives(const UsbExchange& seen, const UsbExchange& answer)
{
    // A way stays open while it takes the call and gives back what the updater was given.
    std::vector<Alternative> kept;
    for (Alternative alternative : mAlternatives) {
        std::size_t at = alternative.next;
        // An idle read leaves each alternative where it is; any other read must continue its
        // recorded reads byte for byte.
        if (seen.kind == Kind::Read) {
            if (!answer.isIdleRead() && !receives(alternative, answer)) {
                continue;
            }
        } else {
            // A call that goes to the device must come at a read boundary and be taken at the
            // alternative's next exchange. That exchange must also end as the updater was told:
            // the same failure, serial string, or IN data.
            if (alternative.given != 0 || !mismatch(alternative.next, seen, at).empty()
                || mExchanges[at].failure != answer.failure
                || (mExchanges[at].kind == Kind::SerialNumber && mExchanges[at].data != answer.data)
                || (mExchanges[at].kind == Kind::VendorRequest && seen.deviceToHost
                    && mExchanges[at].data != answer.data)) {
                continue;
            }
            alternative.next = at + 1;
        }
        kept.push_back(alternative);
    }
    mAlternatives = std::move(kept);
}

const UsbExchange& UsbReplay::sent(const UsbExchange& seen)
{
    throwIfDiffered();
    std::size_t at = 0;
    // The main order is tried first; an alternative is used only when it fails.
    const std::string why = mismatch(mNext, seen, at);
    if (!why.empty()) {
        // The recording's own order does not take it: the first other way that does goes on.
        const auto taking = std::find_if(mAlternatives.begin(), mAlternatives.end(), [&](const Alternative& a) {
            std::size_t ignored = 0;
            return a.given == 0 && mismatch(a.next, seen, ignored).empty();
        });
        if (taking == mAlternatives.end()) {
            mAlternatives.clear();
            differs(why);
        }
        // Alternatives before the one taken are dropped with it, and its open becomes the
        // session's. mismatch runs again to set at from the new cursor.
        mNext = taking->next;
        mSessionOpen = taking->open;
        mAlternatives.erase(mAlternatives.begin(), taking + 1);
        mismatch(mNext, seen, at);
    }
    // The alternatives left move on with the exchange now served as the answer they must also
    // give.
    passTo(at);
    const UsbExchange& expected = mExchanges[at];
    followAlternatives(seen, expected);
    return expected;
}

void UsbReplay::serve(const UsbExchange& exchange) const
{
    // Sleeps before a recorded failure is thrown, so a failing call also takes its recorded time.
    if (mSpeed > 0 && exchange.tookUs > 0) {
        Kalder::Utilities::Clock::sleepFor(
            std::chrono::microseconds(static_cast<std::int64_t>(exchange.tookUs * mSpeed)));
    }
    if (exchange.failure) {
        // The same code and message the recorded call ended in.
        throw TabrixException(exchange.failure->code, exchange.failure->message);
    }
}

void UsbReplay::open()
{
    const std::lock_guard lock(mMutex);
    throwIfDiffered();
    UsbExchange seen;
    seen.kind = Kind::Open;
    // The ways a session may start here: the recording's next open, the opens after the reading
    // sessions from there on (passed over), and the last reading session once more.
    std::vector<std::size_t> opens;
    std::size_t at = 0;
    const std::string why = mismatch(mNext, seen, at);
    if (why.empty()) {
        opens.push_back(at);
        for (std::size_t open = at; readingSession(open);) {
            const auto following = followingOpen(open);
            if (!following) {
                break;
            }
            opens.push_back(*following);
            open = *following;
        }
    }
    // Once more only where a session may start: at the next open, or after the recording's end.
    if (mLastReading && (why.empty() || at >= mExchanges.size())) {
        opens.push_back(*mLastReading);
    }
    mLastReading.reset();
    // Neither the next open nor a repeat can start here, so the difference stands.
    if (opens.empty()) {
        differs(why);
    }
    if (!why.empty()) {
        // Only the last reading session once more: the updater reads after the recording's end.
        mNext = opens.front();
    }
    passTo(opens.front());
    // The session's open is recorded so close() can tell whether a reading session just ended.
    mSessionOpen = opens.front();
    mAlternatives.clear();
    for (std::size_t i = 1; i < opens.size(); ++i) {
        // An alternative is kept only when its open ended the same way, because the updater is
        // about to get the first open's outcome.
        if (mExchanges[opens[i]].failure == mExchanges[opens.front()].failure) {
            mAlternatives.push_back({opens[i], opens[i] + 1});
        }
    }
    // The cursor moves first, so a recorded failing open is still passed over when it throws.
    serve(mExchanges[opens.front()]);
}

void UsbReplay::close()
{
    const std::lock_guard lock(mMutex);
    UsbExchange seen;
    seen.kind = Kind::Close;
    try {
        // Close never throws; a difference stays in mDifference for the next call and for
        // verdict().
        sent(seen);
    } catch (const TabrixException&) { // NOLINT(bugprone-empty-catch): close never throws; the difference stays
    }
    mAlternatives.clear();
    mLastReading.reset();
    // A reading session that matched is kept for one repeat at the next open.
    if (mDifference.empty() && readingSession(mSessionOpen)) {
        mLastReading = mSessionOpen;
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
    // The buffer's size stands for the requested length, which mismatch requires to equal the
    // recorded one.
    seen.length = static_cast<std::uint32_t>(buffer.size());
    if (!deviceToHost) {
        seen.data = buffer;
    }
    const UsbExchange& expected = sent(seen);
    if (deviceToHost && !expected.failure) {
        // Recorded IN data is at most the recorded length (parse checks it), which equals the
        // buffer's size, so the copy fits.
        std::copy(expected.data.begin(), expected.data.end(), buffer.begin());
    }
    serve(expected);
}

void UsbReplay::read(std::uint8_t pipe, std::uint8_t* destination, std::uint32_t& length)
{
    const std::lock_guard lock(mMutex);
    throwIfDiffered();
    const UsbExchange* answer = nullptr;
    // Idle reads in order are served here too, straight at mNext, before any repeat.
    if (mNext < mExchanges.size() && mExchanges[mNext].kind == Kind::Read) {
        answer = &mExchanges[mNext];
        if (answer->pipe != pipe) {
            differs((boost::format("the updater read on pipe %1% where %2% has a %3%") % unsigned{pipe} % where(*answer)
                     % describe(*answer))
                        .str());
        }
        // The recorded answer must fit the updater's buffer: a capacity of 64 against a recorded
        // 70 bytes is a difference.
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
        // passTo and each recorded read reset the counter, so it limits only consecutive extra
        // reads.
        if (++mExtraIdleReads > kMaxExtraIdleReads) {
            differs((boost::format("the updater read %1% times more than the recording without sending; next: %2%")
                     % kMaxExtraIdleReads
                     % (mNext < mExchanges.size() ? where(mExchanges[mNext]) + ": " + describe(mExchanges[mNext])
                                                  : std::string("the end of the recording")))
                        .str());
        }
        answer = mIdle;
    }
    UsbExchange seen;
    seen.kind = Kind::Read;
    seen.pipe = pipe;
    followAlternatives(seen, *answer);
    // Zeroed before serve, so a recorded failure leaves the length at 0.
    length = 0;
    serve(*answer);
    // The copy comes after serve, so a failing read throws before writing to the destination.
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
    serve(sent(seen));
}

std::string UsbReplay::serialNumber()
{
    const std::lock_guard lock(mMutex);
    UsbExchange seen;
    seen.kind = Kind::SerialNumber;
    const UsbExchange& expected = sent(seen);
    serve(expected);
    // The recorded data bytes are returned as the serial string.
    return std::string(expected.data.begin(), expected.data.end());
}

std::string UsbReplay::difference() const
{
    const std::lock_guard lock(mMutex);
    return mDifference;
}

std::size_t UsbReplay::firstLeft() const
{
    // Idle reads and whole reading sessions the updater did not make are not missed.
    std::size_t next = nextSent(mNext);
    while (next < mExchanges.size() && readingSession(next)) {
        const auto following = followingOpen(next);
        if (!following) {
            std::size_t close = next;
            // readingSession returned true, so a close exists and this loop ends.
            while (mExchanges[close].kind != Kind::Close) {
                ++close;
            }
            return nextSent(close + 1);
        }
        next = *following;
    }
    return next;
}

bool UsbReplay::completeLocked() const
{
    return firstLeft() >= mExchanges.size();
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
    // A stored difference comes first. Otherwise the non-idle exchanges left are counted.
    // Otherwise the total is reported, idle reads included.
    const std::size_t next = firstLeft();
    if (next < mExchanges.size()) {
        std::size_t left = 0;
        for (std::size_t i = next; i < mExchanges.size(); ++i) {
            left += mExchanges[i].isIdleRead() ? 0 : 1;
        }
        return (boost::format("Replay differs from the recording: the updater stopped with %1% recorded exchanges "
                              "still to come; next, %2%: %3%")
                % left % where(mExchanges[next]) % describe(mExchanges[next]))
            .str();
    }
    return (boost::format("Replay matched the recording %1%: %2% exchanges") % mName % mExchanges.size()).str();
}

} // namespace Kalder::DeviceDriver::Tabrix::USB
