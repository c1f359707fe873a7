/*
 * Turns the update core's progress reports into output. report hands every report to
 * DownloadProgress, which decides which sector reports give a step to draw. show draws that step
 * as a bar rewritten in place after a carriage return on a terminal, or as a plain line otherwise.
 * mDone makes the 100 % end appear once, whether the Downloaded report or finish comes first, and
 * mDrawn remembers a bar line that has not been ended. With --json only sector reports produce
 * output, as objects.
 */
#include "terminal/ProgressDisplay.h"

#include <cstdio>

namespace Kalder::Tabrix::Cli {

namespace {
constexpr int kBarWidth = 30;
}

ProgressDisplay::ProgressDisplay(const Output& output, bool terminal, UpdateCore::CheckedImage image)
    : mOutput(output), mTerminal(terminal && !output.json()), mProgress(image)
{
}

void ProgressDisplay::report(const UpdateCore::Progress& progress)
{
    using Phase = UpdateCore::Progress::Phase;
    // DownloadProgress sees every report, whatever its phase, before the phase is looked at.
    const auto step = mProgress.report(progress);
    if (progress.phase == Phase::Downloaded) {
        // mDone stops finish from drawing the end a second time.
        if (!mOutput.json() && !mDone)
            show(100, "");
        mDone = true;
        return;
    }
    if (progress.phase != Phase::Sector)
        return;
    if (mOutput.json()) {
        mOutput.object({{"event", "progress"}, {"sector", progress.sector}, {"percent", progress.percent}});
        return;
    }
    if (step)
        show(step->percent, mProgress.where(*step));
}

void ProgressDisplay::show(int percent, const std::string& where)
{
    if (!mTerminal) {
        if (where.empty())
            mOutput.line("progress 100% (" + std::to_string(mProgress.sectorsToWrite())
                         + " sector(s) written, table restarted)");
        else
            mOutput.line("progress " + std::to_string(percent) + "% (" + where + ", about " + mProgress.remainingText()
                         + " left)");
        return;
    }
    // Integer division: 45 % gives 45 * 30 / 100 = 13 '#' and 17 '.'.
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
                     + std::to_string(percent) + "%  " + where + "  " + mProgress.remainingText() + " left ");
    }
}

void ProgressDisplay::finish(bool success)
{
    // Plain lines are already ended, and after mDone the 100 % line has been shown.
    if (!mTerminal || mDone)
        return;
    mDone = true;
    if (success)
        show(100, "");
    else if (mDrawn)
        mOutput.text("\n");
}

} // namespace Kalder::Tabrix::Cli
