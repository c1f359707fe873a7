// Counts the serial bytes that pass a table's bridge in both directions, without the bridge's
// status bytes: a USBDevice that wraps the simulator's bridge under the path scheme "bench".
// One counter per benchmark program; the devices it makes report to it from the updater's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class WireCounter {
public:
    static constexpr const char* kScheme = "bench";

    /// Registers the "bench" scheme: "bench#..." opens the simulated table at "sim#..." through a counting device.
    WireCounter();
    ~WireCounter();
    WireCounter(const WireCounter&) = delete;
    WireCounter& operator=(const WireCounter&) = delete;

    /// The counting path of a table plugged on the virtual bus at simPath.
    static std::string pathFor(const std::string& simPath);

    void reset();
    /// Holds back the latency timer request, so that the bridge keeps its default: for comparison.
    void holdBackLatencyRequests(bool hold) { mHoldBackLatency = hold; }
    bool holdsBackLatencyRequests() const { return mHoldBackLatency; }
    /// Holds back the event character request, so that the bridge keeps none: for comparison.
    void holdBackEventCharacterRequests(bool hold) { mHoldBackEventCharacter = hold; }
    bool holdsBackEventCharacterRequests() const { return mHoldBackEventCharacter; }
    std::uint64_t bytesToTable() const { return mToTable; }
    std::uint64_t bytesFromTable() const { return mFromTable; }

    void countToTable(std::uint64_t bytes) { mToTable += bytes; }
    void countFromTable(std::uint64_t bytes) { mFromTable += bytes; }

private:
    std::atomic<std::uint64_t> mToTable{0};
    std::atomic<std::uint64_t> mFromTable{0};
    std::atomic<bool> mHoldBackLatency{false};
    std::atomic<bool> mHoldBackEventCharacter{false};
};
