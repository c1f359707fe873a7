// tabrix-bench: how long a whole update of a simulated table at real-table speed takes against
// the shortest time its line allows and where its time went, what it costs the host, how long reading and checking the
// built-in firmware image takes, and `tabrix-fwupdate check` of that image as a whole process
// against srec_cat reading the same file, side by side.
//   tabrix-bench [--skip-update] [--image-rounds N] [--process-rounds N] [--default-latency]
//   tabrix-bench --tables [N,N,...]   several tables at once (TablesBench.h): 1,8 by default
//   tabrix-bench --idle [SECONDS]     the station with no table (10 s by default)
//   tabrix-bench --history [RECORDS]  the update history's write and query times
// The update runs twice, side by side: with a bridge that takes the event character (the updater
// sets carriage return and leaves the latency timer at its 16 ms), and with one that refuses it
// (the updater falls back to a 1 ms latency timer). --default-latency adds a third run with a
// bridge that refuses both: its defaults (16 ms, no event character).
#ifdef TABRIX_BENCH_HISTORY
#include "HistoryBench.h"
#endif
#include "LineBound.h"
#include "SleepMeter.h"
#include "TablesBench.h"
#include "TimeBreakdown.h"
#include "WireCounter.h"

#include "firmware/CheckedFirmware.h"
#include "sim/bridge/SimBus.h"
#include "sim/bridge/SimCost.h"
#include "sim/table/SimTable.h"
#include "updater/core/BuiltInFirmware.h"
#include "updater/core/UpdateCore.h"
#include "utilities/KalderException.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace Kalder::Tabrix;

namespace {

using namespace Kalder::DeviceDriver::Tabrix;
using Seconds = std::chrono::duration<double>;

struct Usage {
    double cpuSeconds;
    long peakKiB;
};

Usage usageNow()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss};
}

double secondsOf(LineBound::Duration d)
{
    return std::chrono::duration_cast<Seconds>(d).count();
}

int benchImage(int rounds)
{
    // Lay the image into the sector map with every check, as an update and `check` do.
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const UpdateCore::CheckedImage image = UpdateCore::checkImage(BuiltInFirmware::image());
        const double elapsed = Seconds(std::chrono::steady_clock::now() - start).count();
        if (image->filledCount() == 0) {
            std::fprintf(stderr, "the built-in image fills no sector\n");
            return 1;
        }
        times.push_back(elapsed);
    }
    std::sort(times.begin(), times.end());
    std::printf("Read and check the built-in image (%d rounds)\n", rounds);
    std::printf("  median %.2f ms, best %.2f ms\n", times[times.size() / 2] * 1000, times.front() * 1000);
    return 0;
}

bool eventCharacterOf(const std::string& tableName)
{
    bool enabled = false; // none after power-up
    for (const Sim::VendorRequest& request : Sim::SimBus::instance().vendorRequests(tableName))
        if (request.request == 6 && !request.deviceToHost)
            enabled = (request.value & 0x100) != 0;
    return enabled;
}

unsigned latencyOf(const std::string& tableName)
{
    unsigned latency = 16; // the bridge's power-up value
    for (const Sim::VendorRequest& request : Sim::SimBus::instance().vendorRequests(tableName))
        if (request.request == 9 && !request.deviceToHost)
            latency = request.value & 0xFF;
    return latency;
}

// Which of the optional set-up requests the bridge takes in one run of the update.
struct BridgeSetUp {
    const char* name;
    bool knowsLatencyTimer;
    bool knowsEventCharacter;
};

struct UpdateFigures {
    std::string name;
    double wall = 0;
    double bound = 0;
    double achievable = 0;
    double cpu = 0;       ///< the process's, the simulated bridge and table included
    double bridgeCpu = 0; ///< the simulated bridge's and table's
    std::size_t commands = 0;
};

