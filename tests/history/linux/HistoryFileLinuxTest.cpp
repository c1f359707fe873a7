// The history file against what only POSIX systems offer the test: a writer killed by SIGKILL,
// several forked writers at once, a file size limit standing in for a full disk, and the XDG
// data folder.
#include "history/HistoryTestSupport.h"

#include "history/HistoryFile.h"
#include "history/HistoryLog.h"
#include "history/HostPlaces.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Kalder::Tabrix::History;

namespace {

// Runs the body in a child process and returns its exit status (or 128 + its signal).
template <typename Body>
int inChild(Body body)
{
    const pid_t child = fork();
    if (child == 0) {
        int status = 1;
        try {
            status = body();
        } catch (...) {
            status = 99;
        }
        _exit(status);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

using HistoryFileTest = HistoryFolder;

TEST_F(HistoryFileTest, AKilledWriterLeavesItsAttemptUnfinished)
{
    const std::string path = file();
    const int status = inChild([&] {
        HistoryFile history(path);
        UpdateRecord record = sampleRecord("555");
        history.begin(record);
        history.noteTable(record.id, "555", "none");
        ::kill(::getpid(), SIGKILL);
        return 0;
    });
    EXPECT_EQ(status, 128 + SIGKILL);
    expectOneUnfinishedAttempt(path, "555");
}

TEST_F(HistoryFileTest, SeveralProcessesWritingAtOnceLoseNothing)
{
    constexpr int kWriters = 4;
    constexpr int kAttempts = 60;
    const std::string path = file();
    {
        HistoryFile create(path);
    }
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        const pid_t child = fork();
        if (child == 0) {
            int status = 0;
            try {
                HistoryFile history(path);
                for (int i = 0; i < kAttempts; ++i) {
                    UpdateRecord record = sampleRecord(std::to_string(writer));
                    history.begin(record);
                    history.noteTable(record.id, record.serial, "1.05");
                    record.outcome = Outcome::Success;
                    record.firmwareAfter = "1.07";
                    history.complete(record);
                }
            } catch (const std::exception& e) {
                std::fprintf(stderr, "writer %d: %s\n", writer, e.what());
                status = 1;
            }
            _exit(status);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    HistoryFile history(path);
    const auto records = history.query({});
    EXPECT_EQ(records.size(), std::size_t{kWriters * kAttempts});
    for (int writer = 0; writer < kWriters; ++writer)
        EXPECT_EQ(history.query({std::to_string(writer), "", false, 0}).size(), std::size_t{kAttempts});
    EXPECT_TRUE(history.query({"", "", true, 0}).empty());
}

using HistoryLogTest = HistoryFolder;

TEST_F(HistoryLogTest, AFullDiskReportsTheProblemAndTheUpdateGoesOn)
{
    const std::string path = file();
    {
        HistoryFile create(path);
    }
    // A file size limit below the file's size: every write of the history fails as on a full disk.
    const int status = inChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{0, 0};
        setrlimit(RLIMIT_FSIZE, &limit);
        HistorySettings settings;
        settings.file = path;
        HistoryLog log(settings);
        UpdateRecord record = sampleRecord("1");
        log.begin(record);
        record.outcome = Outcome::Success;
        log.complete(record);
        return log.problems().empty() ? 1 : 0;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(HistoryLogTest, TheDefaultFileIsInTheXdgDataFolder)
{
    TabrixTest::ScopedEnvironment data("XDG_DATA_HOME", mFolder.string());
    EXPECT_EQ(defaultHistoryFile(), mFolder.string() + "/tabrix/history.sqlite");
    // A relative XDG_DATA_HOME is ignored, as the XDG rules say: the home's folder instead.
    data.set("relative/path");
    EXPECT_EQ(defaultHistoryFile(), std::string(std::getenv("HOME")) + "/.local/share/tabrix/history.sqlite");
}
