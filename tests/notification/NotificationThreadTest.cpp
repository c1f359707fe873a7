/*
 * Tests NotificationThread, which hands each posted path and arrival flag to a handler on a thread
 * of its own. The tests check order and thread identity, that a throwing handler does not stop
 * later events, and that shutdown has a bounded wait, returning false when it gives up. They also
 * shut down from inside the handler. HandlerProbe records every call and can hold the handler
 * inside one. The fixture installs a VirtualClock for each test, so the time shutdown waits can be
 * read exactly.
 */
#include "notification/NotificationThread.h"
#include "utilities/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Kalder::Utilities::Clock;
using Kalder::Utilities::ScopedClock;
using Kalder::Utilities::VirtualClock;
using Kalder::Utilities::USB::NotificationThread;

// What the handler saw, and a gate that can hold the handler inside a call. Shared with the
// handler, as a thread left running after a shutdown may still be inside it.
class HandlerProbe : public std::enable_shared_from_this<HandlerProbe> {
public:
    NotificationThread::Handler handler()
    {
        // The handler captures the probe through shared_from_this, so the probe must be owned by a
        // shared_ptr (the fixture's mProbeOwner); it stays alive for as long as the thread holds
        // the handler.
        return [self = shared_from_this()](const std::string& path, bool) {
            std::unique_lock guard(self->mLock);
            self->mSeen.push_back(path);
            self->mThreads.push_back(std::this_thread::get_id());
            self->mChanged.notify_all();
            // While hold() is in force the handler stays here, which makes it a stuck handler for
            // shutdown.
            self->mChanged.wait(guard, [&] { return !self->mHold; });
            ++self->mReturned;
            self->mChanged.notify_all();
            // The throw comes after the return has been counted, so waitReturned also counts calls
            // that fail.
            if (path == "throw") {
                throw std::runtime_error("receiver failed");
            }
        };
    }

    void waitReturned(std::size_t count)
    {
        std::unique_lock guard(mLock);
        mChanged.wait_for(guard, 20s, [&] { return mReturned >= count; });
    }

    void hold()
    {
        std::lock_guard guard(mLock);
        mHold = true;
    }

    void release()
    {
        std::lock_guard guard(mLock);
        mHold = false;
        mChanged.notify_all();
    }

    std::vector<std::string> waitFor(std::size_t count)
    {
        std::unique_lock guard(mLock);
        mChanged.wait_for(guard, 20s, [&] { return mSeen.size() >= count; });
        return mSeen;
    }