std::optional<UpdateFigures> benchUpdate(const BridgeSetUp& setUp)
{
    WireCounter counter;
    Sim::SimBus& bus = Sim::SimBus::instance();
    Sim::TableSettings settings;
    settings.speed = 1.0;
    settings.bridgeKnowsLatencyTimer = setUp.knowsLatencyTimer;
    settings.bridgeKnowsEventCharacter = setUp.knowsEventCharacter;
    settings.firmwareVersion = 0x0105;
    const std::string name = "bench";
    const std::string path = WireCounter::pathFor(bus.plug(name, settings));
    const auto table = bus.table(name);

    SleepMeter sleepMeter;
    std::optional<Kalder::Utilities::ScopedClock> measuredSleeps(std::in_place, sleepMeter);
    const Usage before = usageNow();
    const Sim::SimCostFigures bridgeBefore = Sim::SimCost::total();
    const auto start = std::chrono::steady_clock::now();
    try {
        UpdateCore::download(path, [] { return UpdateCore::checkImage(BuiltInFirmware::image()); }, {});
    } catch (const UpdateError& e) {
        std::fprintf(stderr, "update failed: %s\n", e.what());
        bus.unplug(name);
        return std::nullopt;
    } catch (const Kalder::Utilities::KalderException& e) {
        std::fprintf(stderr, "update failed: %s\n", e.what());
        bus.unplug(name);
        return std::nullopt;
    }
    const auto end = std::chrono::steady_clock::now();
    const double wall = Seconds(end - start).count();
    const Usage after = usageNow();
    const double bridgeCpu = Sim::SimCost::total().cpuSeconds - bridgeBefore.cpuSeconds;
    measuredSleeps.reset();
    const unsigned latency = setUp.knowsLatencyTimer ? latencyOf(name) : 16;
    const bool eventCharacter = setUp.knowsEventCharacter && eventCharacterOf(name);
    const std::vector<std::string> frames = table->receivedFrames();
    bus.unplug(name);

    const LineBound bound = LineBound::of(counter.bytesToTable(), counter.bytesFromTable(), frames);
    // The pauses the download sequence itself prescribes: 200 ms from the reset to the boot break,
    // 1000 ms from the final reset to the status check. The table's restarts run inside them.
    const double firstRestart = secondsOf(Sim::SimTiming::kReset);
    const double finalRestart = secondsOf(bound.restarts) - firstRestart;
    const double achievable =
        secondsOf(bound.wire + bound.processing) + std::max(0.2, firstRestart) + std::max(1.0, finalRestart);

    std::printf("Update of a simulated table at speed 1 with the built-in image: %s\n", setUp.name);
    std::printf("  commands                  %zu\n", frames.size());
    std::printf("  bridge latency timer      %u ms, event character %s\n", latency, eventCharacter ? "CR" : "none");
    std::printf("  bytes to / from table     %llu / %llu\n", static_cast<unsigned long long>(counter.bytesToTable()),
                static_cast<unsigned long long>(counter.bytesFromTable()));
    std::printf("  wall time                 %.2f s\n", wall);
    std::printf("  line bound                %.2f s  (wire %.2f s + table processing %.2f s + restarts %.2f s)\n",
                secondsOf(bound.total()), secondsOf(bound.wire), secondsOf(bound.processing),
                secondsOf(bound.restarts));
    std::printf("  wall / line bound         %.3f\n", wall / secondsOf(bound.total()));
    std::printf("  with the sequence's pauses %.2f s (200 ms before the break, 1000 ms after the final reset)\n",
                achievable);
    std::printf("  wall / that               %.3f\n", wall / achievable);
    std::printf("  above it                  %.2f s, %.2f ms per command\n", wall - achievable,
                (wall - achievable) * 1000 / static_cast<double>(frames.size()));
    const TimeBreakdown parts = TimeBreakdown::of(counter.timeline(), start, end);
    const double onLineAbove = secondsOf(parts.onLine - (bound.wire + bound.processing));
    std::printf("  where the wall time went:\n");
    std::printf("    connect (open, purge, line set-up)       %7.1f ms (%zu IN transfers)\n",
                secondsOf(parts.connect) * 1000, parts.connectReads);
    std::printf("    %zu commands, write to answer's end   %7.2f s (wire and table processing %.2f s; above "
                "them %.1f ms, %.3f ms per command)\n",
                parts.commands, secondsOf(parts.onLine), secondsOf(bound.wire + bound.processing), onLineAbove * 1000,
                onLineAbove * 1000 / static_cast<double>(std::max<std::size_t>(parts.commands, 1)));
    std::printf("      (%llu sleeps on the clock, nearly all the simulated bridge's, woke %.0f us late on average)\n",
                static_cast<unsigned long long>(sleepMeter.sleeps()), sleepMeter.meanLateMicroseconds());
    std::printf("    host's turn, answer to next command     %7.1f ms (%.3f ms per command)\n",
                secondsOf(parts.hostTurns) * 1000,
                secondsOf(parts.hostTurns) * 1000 / static_cast<double>(std::max<std::size_t>(parts.commands, 1)));
    std::printf("    pauses of 100 ms or more                %7.1f ms in %zu (the sequence's 1200 ms)\n",
                secondsOf(parts.pauses) * 1000, parts.pauseCount);
    std::printf("    after the last answer                   %7.1f ms\n", secondsOf(parts.tail) * 1000);
    const double cpu = after.cpuSeconds - before.cpuSeconds;
    std::printf(
        "  host CPU time             %.2f s (%.2f %% of the wall time); the simulated bridge and table %.2f s,\n"
        "                            the product %.2f s (%.2f %%; goal under 1 %%: %s)\n",
        cpu, cpu / wall * 100, bridgeCpu, cpu - bridgeCpu, (cpu - bridgeCpu) / wall * 100,
        (cpu - bridgeCpu) / wall < 0.01 ? "met" : "MISSED");
    std::printf("  peak memory               %.1f MiB (whole process)\n\n", static_cast<double>(after.peakKiB) / 1024);
    return UpdateFigures{setUp.name, wall, secondsOf(bound.total()), achievable, cpu, bridgeCpu, frames.size()};
}

