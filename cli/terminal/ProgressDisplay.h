// Shows the progress of a download from the update core's reports: a bar with the sector and the
// remaining time on a terminal, one plain line per sector otherwise, JSON objects with --json.
// The bar and the lines count only the sectors the image fills and end at 100 % once the table has
// restarted; the JSON objects keep the update core's scale (15 to 90) and its report for every sector.
#pragma once

#include "terminal/DownloadProgress.h"
#include "terminal/Output.h"
#include "updater/core/UpdateCore.h"
#include <string>

namespace Kalder::Tabrix::Cli {

class ProgressDisplay {
public:
    ProgressDisplay(const Output& output, bool terminal, UpdateCore::CheckedImage image);

    /// One report of the update core; the download's reports show (each sector, and its end).
    void report(const UpdateCore::Progress& progress);
    /// Ends the bar: a last line at 100 % on success (unless the end of the download showed it).
    void finish(bool success);
    /// The time the download still needs in seconds, as last estimated; -1 before there is a rate.
    int secondsLeft() const { return mProgress.secondsLeft(); }

private:
    void show(int percent, const std::string& where);

    const Output& mOutput;
    bool mTerminal;
    DownloadProgress mProgress;
    bool mDone = false;
    bool mDrawn = false; ///< the bar is on the screen, its line not yet ended
};

} // namespace Kalder::Tabrix::Cli
