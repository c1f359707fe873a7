/*
 * Turns the update core's progress reports into what the user sees: JSON progress objects with
 * --json, otherwise a bar redrawn in place on a terminal or one plain line per written sector. The
 * constructor counts the image's sectors that hold data, so lines can read "n of total". estimate
 * starts its clock at the first Sector report and scales the elapsed time by the share still to
 * do. finish closes the bar at most once, and a Downloaded report has already closed it on
 * success.
 */
#include "ProgressDisplay.h"

#include "firmware/CheckedFirmware.h"

#include <cstdio>

namespace Kalder::Tabrix::Cli {

namespace {
constexpr int kBarWidth = 30;
}

ProgressDisplay::ProgressDisplay(const Output& output, bool terminal, UpdateCore::CheckedImage image)
    : mOutput(output), mTerminal(terminal && !output.json()), mImage(std::move(image))
{
    for (std::uint16_t n = 0; n < mImage->sectorCount(); ++n)
        mSectorsToWrite += mImage->fills(n) ? 1 : 0;
}

void ProgressDisplay::estimate(const UpdateCore::Progress& progress)
{
    // The rate so far (estimate units per second) predicts the rest; before the first sector is
    // written there is nothing to go by.
    if (!mStart)
        mStart = Kalder::Utilities::Clock::now();
    const long long done = static_cast<long long>(progress.total) - progress.remaining;
    // When remaining is not below total, nothing measurable is done yet, so -1 makes remainingText
    // show "--:--".
    if (done <= 0) {
        mSecondsLeft = -1;
        return;
    }
    const double elapsed = std::chrono::duration<double>(Kalder::Utilities::Clock::now() - *mStart).count();
    // Example: total 1000, remaining 750 and 30 s elapsed give done 250 and 30 * 750 / 250 = 90
    // seconds; the + 0.5 rounds to the nearest second.
    mSecondsLeft = static_cast<int>(elapsed * progress.remaining / static_cast<double>(done) + 0.5);
}

std::string ProgressDisplay::remainingText() const
{
    if (mSecondsLeft < 0)
        return "--:--";
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", mSecondsLeft / 60, mSecondsLeft % 60);
    return text;
}

void ProgressDisplay::report(const UpdateCore::Progress& progress)
{
    using Phase = UpdateCore::Progress::Phase;
    // mDone keeps a later finish(true) from drawing the 100% line a second time.
    if (progress.phase == Phase::Downloaded) {
        mSecondsLeft = 0;
        if (!mOutput.json() && !mDone)
            show(100, "");
        mDone = true;
        return;
    }
    if (progress.phase != Phase::Sector)
        return;
    estimate(progress);
    if (mOutput.json()) {
        mOutput.object({{"event", "progress"}, {"sector", progress.sector}, {"percent", progress.percent}});
        return;
    }
    // A sector without data is skipped by the download: nothing to show.
    if (progress.sector < 0 || !mImage->fills(static_cast<std::uint16_t>(progress.sector)))
        return;
    ++mSectorsStarted;
    // The share of the download done, by the core's own estimate of what is still to come.
    const int percent =
        progress.total == 0
            ? 0
            : static_cast<int>((static_cast<long long>(progress.total) - progress.remaining) * 100 / progress.total);
    char where[64];
    std::snprintf(where, sizeof where, "sector %d (%d of %d)", progress.sector, mSectorsStarted, mSectorsToWrite);
    show(percent, where);
}

void ProgressDisplay::show(int percent, const std::string& where)
{
    if (!mTerminal) {
        if (where.empty())
            mOutput.line("progress 100% (" + std::to_string(mSectorsToWrite) + " sector(s) written, table restarted)");
        else
            mOutput.line("progress " + std::to_string(percent) + "% (" + where + ", about " + remainingText()
                         + " left)");
        return;
    }
    // Example: 50% fills 50 * 30 / 100 = 15 of the 30 cells with '#'.
    const int filled = percent * kBarWidth / 100;
    const std::string bar = std::string(static_cast<std::size_t>(filled), '#')
                            + std::string(static_cast<std::size_t>(kBarWidth - filled), '.');
    if (where.empty())
        mOutput.text("\r[" + bar + "] 100%  done" + std::string(32, ' ') + "\n");
    else {
        mDrawn = true;
        mOutput.text("\r[" + bar + "] "
                     + (percent < 10    ? "  "
                        : percent < 100 ? " "
                                        : "")
                     + std::to_string(percent) + "%  " + where + "  " + remainingText() + " left ");
    }
}

void ProgressDisplay::finish(bool success)
{
    // Plain lines need no closing. After a failure, a newline is written only if a bar was drawn,
    // so the next output starts on a fresh line.
    if (!mTerminal || mDone)
        return;
    mDone = true;
    if (success)
        show(100, "");
    else if (mDrawn)
        mOutput.text("\n");
}

} // namespace Kalder::Tabrix::Cli
