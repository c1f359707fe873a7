// Counts the serial bytes that pass a table's bridge in both directions, without the bridge's
// status bytes, and keeps a timeline of the transfers: a USBDevice that wraps the simulator's
// bridge under the path scheme "bench". One counter per benchmark program; the devices it makes
// report to it from the updater's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class WireCounter {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    /// One call to the bridge, with its start and end on the real clock.
    struct Transfer {
        enum class Kind { Open, VendorRequest, Read, Write } kind;
        TimePoint start;
        TimePoint end;
        std::uint32_t payload; ///< serial bytes carried (status bytes not counted)
    };

    static constexpr const char* kScheme = "bench";

    /// Registers the "bench" scheme: "bench#..." opens the simulated table at "sim#..." through a counting device.
    WireCounter();
    ~WireCounter();
    WireCounter(const WireCounter&) = delete;
    WireCounter& operator=(const WireCounter&) = delete;

    /// The counting path of a table plugged on the virtual bus at simPath.
    static std::string pathFor(const std::string& simPath);

    void reset();
    std::uint64_t bytesToTable() const { return mToTable; }
    std::uint64_t bytesFromTable() const { return mFromTable; }

    void countToTable(std::uint64_t bytes) { mToTable += bytes; }
    void countFromTable(std::uint64_t bytes) { mFromTable += bytes; }
    /// Called from the updater's thread only; read once the update has ended.
    void addTransfer(const Transfer& transfer) { mTimeline.push_back(transfer); }
    const std::vector<Transfer>& timeline() const { return mTimeline; }

private:
    std::atomic<std::uint64_t> mToTable{0};
    std::atomic<std::uint64_t> mFromTable{0};
    std::vector<Transfer> mTimeline;
};
