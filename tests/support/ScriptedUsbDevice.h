// A fake USBDevice that plays a script: a table of the calls a test expects, in order, each with
// its scripted reply (bytes for a read, an exception, ...). Anything off the script fails the test
// with a hex dump of what came. Install it for a path scheme with ScopedDeviceScheme so that
// SerialUSB::open("fake#...") picks it up; tests should install a VirtualClock, because scripted
// read time-outs take the bridge's 1000 ms on the active clock.
#pragma once

#include "usb/USBDevice.h"
#include "usb/USBDeviceFactory.h"
#include "utilities/Clock.h"
#include "utilities/TabrixException.h"

#include <gtest/gtest.h>

#include <boost/format.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace TabrixTest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

/// "31 60 41 42" style dump, at most 256 bytes shown.
inline std::string hexDump(const Bytes& bytes)
{
    std::ostringstream out;
    const std::size_t shown = std::min<std::size_t>(bytes.size(), 256);
    for (std::size_t i = 0; i < shown; ++i) {
        out << (i > 0 ? " " : "") << (boost::format("%1$02x") % unsigned{bytes[i]});
    }
    if (shown < bytes.size()) {
        out << " ... (" << bytes.size() << " bytes)";
    }
    return out.str();
}

/// The bridge's framing of received bytes: payload in packets of up to 62 bytes, each behind the
/// two status bytes; every packet but the last is 64 bytes long. Empty payload: one status packet.
inline Bytes bridgeTransfer(const std::string& payload, std::uint8_t status0 = 0x31, std::uint8_t status1 = 0x60)
{
    Bytes transfer;
    std::size_t offset = 0;
    do {
        const std::size_t take = std::min<std::size_t>(62, payload.size() - offset);
        transfer.push_back(status0);
        transfer.push_back(status1);
        transfer.insert(transfer.end(), payload.begin() + static_cast<std::ptrdiff_t>(offset),
                        payload.begin() + static_cast<std::ptrdiff_t>(offset + take));
        offset += take;
    } while (offset < payload.size());
    return transfer;
}

/// A status-only transfer: the bridge has nothing to send.
inline Bytes statusPacket()
{
    return {0x31, 0x60};
}

class ScriptedUsbDevice : public Kalder::DeviceDriver::Tabrix::USB::USBDevice {
public:
    using TabrixException = Kalder::DeviceDriver::Tabrix::TabrixException;

    enum class Call { Open, Close, VendorRequest, Read, Write, SerialNumber };

    ScriptedUsbDevice() : USBDevice("Tabrix.USB.Device") {}

    ~ScriptedUsbDevice() override
    {
        if (mCheckOnDestruction && !mSteps.empty()) {
            ADD_FAILURE() << "ScriptedUsbDevice destroyed with " << mSteps.size()
                          << " expected calls left; next: " << describe(mSteps.front());
        }
    }

    // --- The script. Each expect... appends one step; the modifiers below change the last one.

    ScriptedUsbDevice& expectOpen() { return add(Step(Call::Open)); }
    ScriptedUsbDevice& expectClose() { return add(Step(Call::Close)); }

