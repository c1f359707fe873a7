// One simulated table behind its UART: firmware and bootloader modes, the restart with its
// boot-break window, the flash, fault injection, and both directions of the serial line at
// 57600 baud. A discrete-event model: callers move it to a point in time (Clock::now()) and
// everything due by then happens in time order. Thread-safe: every public call takes its lock.
#pragma once

#include "sim/table/BootloaderCommands.h"
#include "sim/table/FaultInjector.h"
#include "sim/table/FirmwareCommands.h"
#include "sim/table/FlashModel.h"
#include "sim/table/FrameCodec.h"
#include "sim/table/SimTiming.h"
#include "sim/table/TableSettings.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::Sim {

class SimTable {
public:
    enum class Mode { Firmware, Bootloader, Resetting, BootWindow, AppStarting };

    /// A powered table in its steady state: the firmware when the flash holds a valid application,
    /// else the bootloader. Throws std::runtime_error for an unreadable flash file.
    explicit SimTable(TableSettings settings);
    SimTable(const SimTable&) = delete;
    SimTable& operator=(const SimTable&) = delete;

    const TableSettings& settings() const { return mSettings; }

    // The serial line, as the bridge (or tabrix-sim's socket) drives it.
    /// Bytes the host puts on the line at `now`; they reach the table one by one at line speed,
    /// after any bytes still on their way. Returns when the last of them arrives.
    TimePoint hostWrite(const std::string& bytes, TimePoint now);
    /// Bytes of the table's answers that have arrived at the host end by `now`.
    std::string takeOutput(TimePoint now);
    /// The earliest time after `now` at which something happens for the host end: the
    /// `outputCount`-th waiting answer byte arrives, the next `outputEvent` byte (when given)
    /// arrives, or the table acts on a frame or a timer.
    std::optional<TimePoint> nextWake(TimePoint now, std::size_t outputCount, std::optional<char> outputEvent);
    /// Drops host bytes not yet arrived at the table (the bridge purged its transmit buffer).
    void dropPendingInput(TimePoint now);

    // State, faults and power.
    Mode mode(TimePoint now);
    /// The firmware version the running application reports, 0 when none runs.
    std::uint16_t runningFirmwareVersion(TimePoint now);
    void addFault(const Fault& fault);
    void clearFaults();
    /// Restarts the table as after a power cut: in-flight bytes are lost, the flash stays.
    void powerCycle(TimePoint now);
    bool stalled() const { return mStalled; }
    bool unplugged() const { return mUnplugged; }
    /// Called once, outside the table's lock, when an Unplug fault strikes.
    void setUnplugHandler(std::function<void()> handler);
    std::vector<std::uint8_t> flash() const;
    /// Every command frame body received, in order (frames with a bad checksum included).
    std::vector<std::string> receivedFrames() const;

private:
    struct Event {
        std::uint64_t epoch;
        std::function<void(TimePoint)> action;
    };

    void advance(TimePoint now);
    void receiveByte(std::uint8_t byte, TimePoint at);
    void onFrame(const HostFrame& frame, TimePoint at);
    void execute(const std::string& letters, const std::string& request, const std::vector<Fault>& faults,
                 TimePoint at);
    void schedule(TimePoint at, std::function<void(TimePoint)> action);
    void transmit(const std::string& bytes, TimePoint at);
    void sendAnswer(const std::string& frame, TimePoint at, bool restartAfter);
    void beginRestart(TimePoint at);
    void startBootloader(TimePoint at);
    void endBootWindow(TimePoint at);
    void startApplication(TimePoint at);
    void powerLoss(TimePoint at);
    bool applicationValid(std::uint16_t* version = nullptr, std::uint8_t* print = nullptr) const;
    void saveFlash() const;
    void notifyUnplug();

    TableSettings mSettings;
    SimTiming mTiming;
    mutable std::mutex mMutex;
    FlashModel mFlash;
    BootloaderCommands mBootloader;
    std::unique_ptr<FirmwareCommands> mFirmware;
    FrameDecoder mDecoder;
    FaultInjector mFaults;
    Mode mMode = Mode::Bootloader;
    std::uint64_t mEpoch = 0;
    std::multimap<TimePoint, Event> mEvents;
    std::deque<std::pair<TimePoint, std::uint8_t>> mInput;  // host to table, by arrival time
    std::deque<std::pair<TimePoint, std::uint8_t>> mOutput; // table to host, by arrival time
    TimePoint mInputFreeAt{};
    TimePoint mOutputFreeAt{};
    TimePoint mBusyUntil{};
    TimePoint mNow{};
    bool mStartupFaultPending = false;
    std::atomic<bool> mStalled{false};
    std::atomic<bool> mUnplugged{false};
    bool mUnplugNotified = false;
    std::function<void()> mUnplugHandler;
    std::vector<std::string> mReceived;
};

} // namespace Kalder::DeviceDriver::Tabrix::Sim