    std::vector<std::thread::id> threads()
    {
        std::lock_guard guard(mLock);
        return mThreads;
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    bool mHold = false;
    std::vector<std::string> mSeen;
    std::vector<std::thread::id> mThreads;
    std::size_t mReturned = 0;
};

class NotificationThreadTest : public testing::Test {
protected:
    VirtualClock mClock;
    ScopedClock mScoped{mClock};
    std::shared_ptr<HandlerProbe> mProbeOwner = std::make_shared<HandlerProbe>();
    HandlerProbe& mProbe = *mProbeOwner;
};

TEST_F(NotificationThreadTest, HandsEventsOnInOrderOnItsOwnThread)
{
    NotificationThread thread(mProbe.handler());
    thread.post("a", true);
    thread.post("b", false);
    // The poster() callable queues behind the direct posts, so the order stays a, b, c.
    thread.poster()("c", true);
    EXPECT_EQ(mProbe.waitFor(3), (std::vector<std::string>{"a", "b", "c"}));
    for (const auto& id : mProbe.threads()) {
        EXPECT_NE(id, std::this_thread::get_id());
    }
    EXPECT_TRUE(thread.shutdown());
}

TEST_F(NotificationThreadTest, FailingHandlerDoesNotStopLaterEvents)
{
    NotificationThread thread(mProbe.handler());
    // The handler throws after recording "throw"; "after" must still be delivered.
    thread.post("throw", true);
    thread.post("after", true);
    EXPECT_EQ(mProbe.waitFor(2), (std::vector<std::string>{"throw", "after"}));
}

// With nothing to handle, shutdown returns true with no time passing on the virtual clock; a
// second shutdown and a later post must both be harmless.
TEST_F(NotificationThreadTest, IdleShutdownDoesNotWait)
{
    NotificationThread thread(mProbe.handler());
    const auto before = Clock::now();
    EXPECT_TRUE(thread.shutdown());
    EXPECT_EQ(Clock::now(), before);
    EXPECT_TRUE(thread.shutdown()) << "a second shutdown has nothing to do";
    thread.post("late", true);
}

TEST_F(NotificationThreadTest, ShutdownGivesUpOnAStuckHandlerAfterTheBound)
{
    auto thread = std::make_unique<NotificationThread>(mProbe.handler());
    mProbe.hold();
    thread->post("stuck", true);
    thread->post("queued", true);
    ASSERT_EQ(mProbe.waitFor(1).size(), 1u);

    const auto before = Clock::now();
    // The handler is held, so shutdown waits the full kShutdownTimeout of virtual time and reports
    // false.
    EXPECT_FALSE(thread->shutdown());
    const auto waited = Clock::now() - before;
    EXPECT_GE(waited, NotificationThread::kShutdownTimeout);
    EXPECT_LT(waited, NotificationThread::kShutdownTimeout + 100ms);

    // The object may go while its thread still runs the handler; the queued event is dropped.
    auto poster = thread->poster();
    thread.reset();
    poster("after shutdown", true);
    mProbe.release();
    mProbe.waitReturned(1);
    EXPECT_EQ(mProbe.waitFor(1), std::vector<std::string>{"stuck"});
}

// Time stands still; the first sleep lets the held handler go. Whatever the scheduling, the
// handler then returns within the bound, so a sound shutdown must wait for it and report success.
class ReleasingClock : public Clock {
public:
    explicit ReleasingClock(HandlerProbe& probe) : mProbe(probe) {}
    TimePoint currentTime() const override { return TimePoint{}; }
    // exchange releases the probe only on the first sleep; yield gives the handler thread a chance
    // to run while the clock stands still.
    void sleep(Duration) override
    {
        if (!mReleased.exchange(true)) {
            mProbe.release();
        }
        std::this_thread::yield();
    }
    bool released() const { return mReleased; }

private:
    HandlerProbe& mProbe;
    std::atomic<bool> mReleased{false};
};

// The ReleasingClock is installed only after "slow" has reached the handler, so shutdown's first
// sleep is what releases it. "dropped" is queued behind it and must never be handled.
TEST_F(NotificationThreadTest, ShutdownWaitsForAHandlerThatFinishesInTime)
{
    NotificationThread thread(mProbe.handler());
    mProbe.hold();
    thread.post("slow", true);
    thread.post("dropped", true);
    ASSERT_EQ(mProbe.waitFor(1).size(), 1u);
    ReleasingClock clock(mProbe);
    ScopedClock scoped(clock);
    EXPECT_TRUE(thread.shutdown());
    EXPECT_TRUE(clock.released()) << "shutdown returned without waiting for the handler";
    EXPECT_EQ(mProbe.waitFor(1), std::vector<std::string>{"slow"});
}

TEST_F(NotificationThreadTest, ShutdownFromTheHandlerItselfDoesNotDeadlock)
{
    std::unique_ptr<NotificationThread> thread;
    std::mutex lock;
    std::condition_variable done;
    bool shutDown = false;
    bool result = true;
    // The handler shuts down its own thread. Shutdown cannot wait for the call it runs in, so it
    // must return false at once rather than block.
    thread = std::make_unique<NotificationThread>([&](const std::string& path, bool) {
        if (path != "stop") {
            mProbe.handler()(path, true);
            return;
        }
        const bool ended = thread->shutdown();
        std::lock_guard guard(lock);
        result = ended;
        shutDown = true;
        done.notify_all();
    });
    thread->post("stop", true);
    thread->post("never", true);
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(done.wait_for(guard, 20s, [&] { return shutDown; }));
    }
    EXPECT_FALSE(result) << "the thread cannot have ended while it runs the handler";
    thread.reset();
    // "stop" never reaches the probe and "never" is dropped, so the probe saw no call at all.
    EXPECT_TRUE(mProbe.threads().empty()) << "no event is handed on after the shutdown";
}

} // namespace
