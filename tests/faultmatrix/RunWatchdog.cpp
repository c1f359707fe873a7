/*
 * Runs a watcher thread from construction to destruction. The thread wakes every 250 ms and, while
 * a run is armed, compares the real and virtual time since arm() against the two limits. If either
 * limit is passed, it aborts the process with the run's name. arm() and disarm() only change the
 * shared state under the mutex.
 */
#include "RunWatchdog.h"

#include <cstdio>
#include <cstdlib>

RunWatchdog::RunWatchdog(std::chrono::seconds realLimit, Kalder::Utilities::Clock::Duration virtualLimit)
    : mRealLimit(realLimit), mVirtualLimit(virtualLimit), mThread([this] { watch(); })
{
}

RunWatchdog::~RunWatchdog()
{
    {
        // The stop flag is set under the lock so the watcher cannot miss it between its check and
        // its wait; join() then waits for the thread before the members it reads are destroyed.
        std::lock_guard lock(mMutex);
        mStopping = true;
    }
    mWake.notify_all();
    mThread.join();
}

void RunWatchdog::arm(const std::string& what)
{
    std::lock_guard lock(mMutex);
    mArmed = true;
    mWhat = what;
    mRealStart = std::chrono::steady_clock::now();
    mVirtualStart = Kalder::Utilities::Clock::now();
}

void RunWatchdog::disarm()
{
    std::lock_guard lock(mMutex);
    mArmed = false;
}

void RunWatchdog::watch()
{
    std::unique_lock lock(mMutex);
    while (!mStopping) {
        // Real time on purpose: the virtual clock only moves when the run under watch sleeps.
        mWake.wait_for(lock, std::chrono::milliseconds(250));
        if (!mArmed || mStopping)
            continue;
        // Both start times are read under the lock, so a concurrent arm() cannot change them in
        // the middle of this comparison.
        const bool realOver = std::chrono::steady_clock::now() - mRealStart > mRealLimit;
        const bool virtualOver = Kalder::Utilities::Clock::now() - mVirtualStart > mVirtualLimit;
        if (realOver || virtualOver) {
            std::fprintf(stderr, "fault matrix: run '%s' hangs (%s time limit exceeded)\n", mWhat.c_str(),
                         realOver ? "real" : "virtual");
            std::fflush(stderr);
            // Ends the whole process at once, so one hung run cannot stall the rest of the matrix.
            std::abort();
        }
    }
}
