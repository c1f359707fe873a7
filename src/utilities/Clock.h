// The time source of the whole product: every wait and every elapsed-time measurement goes
// through Clock::now() and Clock::sleepFor(). The program runs on the steady clock; tests install
// a VirtualClock, on which a sleep advances time at once, so that long device waits cost nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace Kalder::Utilities {

class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

    virtual ~Clock() = default;

    virtual TimePoint currentTime() const = 0;
    virtual void sleep(Duration duration) = 0;

    /// The clock in force (the steady clock unless a ScopedClock replaced it).
    static Clock& active();
    static TimePoint now() { return active().currentTime(); }
    static void sleepFor(Duration duration) { active().sleep(duration); }

private:
    friend class ScopedClock;
    static std::atomic<Clock*> sActive;
};

/// The real monotonic clock.
class SteadyClock final : public Clock {
public:
    TimePoint currentTime() const override;
    void sleep(Duration duration) override;
};

/// Simulated time for tests: now() stands still until a sleep or advance() moves it.
/// Thread-safe; concurrent sleeps each move time forward by their own duration.
class VirtualClock final : public Clock {
public:
    /// Who sleeps on the clock. Where several threads do, a sleep lets the others run first, as a
    /// real one would. A clock only one thread sleeps on has nobody to give way to: there a yield
    /// would only hand the processor to other programs, for a whole time slice on a busy machine,
    /// and a run of many short sleeps would crawl.
    enum class Sleepers { Several, One };

    explicit VirtualClock(Sleepers sleepers = Sleepers::Several) : mYield(sleepers == Sleepers::Several) {}

    TimePoint currentTime() const override;
    void sleep(Duration duration) override;
    void advance(Duration duration);

private:
    const bool mYield;
    std::atomic<Duration::rep> mTicks{0};
};

/// Installs a clock for the lifetime of this object and restores the previous one afterwards.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* mPrevious;
};

} // namespace Kalder::Utilities
