// A recorded session served to the updater again: the replay compares every call the updater makes
// with the recording and answers with the recorded bytes and failures. Shared by the ReplayUsbDevice
// objects the updater opens one after another, so the session runs on across them. Thread-safe.
//
// The rule: what the updater sends (open, vendor requests, writes, serial-number requests, close)
// must match the recording exactly and in order. What the table sent is handed out in the recorded
// transfers and order. Only idle reads, in which the table had nothing to say (a status-only packet
// or a read time-out), may differ in number, as they do between two runs with one table: recorded
// idle reads the updater does not make are skipped when it sends next, and a read beyond the
// recording's at that point gets the line's idle answer again. A table's answer that the updater
// does not wait for, a read on another pipe, or anything sent differently is a difference: the
// replay then fails that call and every later one with a message that shows both sides.
#pragma once

#include "usb/session/UsbRecording.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::USB {

class UsbReplay {
public:
    /// The code of the failure that reports a difference from the recording.
    static constexpr std::uint32_t kErrDiffers = 0x5001010;
    /// Idle reads in a row beyond the recording's before the replay calls it a difference: an updater
    /// that reads this long without sending has stopped honouring its own time budget.
    static constexpr std::size_t kMaxExtraIdleReads = 100000;

    /// name: where the recording came from, for the messages (a file name).
    UsbReplay(UsbRecording recording, std::string name);
    /// Reads a recording file; throws TabrixException (UsbRecording::kErrBadRecording).
    static std::shared_ptr<UsbReplay> load(const std::string& fileName);

    UsbReplay(const UsbReplay&) = delete;
    UsbReplay& operator=(const UsbReplay&) = delete;

    const RecordingHeader& header() const { return mHeader; }
    /// Replays each read's recorded duration times factor on the active clock; 0 (the default)
    /// answers at once.
    void setSpeed(double factor);

    // The device's calls, answered from the recording; a difference throws kErrDiffers.
    void open();
    /// Never throws: a close off the recording is noted as the difference.
    void close();
    void vendorRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index, bool deviceToHost,
                       std::vector<std::uint8_t>& buffer);
    void read(std::uint8_t pipe, std::uint8_t* destination, std::uint32_t& length);
    void write(std::uint8_t pipe, const std::vector<std::uint8_t>& data);
    std::string serialNumber();

    /// The first difference, empty while there is none.
    std::string difference() const;
    /// Whether the updater made every recorded exchange (idle reads left over do not count).
    bool complete() const;
    /// One text for the user: the difference, or what of the recording was left, or that it matched.
    std::string verdict() const;
    /// Whether the replay matched and is complete.
    bool passed() const { return difference().empty() && complete(); }

private:
    const UsbExchange& sent(UsbExchange::Kind kind, const std::string& seen);
    void skipIdleReads();
    [[noreturn]] void differs(const std::string& what);
    void throwIfDiffered() const;
    void serve(const UsbExchange& exchange) const;
    std::string where(const UsbExchange& exchange) const;
    bool completeLocked() const;

    RecordingHeader mHeader;
    std::vector<UsbExchange> mExchanges;
    std::string mName;
    double mSpeed = 0;

    mutable std::mutex mMutex;
    std::size_t mNext = 0;
    std::size_t mExtraIdleReads = 0;
    const UsbExchange* mIdle = nullptr; ///< the idle read most recently passed, served again on demand
    std::string mDifference;
};

} // namespace Kalder::DeviceDriver::Tabrix::USB
