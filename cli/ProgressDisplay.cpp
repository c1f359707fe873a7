#include "ProgressDisplay.h"

#include <cstdio>

namespace {
constexpr int kBarWidth = 30;
}

ProgressDisplay::ProgressDisplay(const Output& output, bool terminal, int sectorCount)
    : mOutput(output), mTerminal(terminal && !output.json()), mSectorCount(sectorCount)
{
}

int ProgressDisplay::percent(int currentEstimate, int totalEstimate)
{
    if (totalEstimate <= 0)
        return 90;
    return static_cast<int>(90.0f - static_cast<float>(currentEstimate) / static_cast<float>(totalEstimate) * 75.0f);
}

QString ProgressDisplay::remainingText(int currentEstimate, int totalEstimate) const
{
    // The rate so far (estimate units per second) predicts the rest; before the first sector is
    // written there is nothing to go by.
    const int done = totalEstimate - currentEstimate;
    if (!mStart || done <= 0)
        return "--:--";
    const double elapsed = std::chrono::duration<double>(Kalder::Utilities::Clock::now() - *mStart).count();
    const int seconds = static_cast<int>(elapsed * currentEstimate / done + 0.5);
    return QString("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void ProgressDisplay::report(int currentEstimate, int totalEstimate)
{
    if (!mStart)
        mStart = Kalder::Utilities::Clock::now();
    ++mReports;
    const int value = percent(currentEstimate, totalEstimate);
    const QString remaining = remainingText(currentEstimate, totalEstimate);
    if (mOutput.json()) {
        mOutput.object({{"event", "progress"}, {"sector", mReports - 1}, {"percent", value}});
        return;
    }
    if (!mTerminal) {
        mOutput.line(QString("progress %1% (sector %2 of %3, about %4 left)")
                         .arg(value)
                         .arg(mReports - 1)
                         .arg(mSectorCount - 1)
                         .arg(remaining));
        return;
    }
    const int filled = value * kBarWidth / 100;
    std::printf("\r[%s%s] %3d%%  sector %2d/%d  %s left ", QByteArray(filled, '#').constData(),
                QByteArray(kBarWidth - filled, '.').constData(), value, mReports - 1, mSectorCount - 1,
                qPrintable(remaining));
    std::fflush(stdout);
}

void ProgressDisplay::finish(bool success)
{
    if (!mTerminal)
        return;
    if (success)
        std::printf("\r[%s] 100%%  done%*s\n", QByteArray(kBarWidth, '#').constData(), 24, "");
    else
        std::printf("\n");
    std::fflush(stdout);
}
