#include "ProgressDisplay.h"

#include <cstdio>

namespace {
constexpr int kBarWidth = 30;
}

ProgressDisplay::ProgressDisplay(const Output& output, bool terminal, int sectorCount)
    : mOutput(output), mTerminal(terminal && !output.json()), mSectorCount(sectorCount)
{
}

std::string ProgressDisplay::remainingText(const UpdateCore::Progress& progress) const
{
    // The rate so far (estimate units per second) predicts the rest; before the first sector is
    // written there is nothing to go by.
    const long long done = static_cast<long long>(progress.total) - progress.remaining;
    if (!mStart || done <= 0)
        return "--:--";
    const double elapsed = std::chrono::duration<double>(Kalder::Utilities::Clock::now() - *mStart).count();
    const int seconds = static_cast<int>(elapsed * progress.remaining / static_cast<double>(done) + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
    return text;
}

void ProgressDisplay::report(const UpdateCore::Progress& progress)
{
    if (progress.phase != UpdateCore::Progress::Phase::Sector)
        return;
    if (!mStart)
        mStart = Kalder::Utilities::Clock::now();
    const int value = progress.percent;
    const std::string remaining = remainingText(progress);
    if (mOutput.json()) {
        mOutput.object({{"event", "progress"}, {"sector", progress.sector}, {"percent", value}});
        return;
    }
    if (!mTerminal) {
        char text[128];
        std::snprintf(text, sizeof text, "progress %d%% (sector %d of %d, about %s left)", value, progress.sector,
                      mSectorCount - 1, remaining.c_str());
        mOutput.line(text);
        return;
    }
    const int filled = value * kBarWidth / 100;
    std::printf("\r[%s%s] %3d%%  sector %2d/%d  %s left ", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                std::string(static_cast<std::size_t>(kBarWidth - filled), '.').c_str(), value, progress.sector,
                mSectorCount - 1, remaining.c_str());
    std::fflush(stdout);
}

void ProgressDisplay::finish(bool success)
{
    if (!mTerminal)
        return;
    if (success)
        std::printf("\r[%s] 100%%  done%*s\n", std::string(kBarWidth, '#').c_str(), 24, "");
    else
        std::printf("\n");
    std::fflush(stdout);
}