int benchUpdates(bool withDefaults)
{
    std::vector<BridgeSetUp> setUps = {{"a bridge that takes the event character", true, true},
                                       {"a bridge that refuses the event character", true, false}};
    if (withDefaults)
        setUps.push_back({"a bridge that refuses both (its defaults)", false, false});
    std::vector<UpdateFigures> runs;
    for (const BridgeSetUp& setUp : setUps) {
        const auto figures = benchUpdate(setUp);
        if (!figures)
            return 1;
        runs.push_back(*figures);
    }
    std::printf("Side by side\n");
    std::printf("  %-45s %8s %8s %10s %8s %10s\n", "", "wall s", "/bound", "/w.pauses", "CPU %", "product %");
    for (const UpdateFigures& run : runs)
        std::printf("  %-45s %8.2f %8.3f %10.3f %8.2f %10.2f\n", run.name.c_str(), run.wall, run.wall / run.bound,
                    run.wall / run.achievable, run.cpu / run.wall * 100, (run.cpu - run.bridgeCpu) / run.wall * 100);
    std::printf("  goals: within 1.005 x the bound with the sequence's pauses, the product's CPU under 1 %%\n");
    return 0;
}

// One run of a program to its end, its output thrown away; the wall time in seconds, or a negative
// value when it could not be started or did not end with status 0.
double timedRun(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const std::string& part : command)
        argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return Seconds(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int benchProcesses(int rounds)
{
    // Both programs read the same file as a whole process, taking turns, so that the machine's load
    // falls on both alike.
    const std::string image = TABRIX_BUILTIN_IMAGE_FILE;
    const std::vector<std::string> updater = {TABRIX_FWUPDATE_PROGRAM, "check", image};
    const std::vector<std::string> srecord = {"srec_cat", image, "-intel", "-o", "/dev/null", "-binary"};
    std::vector<double> updaterTimes;
    std::vector<double> srecordTimes;
    for (int i = 0; i < rounds; ++i) {
        const double own = timedRun(updater);
        if (own < 0) {
            std::fprintf(stderr, "%s check %s failed\n", TABRIX_FWUPDATE_PROGRAM, image.c_str());
            return 1;
        }
        updaterTimes.push_back(own);
        const double other = timedRun(srecord);
        if (other >= 0)
            srecordTimes.push_back(other);
    }
    std::printf("Check of the built-in image as a whole process (%d rounds each, taking turns)\n", rounds);
    std::printf("  tabrix-fwupdate check FILE            median %.2f ms, best %.2f ms\n", median(updaterTimes) * 1000,
                *std::min_element(updaterTimes.begin(), updaterTimes.end()) * 1000);
    if (srecordTimes.empty()) {
        std::printf("  srec_cat FILE -intel -o /dev/null -binary: not run (srecord not installed)\n");
        return 0;
    }
    std::printf("  srec_cat FILE -intel -o /dev/null -binary   median %.2f ms, best %.2f ms\n",
                median(srecordTimes) * 1000, *std::min_element(srecordTimes.begin(), srecordTimes.end()) * 1000);
    std::printf("  tabrix-fwupdate / srec_cat            %.2f (median)\n", median(updaterTimes) / median(srecordTimes));
    return 0;
}

// The history's figures in a file of this many records, or a word that this build has none.
int runHistoryBench(int records)
{
#ifdef TABRIX_BENCH_HISTORY
    return benchHistory(std::filesystem::temp_directory_path().string() + "/tabrix-history-bench-"
                            + std::to_string(getpid()),
                        records, 200, 20);
#else
    std::printf("History: this build keeps no history (no SQLite); %d records not measured\n", records);
    return 0;
#endif
}

} // namespace