    /// A vendor request; for host-to-device requests data is the expected data stage, for
    /// device-to-host ones reply fills the caller's buffer (whose size must equal replyLength).
    ScriptedUsbDevice& expectVendorRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index = 0,
                                           bool deviceToHost = false, Bytes data = {})
    {
        Step step{Call::VendorRequest};
        step.request = request;
        step.value = value;
        step.index = index;
        step.deviceToHost = deviceToHost;
        step.bytes = std::move(data);
        return add(std::move(step));
    }

    /// One bulk read that returns exactly these bytes (a raw transfer, status bytes included).
    ScriptedUsbDevice& expectRead(Bytes transfer, std::uint8_t pipe = kPipeIn)
    {
        Step step{Call::Read};
        step.pipe = pipe;
        step.bytes = std::move(transfer);
        return add(std::move(step));
    }
    /// One bulk read that returns the payload in the bridge's framing (see bridgeTransfer).
    ScriptedUsbDevice& expectReadPayload(const std::string& payload) { return expectRead(bridgeTransfer(payload)); }
    /// count bulk reads that each return a status-only packet.
    ScriptedUsbDevice& expectStatusReads(int count)
    {
        for (int i = 0; i < count; ++i) {
            expectRead(statusPacket());
        }
        return *this;
    }
    /// One bulk read in which the bridge sends nothing at all: after 1000 ms on the active clock it
    /// throws as the device layer does, 0x5001006 "Read timeout on pipe 1".
    ScriptedUsbDevice& expectReadTimeout(std::uint8_t pipe = kPipeIn)
    {
        expectRead({}, pipe);
        mSteps.back().delay = std::chrono::milliseconds(kBulkTimeoutMs);
        return fails(kErrRead, (boost::format("Read timeout on pipe %1%") % unsigned{pipe}).str());
    }

    /// One bulk write of exactly these bytes.
    ScriptedUsbDevice& expectWrite(Bytes data, std::uint8_t pipe = kPipeOut)
    {
        Step step{Call::Write};
        step.pipe = pipe;
        step.bytes = std::move(data);
        return add(std::move(step));
    }
    ScriptedUsbDevice& expectWrite(const std::string& data, std::uint8_t pipe = kPipeOut)
    {
        return expectWrite(bytesOf(data), pipe);
    }
    /// One bulk write whose bytes the predicate accepts; what names the expectation in failures.
    ScriptedUsbDevice& expectWriteMatching(std::function<bool(const Bytes&)> predicate, std::string what,
                                           std::uint8_t pipe = kPipeOut)
    {
        Step step{Call::Write};
        step.pipe = pipe;
        step.predicate = std::move(predicate);
        step.what = std::move(what);
        return add(std::move(step));
    }

    ScriptedUsbDevice& expectSerialNumber(std::string serial)
    {
        Step step{Call::SerialNumber};
        step.bytes = bytesOf(serial);
        return add(std::move(step));
    }

    /// The last step throws TabrixException(code, message) (after its checks; a read still hands
    /// over no bytes).
    ScriptedUsbDevice& fails(std::uint32_t code, std::string message)
    {
        mSteps.back().failure = std::make_pair(code, std::move(message));
        return *this;
    }
    /// The last step takes this long on the active clock before it replies.
    ScriptedUsbDevice& takes(Kalder::Utilities::Clock::Duration delay)
    {
        mSteps.back().delay = delay;
        return *this;
    }

    /// Calls to close() are accepted anywhere without a script step (default: they need one).
    ScriptedUsbDevice& allowCloseAnytime()
    {
        mCloseAnytime = true;
        return *this;
    }
    /// Don't complain about unplayed steps when destroyed (for tests that stop a conversation early).
    ScriptedUsbDevice& allowUnplayedSteps()
    {
        mCheckOnDestruction = false;
        return *this;
    }

    // --- Inspection.

    bool done() const { return mSteps.empty(); }
    std::size_t stepsLeft() const { return mSteps.size(); }
    /// Every call made, in order, as a readable line (e.g. "write pipe 2: 61 62").
    const std::vector<std::string>& journal() const { return mJournal; }
    bool isOpen() const { return mOpen; }

    // --- USBDevice.

    void open() override
    {
        Step step = next(Call::Open, "open");
        finish(step);
        mOpen = true;
    }

    void close() override
    {
        mJournal.emplace_back("close");
        const bool wasOpen = mOpen;
        mOpen = false;
        if (!mSteps.empty() && mSteps.front().call == Call::Close) {
            mSteps.pop_front();
            return;
        }
        if (!mCloseAnytime) {
            ADD_FAILURE() << "ScriptedUsbDevice: unexpected close (device was " << (wasOpen ? "open" : "closed")
                          << "); expected " << (mSteps.empty() ? std::string("nothing") : describe(mSteps.front()));
        }
    }

    void vendorRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index, bool deviceToHost,
                       Bytes& buffer) override
    {
        const std::string seen = (boost::format("vendor request %1% value 0x%2$04x index %3% %4% data [%5%]")
                                  % unsigned{request} % value % index % (deviceToHost ? "in" : "out") % hexDump(buffer))
                                     .str();
        Step step = next(Call::VendorRequest, seen);
        const bool match = step.request == request && step.value == value && step.index == index
                           && step.deviceToHost == deviceToHost
                           && (deviceToHost ? buffer.size() == step.bytes.size() : buffer == step.bytes);
        if (!match) {
            mismatch(step, seen);
        }
        if (!step.failure && deviceToHost) {
            std::copy(step.bytes.begin(), step.bytes.end(), buffer.begin());
        }
        finish(step);
    }

    void read(std::uint8_t pipe, std::uint8_t* destination, std::uint32_t& length) override
    {
        const std::string seen = (boost::format("read pipe %1% up to %2% bytes") % unsigned{pipe} % length).str();
        Step step = next(Call::Read, seen);
        if (step.pipe != pipe || step.bytes.size() > length) {
            mismatch(step, seen);
        }
        length = 0;
        if (!step.failure) {
            std::memcpy(destination, step.bytes.data(), step.bytes.size());
            length = static_cast<std::uint32_t>(step.bytes.size());
        }
        finish(step);
    }

    void write(std::uint8_t pipe, const Bytes& data) override
    {
        const std::string seen = (boost::format("write pipe %1%: %2%") % unsigned{pipe} % hexDump(data)).str();
        Step step = next(Call::Write, seen);
        const bool match = step.pipe == pipe && (step.predicate ? step.predicate(data) : data == step.bytes);
        if (!match) {
            mismatch(step, seen);
        }
        finish(step);
    }

    std::string serialNumber() override
    {
        Step step = next(Call::SerialNumber, "serial number");
        finish(step);
        return std::string(step.bytes.begin(), step.bytes.end());
    }

