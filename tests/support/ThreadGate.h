// Holds threads at one point until the test lets them go, so that a test can act while another
// thread (an update worker, say) is known to be in the middle of its work.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace TabrixTest {

class ThreadGate {
public:
    /// From now on pass() waits.
    void close()
    {
        std::lock_guard lock(mMutex);
        mOpen = false;
    }

    /// Lets every waiting thread go, and those that come later.
    void open()
    {
        {
            std::lock_guard lock(mMutex);
            mOpen = true;
        }
        mChanged.notify_all();
    }

    /// Lets one thread through while the gate stays closed (the one waiting, or the next to come).
    void letOneThrough()
    {
        {
            std::lock_guard lock(mMutex);
            ++mPasses;
        }
        mChanged.notify_all();
    }

    /// Called by the thread to hold: returns at once while open, else when opened.
    void pass()
    {
        std::unique_lock lock(mMutex);
        ++mWaiting;
        ++mArrivals;
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return mOpen || mPasses > 0; });
        if (!mOpen)
            --mPasses;
        --mWaiting;
    }

    /// How many times a thread came to the gate.
    int arrivals()
    {
        std::lock_guard lock(mMutex);
        return mArrivals;
    }

    bool someoneWaiting()
    {
        std::lock_guard lock(mMutex);
        return mWaiting > 0;
    }

    /// Waits until a thread is held at the gate; false when none came within the time.
    bool waitUntilHeld(std::chrono::milliseconds patience = std::chrono::seconds(30))
    {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, patience, [this] { return mWaiting > 0; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mOpen = true;
    int mWaiting = 0;
    int mArrivals = 0;
    int mPasses = 0;
};

} // namespace TabrixTest
