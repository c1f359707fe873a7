/*
 * Tests a process-wide active clock and the trace output of Loggable objects. Clock::now and
 * Clock::sleepFor act on Clock::active(), which a ScopedClock replaces for its lifetime and
 * restores when destroyed, nesting like a stack. A VirtualClock moves time forward by each sleep
 * at once, including sleeps made from several threads, while SteadyClock really sleeps. Loggable
 * objects hand category-tagged lines to the sink set through Logging::setTraceSink, and
 * printableBytes renders control bytes in readable form.
 */
#include "utilities/Clock.h"
#include "utilities/Loggable.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Kalder::Utilities;
using namespace std::chrono_literals;

namespace {

TEST(VirtualClock, SleepAdvancesTimeAtOnce)
{
    // Whether or not a sleep gives way to other threads, it moves time by exactly its duration.
    for (const auto sleepers : {VirtualClock::Sleepers::Several, VirtualClock::Sleepers::One}) {
        VirtualClock clock(sleepers);
        ScopedClock scope(clock);
        const auto start = Clock::now();
        const auto wallStart = std::chrono::steady_clock::now();
        Clock::sleepFor(3600s);
        // A negative sleep adds nothing, so 3600 s plus 1000 sleeps of 1 ms comes to 3601 s.
        Clock::sleepFor(-1s);
        for (int i = 0; i < 1000; ++i)
            Clock::sleepFor(1ms);
        EXPECT_EQ(Clock::now() - start, 3601s);
        // A wall time under 10 s shows that the hour was not actually slept.
        EXPECT_LT(std::chrono::steady_clock::now() - wallStart, 10s);
    }
}

TEST(VirtualClock, ConcurrentSleepsAllCount)
{
    VirtualClock clock;
    ScopedClock scope(clock);
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    // 4 threads each sleep 1000 × 1 ms, and the total of 4000 ms shows that no sleep was lost when
    // the threads slept at the same time.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 1000; ++i)
                Clock::sleepFor(1ms);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(Clock::now() - start, 4000ms);
}

TEST(ScopedClock, RestoresThePreviousClock)
{
    // Whatever clock is active outside both scopes is expected back after they end.
    Clock* before = &Clock::active();
    {
        VirtualClock outer;
        ScopedClock outerScope(outer);
        EXPECT_EQ(&Clock::active(), &outer);
        {
            VirtualClock inner;
            ScopedClock innerScope(inner);
            EXPECT_EQ(&Clock::active(), &inner);
        }
        EXPECT_EQ(&Clock::active(), &outer);
    }
    EXPECT_EQ(&Clock::active(), before);
}

TEST(SteadyClock, MovesForwardWithRealSleep)
{
    SteadyClock clock;
    const auto start = clock.currentTime();
    clock.sleep(2ms);
    // A real sleep must let at least its own duration pass.
    EXPECT_GE(clock.currentTime() - start, 2ms);
}

class Traced : public Logging::Loggable {
public:
    // The category given here begins every line that this object traces.
    Traced() : Loggable("Tabrix.Test") {}
};

TEST(Loggable, SilentWithoutSinkAndTracesWithOne)
{
    Traced traced;
    // With no sink set, the line goes nowhere and tracing() reports false.
    traced.log("nobody hears this");
    EXPECT_FALSE(Logging::tracing());

    std::vector<std::string> lines;
    Logging::setTraceSink([&](std::string_view category, std::string_view message) {
        lines.push_back(std::string(category) + ": " + std::string(message));
    });
    traced.log("sent ;r53");
    // An empty function removes the sink, so only "sent ;r53" is captured.
    Logging::setTraceSink({});
    traced.log("silent again");

    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Tabrix.Test: sent ;r53");
}

} // namespace

namespace {

TEST(Loggable, PrintableBytesShowControlCharacters)
{
    // A carriage return is shown as <CR>.
    EXPECT_EQ(Logging::printableBytes(";r53\r"), ";r53<CR>");
    // The string is built with an explicit length of 5 so that it keeps its leading NUL. NUL, 0xff
    // and newline are shown as two lower-case hex digits in angle brackets, while the space and
    // the letter stay as they are.
    EXPECT_EQ(Logging::printableBytes(std::string("\0\xff\n a", 5)), "<00><ff><0a> a");
    EXPECT_EQ(Logging::printableBytes(""), "");
}

} // namespace
