// Shows the progress of a download from the updater's time estimates: a bar with the sector and
// the remaining time on a terminal, one plain line per sector otherwise, JSON objects with --json.
#pragma once

#include "Output.h"
#include "utilities/Clock.h"

#include <optional>

class ProgressDisplay {
public:
    ProgressDisplay(const Output& output, bool terminal, int sectorCount);

    /// One report of the updater, sent before each sector: the time still needed and the total.
    void report(int currentEstimate, int totalEstimate);
    /// Ends the bar (a last line at 100 % on success).
    void finish(bool success);

    /// The window's progress scale: 15 at the start of the download, 90 at its end.
    static int percent(int currentEstimate, int totalEstimate);

private:
    QString remainingText(int currentEstimate, int totalEstimate) const;

    const Output& mOutput;
    bool mTerminal;
    int mSectorCount;
    int mReports = 0;
    std::optional<Kalder::Utilities::Clock::TimePoint> mStart;
};
