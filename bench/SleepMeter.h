// The real clock, measuring how late its sleeps wake: on a loaded machine every wait of the
// simulated table and bridge ends a little after its time, and each such delay on a command's
// path adds to the update's wall time. Installed by the benchmark for one update; thread-safe.
#pragma once

#include "utilities/Clock.h"

#include <atomic>
#include <cstdint>

class SleepMeter final : public Kalder::Utilities::Clock {
public:
    TimePoint currentTime() const override { return mSteady.currentTime(); }
    void sleep(Duration duration) override
    {
        if (duration <= Duration::zero())
            return;
        const TimePoint until = mSteady.currentTime() + duration;
        mSteady.sleep(duration);
        mSleeps.fetch_add(1, std::memory_order_relaxed);
        mLateNs.fetch_add((mSteady.currentTime() - until).count(), std::memory_order_relaxed);
    }

    std::uint64_t sleeps() const { return mSleeps.load(); }
    /// Mean lateness of a wake-up, in microseconds.
    double meanLateMicroseconds() const
    {
        const std::uint64_t count = mSleeps.load();
        return count == 0 ? 0.0 : static_cast<double>(mLateNs.load()) / 1000.0 / static_cast<double>(count);
    }

private:
    Kalder::Utilities::SteadyClock mSteady;
    std::atomic<std::uint64_t> mSleeps{0};
    std::atomic<std::int64_t> mLateNs{0};
};
