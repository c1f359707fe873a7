#include "utilities/Clock.h"

#include <thread>

namespace Kalder::Utilities {

namespace {
SteadyClock& steadyClock()
{
    // Never destroyed: a thread that still runs while the program exits (an update that is
    // finishing its download, say) asks the time after the static objects have gone.
    static SteadyClock* const clock = new SteadyClock;
    return *clock;
}
} // namespace

std::atomic<Clock*> Clock::sActive{nullptr};

Clock& Clock::active()
{
    Clock* clock = sActive.load(std::memory_order_acquire);
    return clock ? *clock : steadyClock();
}

Clock::TimePoint SteadyClock::currentTime() const
{
    return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

void SteadyClock::sleep(Duration duration)
{
    if (duration > Duration::zero())
        std::this_thread::sleep_for(duration);
}

Clock::TimePoint VirtualClock::currentTime() const
{
    return TimePoint(Duration(mTicks.load(std::memory_order_acquire)));
}

void VirtualClock::sleep(Duration duration)
{
    advance(duration);
    // Let other threads run, as a real sleep would; simulated time has already moved on.
    if (mYield)
        std::this_thread::yield();
}

void VirtualClock::advance(Duration duration)
{
    if (duration > Duration::zero())
        mTicks.fetch_add(duration.count(), std::memory_order_acq_rel);
}

ScopedClock::ScopedClock(Clock& clock) : mPrevious(Clock::sActive.exchange(&clock, std::memory_order_acq_rel)) {}

ScopedClock::~ScopedClock()
{
    Clock::sActive.store(mPrevious, std::memory_order_release);
}

} // namespace Kalder::Utilities
