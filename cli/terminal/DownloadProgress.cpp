/*
 * Turns the update core's progress reports into steps, a time estimate and text for one image's
 * download. The constructor counts the sectors the image fills; report must then see the
 * download's reports as they come, starting the clock at the first Sector report, and
 * remainingText and where format the latest state.
 */
#include "terminal/DownloadProgress.h"

#include "firmware/CheckedFirmware.h"

#include <cstdio>

namespace Kalder::Tabrix::Cli {

using Kalder::Utilities::Clock;

DownloadProgress::DownloadProgress(const UpdateCore::CheckedImage& image) : mImage(image)
{
    for (std::uint16_t n = 0; n < mImage->sectorCount(); ++n)
        mSectorsToWrite += mImage->fills(n) ? 1 : 0;
}

std::optional<DownloadProgress::Step> DownloadProgress::report(const UpdateCore::Progress& progress)
{
    using Phase = UpdateCore::Progress::Phase;
    if (progress.phase == Phase::Downloaded)
        mSecondsLeft = 0;
    if (progress.phase != Phase::Sector)
        return std::nullopt;
    // The rate so far (estimate units per second) predicts the rest; before the first sector is
    // written there is nothing to go by.
    if (!mStart)
        mStart = Clock::now();
    const long long done = static_cast<long long>(progress.total) - progress.remaining;
    if (done <= 0) {
        mSecondsLeft = -1;
    } else {
        const double elapsed = std::chrono::duration<double>(Clock::now() - *mStart).count();
        // With total 200 and remaining 150 after 10 s, done is 50 and the estimate is 10 × 150 /
        // 50 = 30 seconds; the added 0.5 rounds to the nearest second.
        mSecondsLeft = static_cast<int>(elapsed * progress.remaining / static_cast<double>(done) + 0.5);
    }
    // Only filled sectors count, so index runs from 1 to sectorsToWrite.
    if (progress.sector < 0 || !mImage->fills(static_cast<std::uint16_t>(progress.sector)))
        return std::nullopt;
    ++mSectorsStarted;
    // A total of 0 gives 0 percent instead of dividing by zero.
    const int percent = progress.total == 0 ? 0 : static_cast<int>(done * 100 / progress.total);
    return Step{percent, progress.sector, mSectorsStarted};
}

std::string DownloadProgress::remainingText() const
{
    if (mSecondsLeft < 0)
        return "--:--";
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", mSecondsLeft / 60, mSecondsLeft % 60);
    return text;
}

std::string DownloadProgress::where(const Step& step) const
{
    char text[64];
    std::snprintf(text, sizeof text, "sector %d (%d of %d)", step.sector, step.index, mSectorsToWrite);
    return text;
}

} // namespace Kalder::Tabrix::Cli
