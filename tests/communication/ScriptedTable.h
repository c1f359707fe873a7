// A table at the far end of a scripted serial line, seen as the USB bridge's device. Each frame
// the host writes is recorded and answered by the next scripted reply (or the responder), which
// the bridge hands out transfer by transfer; an idle read costs msPerIdleRead of virtual time, as
// the bridge's status packets do (the latency timer request changes it). Registered for device
// paths "script#...".
#pragma once

#include "usb/USBDevice.h"
#include "utilities/Clock.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace TabrixTest {

class ScriptedTable final : public Kalder::DeviceDriver::Tabrix::USB::USBDevice {
public:
    static constexpr const char* kPath = "script#table";

    /// One piece of the IN direction: first idleReads status-only transfers, then the bytes (if
    /// any) in one transfer.
    struct Step {
        std::string bytes;
        unsigned idleReads = 0;
    };
    using Reply = std::vector<Step>;
    using Responder = std::function<Reply(const std::string& frame)>;

    explicit ScriptedTable(Kalder::Utilities::VirtualClock& clock, unsigned msPerIdleRead = 16);

    /// Makes the factory hand out this table for kPath (and nothing after unregister()).
    static void install(const std::shared_ptr<ScriptedTable>& table);
    static void unregister();

    /// The reply to the next write not yet answered; replies are used in order.
    void reply(Reply reply) { mReplies.push_back(std::move(reply)); }
    /// Shorthand: the whole text in one transfer.
    void reply(const std::string& text) { reply(Reply{{text, 0}}); }
    /// Answers writes once the scripted replies are used up; without one such writes get nothing.
    void setResponder(Responder responder) { mResponder = std::move(responder); }
    /// Bytes the table sends without being asked, before any reply.
    void queue(Reply steps);

    const std::vector<std::string>& writes() const { return mWrites; }
    const std::vector<Kalder::Utilities::Clock::TimePoint>& writeTimes() const { return mWriteTimes; }
    unsigned idleReads() const { return mIdleReads; }
    unsigned serialNumberCalls() const { return mSerialNumberCalls; }
    bool isOpen() const { return mOpen; }
    std::size_t vendorRequests() const { return mVendorRequests; }
    bool pendingInput() const { return !mIn.empty(); }

    std::string serialText = "4711";
    bool failOpen = false;

    void open() override;
    void close() override { mOpen = false; }
    void vendorRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index, bool deviceToHost,
                       std::vector<std::uint8_t>& buffer) override;
    void read(std::uint8_t pipe, std::uint8_t* destination, std::uint32_t& length) override;
    void write(std::uint8_t pipe, const std::vector<std::uint8_t>& data) override;
    std::string serialNumber() override;

private:
    Kalder::Utilities::VirtualClock& mClock;
    unsigned mMsPerIdleRead;
    bool mOpen = false;
    std::deque<Reply> mReplies;
    Responder mResponder;
    std::deque<Step> mIn;
    std::vector<std::string> mWrites;
    std::vector<Kalder::Utilities::Clock::TimePoint> mWriteTimes;
    unsigned mIdleReads = 0;
    unsigned mSerialNumberCalls = 0;
    std::size_t mVendorRequests = 0;
};

/// An answer frame: the text from ":" to the last data character, its checksum and a carriage
/// return. Computed here independently of the product's own checksum.
std::string frame(const std::string& body);
/// The checksum digits of a text, lower-case.
std::string checksum(const std::string& text);

} // namespace TabrixTest

namespace TabrixTest {

/// A table firmware reduced to a lookup: every command is answered with "$", its status digit
/// ("0" unless set) and the data characters registered for its command characters. "r" is the
/// only one-character command.
struct ScriptedFirmware {
    std::map<std::string, std::string> data;
    std::map<std::string, char> status;
    std::vector<std::string> commands;

    ScriptedTable::Reply operator()(const std::string& frame);
};

} // namespace TabrixTest
