#include "TablesBench.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

extern char** environ;

namespace {

using Seconds = std::chrono::duration<double>;

double cpuSeconds(const rusage& usage)
{
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

pid_t spawn(const std::vector<std::string>& command, const std::vector<std::string>& environment)
{
    std::vector<char*> argv;
    for (const std::string& part : command)
        argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e)
        envp.push_back(*e);
    for (const std::string& variable : environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

struct Run {
    bool ok = false;
    double wall = 0;       ///< seconds, from the updater's start to its end
    double updaterCpu = 0; ///< seconds of CPU of the updater's process, the bridges' included
    double bridgeCpu = 0;  ///< of that, the simulated bridges' (and the bus's watch of remote tables)
    double simCpu = 0;     ///< seconds of CPU of tabrix-sim serving the tables
    long wakeUps = 0;      ///< the updater's voluntary context switches: its threads' waits that ended
    long bridgeWaits = 0;  ///< of those, the simulated bridges' waits
    long transfers = 0;    ///< USB transfers the bridges made: a real bridge's one wait each
    long peakKiB = 0;      ///< the updater's peak resident memory
    int peakThreads = 0;   ///< the most threads the updater ran at once, the bus's watches included
    double productCpu() const { return updaterCpu - bridgeCpu; }
    /// The product's wake-ups as a real table costs them: its own, and one per USB transfer.
    long productWakeUps() const { return wakeUps - bridgeWaits + transfers; }
};

// The threads a running process has now, from /proc; 0 when it cannot be read.
int threadsOf(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::atoi(line.c_str() + 8);
    return 0;
}

// Waits for the process to end, looking at its threads every 100 ms meanwhile.
bool waitFor(pid_t pid, int& status, rusage& usage, int& peakThreads)
{
    for (;;) {
        const pid_t ended = ::wait4(pid, &status, WNOHANG, &usage);
        if (ended == pid)
            return true;
        if (ended < 0)
            return false;
        peakThreads = std::max(peakThreads, threadsOf(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// One `update --all` of n tables, each served by tabrix-sim on a socket of its own.
Run runTables(int n, const std::string& folder)
{
    Run run;
    std::vector<std::string> sim = {TABRIX_SIM_PROGRAM, "--speed", "1"};
    std::string tables;
    for (int i = 0; i < n; ++i) {
        const std::string socket = folder + "/t" + std::to_string(i) + ".sock";
        ::unlink(socket.c_str());
        sim.insert(sim.end(), {"--unix", socket});
        tables += (tables.empty() ? "" : ";") + ("t" + std::to_string(i)) + "=unix:" + socket
                  + ",serial=" + std::to_string(1001 + i);
    }
    const pid_t server = spawn(sim, {});
    if (server < 0)
        return run;
    // The server listens once every socket is there.
    for (int tries = 0; tries < 100; ++tries) {
        struct stat info {};
        if (::stat((folder + "/t" + std::to_string(n - 1) + ".sock").c_str(), &info) == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string costs = folder + "/costs";
    ::unlink(costs.c_str());
    const auto start = std::chrono::steady_clock::now();
    const pid_t updater =
        spawn({TABRIX_FWUPDATE_PROGRAM, "update", "--all"}, {"TABRIX_SIM=" + tables, "TABRIX_SIM_COSTS=" + costs});
    int status = 0;
    rusage usage{};
    if (updater > 0 && waitFor(updater, status, usage, run.peakThreads)) {
        run.wall = Seconds(std::chrono::steady_clock::now() - start).count();
        run.updaterCpu = cpuSeconds(usage);
        run.wakeUps = usage.ru_nvcsw;
        run.peakKiB = usage.ru_maxrss;
        run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::ifstream bridges(costs);
        unsigned long long waits = 0;
        unsigned long long transfers = 0;
        if (!(bridges >> run.bridgeCpu >> waits >> transfers))
            run.ok = false; // without the bridges' share the product's cost is unknown
        run.bridgeWaits = static_cast<long>(waits);
        run.transfers = static_cast<long>(transfers);
    }
    ::kill(server, SIGTERM);
    rusage serverUsage{};
    ::wait4(server, &status, 0, &serverUsage);
    run.simCpu = cpuSeconds(serverUsage);
    ::unlink(costs.c_str());
    return run;
}

double percentOfCore(double cpu, double wall)
{
    return cpu / wall * 100;
}

// The goals for a count of tables: within `ratio` times one table's time, the product's CPU under
// `cpuPercent` of one core, and where not 0, wake-ups under `wakeUpsPerTable` a second per table
// and peak memory under `memoryMiB`.
struct Goal {
    int tables;
    double ratio;
    double cpuPercent;
    double wakeUpsPerTable;
    double memoryMiB;
};

constexpr Goal kGoals[] = {{8, 1.02, 5, 100, 0}, {64, 1.05, 25, 0, 64}};

void printGoals(int n, const Run& run, double base)
{
    const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    for (const Goal& goal : kGoals) {
        if (goal.tables != n)
            continue;
        const double cpu = percentOfCore(run.productCpu(), run.wall);
        std::printf("  goals for %d tables: time within %.2f x one table's: %.3f %s; product CPU under %.0f %% of "
                    "one core: %.2f %% %s",
                    n, goal.ratio, run.wall / base, verdict(run.wall / base <= goal.ratio), goal.cpuPercent, cpu,
                    verdict(cpu < goal.cpuPercent));
        if (goal.wakeUpsPerTable > 0) {
            const double wakeUps = static_cast<double>(run.productWakeUps()) / run.wall / n;
            std::printf("; under %.0f wake-ups/s a table: %.1f %s", goal.wakeUpsPerTable, wakeUps,
                        verdict(wakeUps < goal.wakeUpsPerTable));
        }
        if (goal.memoryMiB > 0)
            std::printf("; memory under %.0f MiB: %.1f MiB %s", goal.memoryMiB, static_cast<double>(run.peakKiB) / 1024,
                        verdict(static_cast<double>(run.peakKiB) < goal.memoryMiB * 1024));
        std::printf("\n");
    }
}

} // namespace

int benchTables(const std::vector<int>& counts)
{
    char folderTemplate[] = "/tmp/tabrix-bench-XXXXXX";
    const char* folder = ::mkdtemp(folderTemplate);
    if (folder == nullptr) {
        std::perror("tabrix-bench: temporary folder");
        return 1;
    }
    std::printf("Several tables at once: tabrix-fwupdate update --all, tables served by tabrix-sim at speed 1.\n"
                "The simulated bridges run inside the updater's process (a real table's bridge is the USB host's\n"
                "work): their CPU time and waits are taken apart from the product's, which counts one wake-up per\n"
                "USB transfer, as a real bridge costs it.\n");
    std::printf("  tables     wall   / one    product CPU (core)   bridges CPU   tabrix-sim CPU (core)   product "
                "wake-ups      bridges' waits   peak memory   threads (of them the bus's watches)\n");
    double base = 0;
    int result = 0;
    std::vector<std::pair<int, Run>> runs;
    for (const int n : counts) {
        const Run run = runTables(n, folder);
        if (!run.ok) {
            std::printf("  %6d   the run failed: not every table was updated\n", n);
            result = 1;
            continue;
        }
        if (base == 0)
            base = run.wall;
        std::printf("  %6d  %6.2f s  %6.3f  %6.2f s (%5.2f %%)   %6.2f s      %6.2f s (%5.2f %%)      %6.1f/s a "
                    "table  %8.0f/s       %6.1f MiB   %5d (%d)\n",
                    n, run.wall, run.wall / base, run.productCpu(), percentOfCore(run.productCpu(), run.wall),
                    run.bridgeCpu, run.simCpu, percentOfCore(run.simCpu, run.wall),
                    static_cast<double>(run.productWakeUps()) / run.wall / n,
                    static_cast<double>(run.bridgeWaits) / run.wall, static_cast<double>(run.peakKiB) / 1024,
                    run.peakThreads, n);
        std::fflush(stdout);
        runs.emplace_back(n, run);
    }
    for (const auto& [n, run] : runs)
        printGoals(n, run, base);
    for (const int n : counts)
        for (int i = 0; i < n; ++i)
            ::unlink((std::string(folder) + "/t" + std::to_string(i) + ".sock").c_str());
    ::rmdir(folder);
    return result;
}

int benchIdleStation(int seconds)
{
    // No table, so that nothing works: what is left is the station's own waiting.
    const auto start = std::chrono::steady_clock::now();
    const pid_t station =
        spawn({TABRIX_FWUPDATE_PROGRAM, "watch", "--update", "--timeout", std::to_string(seconds)}, {});
    int status = 0;
    rusage usage{};
    int threads = 0;
    if (station < 0 || !waitFor(station, status, usage, threads) || !WIFEXITED(status)) {
        std::printf("Idle station: tabrix-fwupdate watch --update could not be run\n");
        return 1;
    }
    const double wall = Seconds(std::chrono::steady_clock::now() - start).count();
    const double wakeUps = static_cast<double>(usage.ru_nvcsw) / wall;
    std::printf("Idle station: tabrix-fwupdate watch --update, no table, %.1f s\n", wall);
    std::printf("  wake-ups %.1f/s, CPU %.3f s, %d threads; goal under 5 wake-ups/s: %s\n", wakeUps, cpuSeconds(usage),
                threads, wakeUps < 5 ? "met" : "MISSED");
    return 0;
}
