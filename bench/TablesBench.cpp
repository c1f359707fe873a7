#include "TablesBench.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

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
    double updaterCpu = 0; ///< seconds of CPU of the updater's process
    double simCpu = 0;     ///< seconds of CPU of tabrix-sim serving the tables
    long wakeUps = 0;      ///< the updater's voluntary context switches: its threads' waits that ended
};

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
    const auto start = std::chrono::steady_clock::now();
    const pid_t updater = spawn({TABRIX_FWUPDATE_PROGRAM, "update", "--all"}, {"TABRIX_SIM=" + tables});
    int status = 0;
    rusage usage{};
    if (updater > 0 && ::wait4(updater, &status, 0, &usage) == updater) {
        run.wall = Seconds(std::chrono::steady_clock::now() - start).count();
        run.updaterCpu = cpuSeconds(usage);
        run.wakeUps = usage.ru_nvcsw;
        run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    ::kill(server, SIGTERM);
    rusage serverUsage{};
    ::wait4(server, &status, 0, &serverUsage);
    run.simCpu = cpuSeconds(serverUsage);
    return run;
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
    std::printf("Several tables at once: tabrix-fwupdate update --all, tables served by tabrix-sim at speed 1\n");
    std::printf("  tables   wall time   / one table   updater CPU (%% of one core)   tabrix-sim CPU        updater "
                "wake-ups\n");
    double base = 0;
    int result = 0;
    for (const int n : counts) {
        const Run run = runTables(n, folder);
        if (!run.ok) {
            std::printf("  %6d   the run failed: not every table was updated\n", n);
            result = 1;
            continue;
        }
        if (base == 0)
            base = run.wall;
        std::printf("  %6d   %7.2f s   %9.3f     %6.2f s (%5.2f %%)              %6.2f s (%5.2f %%)   %7.0f/s\n", n,
                    run.wall, run.wall / base, run.updaterCpu, run.updaterCpu / run.wall * 100, run.simCpu,
                    run.simCpu / run.wall * 100, static_cast<double>(run.wakeUps) / run.wall);
        std::fflush(stdout);
    }
    for (const int n : counts)
        for (int i = 0; i < n; ++i)
            ::unlink((std::string(folder) + "/t" + std::to_string(i) + ".sock").c_str());
    ::rmdir(folder);
    return result;
}
