/*
 * Splits an update's wall time using the bridge's timeline of transfers, with each write marking a
 * command. The time before the first write is the connect. Each command spans from its write to
 * its last read that carried bytes. The gap after it counts as a pause if it is at least kPause,
 * as a host turn if shorter, or as the tail after the last command.
 */
#include "TimeBreakdown.h"

#include <algorithm>

TimeBreakdown TimeBreakdown::of(const std::vector<WireCounter::Transfer>& timeline, WireCounter::TimePoint start,
                                WireCounter::TimePoint end)
{
    using Kind = WireCounter::Transfer::Kind;
    TimeBreakdown parts;
    const auto isWrite = [](const WireCounter::Transfer& t) { return t.kind == Kind::Write; };
    auto write = std::find_if(timeline.begin(), timeline.end(), isWrite);
    // Without any write, the whole update counts as connect.
    parts.connect = (write == timeline.end() ? end : write->start) - start;
    parts.connectReads = static_cast<std::size_t>(
        std::count_if(timeline.begin(), write, [](const WireCounter::Transfer& t) { return t.kind == Kind::Read; }));
    while (write != timeline.end()) {
        const auto next = std::find_if(write + 1, timeline.end(), isWrite);
        // The command's answer has ended with the last transfer that carried bytes before the next command.
        WireCounter::TimePoint answered = write->end;
        for (auto it = write + 1; it != next; ++it)
            if (it->kind == Kind::Read && it->payload > 0)
                answered = it->end;
        ++parts.commands;
        parts.onLine += answered - write->start;
        // Measured from the answer's last byte. Empty reads are polls, so they do not move the end
        // of the answer.
        const Duration gap = (next == timeline.end() ? end : next->start) - answered;
        if (next == timeline.end()) {
            parts.tail = gap;
        } else if (gap >= kPause) {
            parts.pauses += gap;
            ++parts.pauseCount;
        } else {
            parts.hostTurns += gap;
        }
        write = next;
    }
    return parts;
}
