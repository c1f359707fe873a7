// How far one table's download has come, from the update core's reports: the sectors the image
// fills (a sector without data is skipped by the download and not counted), the share done by the
// core's own estimate of what is still to come, and the time left at the rate so far. The single
// update's progress display and the station's lines both count with it. One per download.
#pragma once

#include "updater/core/UpdateCore.h"
#include "utilities/Clock.h"

#include <optional>
#include <string>

namespace Kalder::Tabrix::Cli {

class DownloadProgress {
public:
    explicit DownloadProgress(const UpdateCore::CheckedImage& image);

    /// A sector about to be written: the share done (0 to 99), the sector and its place among those written.
    struct Step {
        int percent;
        int sector;
        int index; ///< 1 for the first sector written
    };
    /// A Sector report renews the time estimate; a sector the download writes gives its step, one it
    /// skips (and every other report) nothing. A Downloaded report sets the time left to 0.
    std::optional<Step> report(const UpdateCore::Progress& progress);

    int sectorsToWrite() const { return mSectorsToWrite; }
    /// The time the download still needs in seconds, as last estimated; -1 before there is a rate.
    int secondsLeft() const { return mSecondsLeft; }
    /// "1:05", or "--:--" before there is a rate.
    std::string remainingText() const;
    /// "sector 7 (4 of 10)".
    std::string where(const Step& step) const;

private:
    UpdateCore::CheckedImage mImage;
    int mSectorsToWrite = 0;
    int mSectorsStarted = 0;
    int mSecondsLeft = -1;
    std::optional<Kalder::Utilities::Clock::TimePoint> mStart;
};

} // namespace Kalder::Tabrix::Cli