int main(int argc, char** argv)
{
    bool update = true;
    bool defaultLatency = false;
    int rounds = 200;
    int processRounds = 30;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tables") == 0) {
            std::vector<int> counts = {1, 8};
            if (i + 1 < argc) {
                counts.clear();
                for (const char* n = argv[i + 1]; *n != '\0'; n = std::strchr(n, ',') ? std::strchr(n, ',') + 1 : "")
                    counts.push_back(std::max(1, std::atoi(n)));
            }
            return benchTables(counts);
        }
        if (std::strcmp(argv[i], "--idle") == 0)
            return benchIdleStation(i + 1 < argc ? std::max(1, std::atoi(argv[i + 1])) : 10);
        if (std::strcmp(argv[i], "--history") == 0) {
            const int records = i + 1 < argc ? std::max(5000, std::atoi(argv[i + 1])) : 100000;
            return runHistoryBench(records);
        }
        if (std::strcmp(argv[i], "--skip-update") == 0) {
            update = false;
        } else if (std::strcmp(argv[i], "--default-latency") == 0) {
            defaultLatency = true;
        } else if (std::strcmp(argv[i], "--image-rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--process-rounds") == 0 && i + 1 < argc) {
            processRounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr,
                         "usage: %s [--skip-update] [--image-rounds N] [--process-rounds N] [--default-latency]\n"
                         "       %s --tables [N,N,...]\n"
                         "       %s --idle [SECONDS]\n"
                         "       %s --history [RECORDS]\n",
                         argv[0], argv[0], argv[0], argv[0]);
            return 2;
        }
    }
    if (const int status = benchImage(rounds); status != 0)
        return status;
    std::printf("\n");
    if (const int status = benchProcesses(processRounds); status != 0)
        return status;
    std::printf("\n");
    if (const int status = runHistoryBench(100000); status != 0)
        return status;
    std::printf("\n");
    return update ? benchUpdates(defaultLatency) : 0;
}
