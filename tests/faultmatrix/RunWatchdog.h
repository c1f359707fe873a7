// Guards the fault matrix against hangs: a run that does not end within a limit of real time, or
// of virtual time (a loop that keeps sleeping on the virtual clock), aborts the program with the
// run's name. Owned by one matrix runner; arm and disarm from the thread that performs the runs.
#pragma once

#include "utilities/Clock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class RunWatchdog {
public:
    RunWatchdog(std::chrono::seconds realLimit, Kalder::Utilities::Clock::Duration virtualLimit);
    ~RunWatchdog();
    RunWatchdog(const RunWatchdog&) = delete;
    RunWatchdog& operator=(const RunWatchdog&) = delete;

    /// Starts timing the run named `what`.
    void arm(const std::string& what);
    void disarm();

private:
    void watch();

    const std::chrono::seconds mRealLimit;
    const Kalder::Utilities::Clock::Duration mVirtualLimit;
    std::mutex mMutex;
    std::condition_variable mWake;
    bool mStopping = false;
    bool mArmed = false;
    std::string mWhat;
    std::chrono::steady_clock::time_point mRealStart;
    Kalder::Utilities::Clock::TimePoint mVirtualStart;
    std::thread mThread;
};