private:
    struct Step {
        explicit Step(Call c) : call(c) {}

        Call call;
        std::uint8_t pipe = 0;
        std::uint8_t request = 0;
        std::uint16_t value = 0;
        std::uint16_t index = 0;
        bool deviceToHost = false;
        Bytes bytes;
        std::function<bool(const Bytes&)> predicate;
        std::string what;
        std::optional<std::pair<std::uint32_t, std::string>> failure;
        Kalder::Utilities::Clock::Duration delay{0};
    };

    /// Thrown for a call off the script, so that the code under test stops there.
    static constexpr std::uint32_t kOffScript = 0x7FFFFFFF;

    ScriptedUsbDevice& add(Step step)
    {
        mSteps.push_back(std::move(step));
        return *this;
    }

    static std::string describe(const Step& step)
    {
        switch (step.call) {
        case Call::Open:
            return "open";
        case Call::Close:
            return "close";
        case Call::VendorRequest:
            return (boost::format("vendor request %1% value 0x%2$04x index %3% %4% data [%5%]") % unsigned{step.request}
                    % step.value % step.index % (step.deviceToHost ? "in" : "out") % hexDump(step.bytes))
                .str();
        case Call::Read:
            return (boost::format("read pipe %1% replying [%2%]") % unsigned{step.pipe} % hexDump(step.bytes)).str();
        case Call::Write:
            return step.predicate
                       ? (boost::format("write pipe %1%: %2%") % unsigned{step.pipe} % step.what).str()
                       : (boost::format("write pipe %1%: %2%") % unsigned{step.pipe} % hexDump(step.bytes)).str();
        case Call::SerialNumber:
            return "serial number";
        }
        return "?";
    }

    Step next(Call call, const std::string& seen)
    {
        mJournal.push_back(seen);
        if (mSteps.empty() || mSteps.front().call != call) {
            ADD_FAILURE() << "ScriptedUsbDevice: unexpected call #" << mJournal.size() << ": " << seen
                          << "\n  expected: " << (mSteps.empty() ? std::string("nothing") : describe(mSteps.front()));
            throw TabrixException(kOffScript, "ScriptedUsbDevice: call off the script: " + seen);
        }
        Step step = std::move(mSteps.front());
        mSteps.pop_front();
        return step;
    }

    void mismatch(const Step& step, const std::string& seen)
    {
        ADD_FAILURE() << "ScriptedUsbDevice: call #" << mJournal.size()
                      << " differs from the script\n  got:      " << seen << "\n  expected: " << describe(step);
        throw TabrixException(kOffScript, "ScriptedUsbDevice: call differs from the script: " + seen);
    }

    static void finish(const Step& step)
    {
        if (step.delay.count() > 0) {
            Kalder::Utilities::Clock::sleepFor(step.delay);
        }
        if (step.failure) {
            throw TabrixException(step.failure->first, step.failure->second);
        }
    }

    std::deque<Step> mSteps;
    std::vector<std::string> mJournal;
    bool mOpen = false;
    bool mCloseAnytime = false;
    bool mCheckOnDestruction = true;
};

/// Makes USBDeviceFactory hand out the given device for every path of a scheme while it lives.
class ScopedDeviceScheme {
public:
    ScopedDeviceScheme(std::string scheme, std::shared_ptr<Kalder::DeviceDriver::Tabrix::USB::USBDevice> device)
        : mScheme(std::move(scheme))
    {
        Kalder::DeviceDriver::Tabrix::USB::USBDeviceFactory::registerScheme(
            mScheme, [device](const std::string&) { return device; });
    }
    ~ScopedDeviceScheme() { Kalder::DeviceDriver::Tabrix::USB::USBDeviceFactory::registerScheme(mScheme, {}); }
    ScopedDeviceScheme(const ScopedDeviceScheme&) = delete;
    ScopedDeviceScheme& operator=(const ScopedDeviceScheme&) = delete;

private:
    std::string mScheme;
};

} // namespace TabrixTest
