// Shows the progress of a download from the update core's reports: a bar with the sector and the
// remaining time on a terminal, one plain line per sector otherwise, JSON objects with --json.
#pragma once

#include "Output.h"
#include "updater/UpdateCore.h"
#include "utilities/Clock.h"

#include <optional>
#include <string>

class ProgressDisplay {
public:
    ProgressDisplay(const Output& output, bool terminal, int sectorCount);

    /// One report of the update core; only the download's reports, sent before each sector, show.
    void report(const UpdateCore::Progress& progress);
    /// Ends the bar (a last line at 100 % on success).
    void finish(bool success);

private:
    std::string remainingText(const UpdateCore::Progress& progress) const;

    const Output& mOutput;
    bool mTerminal;
    int mSectorCount;
    std::optional<Kalder::Utilities::Clock::TimePoint> mStart;
};
