/*
 * Keeps process-wide counters of what the simulator costs. Each Measure reads its thread's CPU
 * time and voluntary context switches when it is built and when it is destroyed, and adds the
 * difference to atomic totals. countTransfer adds one to a transfer count, and total turns the
 * sums into seconds and counts. reportAtExitIfAsked registers writeReport with atexit so the
 * totals reach the file the environment names.
 */
#include "sim/bridge/SimCost.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(__linux__)
#include <sys/resource.h>
#endif

namespace Kalder::DeviceDriver::Tabrix::Sim {

namespace {

// Relaxed order is enough: each counter is an independent sum that total only reads as a snapshot.
std::atomic<std::int64_t> sCpuMicroseconds{0};
std::atomic<std::int64_t> sWaits{0};
std::atomic<std::uint64_t> sTransfers{0};

// The calling thread's CPU time in microseconds and its voluntary context switches so far.
void threadUsage(std::int64_t& cpuMicroseconds, std::int64_t& waits)
{
#if defined(__linux__)
    rusage usage{};
    if (::getrusage(RUSAGE_THREAD, &usage) == 0) {
        // User and system time are added together. For example, 1 s user plus 0.25 s system gives
        // 1,250,000 microseconds.
        cpuMicroseconds = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * std::int64_t{1000000}
                          + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
        waits = usage.ru_nvcsw;
        return;
    }
#endif
    // Off Linux both readings are zero, so a Measure adds nothing.
    cpuMicroseconds = 0;
    waits = 0;
}

std::string& reportFile()
{
    // Static, because writeReport is called by atexit with no arguments and must find the file
    // name here.
    static std::string file;
    return file;
}

void writeReport()
{
    const SimCostFigures figures = SimCost::total();
    if (std::FILE* out = std::fopen(reportFile().c_str(), "w")) {
        std::fprintf(out, "%.6f %llu %llu\n", figures.cpuSeconds, static_cast<unsigned long long>(figures.waits),
                     static_cast<unsigned long long>(figures.transfers));
        std::fclose(out);
    }
}

} // namespace

SimCost::Measure::Measure()
{
    threadUsage(mCpuMicroseconds, mWaits);
}

SimCost::Measure::~Measure()
{
    std::int64_t cpu = 0;
    std::int64_t waits = 0;
    threadUsage(cpu, waits);
    sCpuMicroseconds.fetch_add(cpu - mCpuMicroseconds, std::memory_order_relaxed);
    sWaits.fetch_add(waits - mWaits, std::memory_order_relaxed);
}

void SimCost::countTransfer()
{
    sTransfers.fetch_add(1, std::memory_order_relaxed);
}

SimCostFigures SimCost::total()
{
    SimCostFigures figures;
    figures.cpuSeconds = static_cast<double>(sCpuMicroseconds.load()) / 1e6;
    figures.waits = static_cast<std::uint64_t>(sWaits.load());
    figures.transfers = sTransfers.load();
    return figures;
}

void SimCost::reportAtExitIfAsked()
{
    const char* file = std::getenv("TABRIX_SIM_COSTS");
    if (file == nullptr || *file == '\0')
        return;
    reportFile() = file;
    std::atexit(writeReport);
}

} // namespace Kalder::DeviceDriver::Tabrix::Sim
