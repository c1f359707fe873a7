// Where the wall time of one update went, taken from the bridge's transfer timeline: the connect
// before the first command, the commands on the line (each from its write to its answer's last
// byte), the host's turn between an answer and the next command, and the sequence's long pauses.
// Made by the benchmark once an update has ended.
#pragma once

#include "WireCounter.h"

#include <chrono>
#include <cstddef>
#include <vector>

struct TimeBreakdown {
    using Duration = std::chrono::steady_clock::duration;
    /// A gap this long between an answer and the next command is one of the sequence's pauses.
    static constexpr Duration kPause = std::chrono::milliseconds(100);

    Duration connect{};           ///< start to the first command: open, purge, line set-up
    std::size_t connectReads = 0; ///< IN transfers during the connect
    Duration onLine{};            ///< every command from its write to the end of its answer's last transfer
    std::size_t commands = 0;     ///< writes to the table
    Duration hostTurns{};         ///< an answer's end to the next command, gaps shorter than kPause
    Duration pauses{};            ///< gaps of kPause or more (the table restarts inside them)
    std::size_t pauseCount = 0;
    Duration tail{}; ///< the last answer's end to the end of the update

    static TimeBreakdown of(const std::vector<WireCounter::Transfer>& timeline, WireCounter::TimePoint start,
                            WireCounter::TimePoint end);
};
