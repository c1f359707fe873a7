// The history file on Windows: its default place (the user's local application data folder, as
// the shell names it), a history named in the environment outside the ANSI code page, and other
// processes (tabrix-history-writer, beside this program) writing at once or ended mid-attempt.
// A full disk stays the POSIX tests' (Windows has no file size limit per process to stand in).
#include "history/HistoryTestSupport.h"

#include "history/HistoryFile.h"
#include "history/HistoryLog.h"
#include "history/HostPlaces.h"
#include "utilities/WideText.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <string>
#include <vector>

using namespace Kalder::Tabrix::History;
using Kalder::Utilities::narrowToUtf8;
using Kalder::Utilities::widenUtf8;

namespace {

// Sets a variable as wide text (the ANSI _putenv would lose what the code page lacks).
class WideEnvironment {
public:
    WideEnvironment(const wchar_t* name, const std::wstring& value) : mName(name) { set(value); }
    ~WideEnvironment() { _wputenv_s(mName, L""); }
    void set(const std::wstring& value) { _wputenv_s(mName, value.c_str()); }
    WideEnvironment(const WideEnvironment&) = delete;
    WideEnvironment& operator=(const WideEnvironment&) = delete;

private:
    const wchar_t* mName;
};

std::wstring writerProgram()
{
    std::wstring self(MAX_PATH, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return self.substr(0, self.find_last_of(L"\\/") + 1) + L"tabrix-history-writer.exe";
}

// Starts tabrix-history-writer with the arguments; the process handle, or nullptr.
HANDLE startWriter(const std::vector<std::string>& arguments)
{
    std::wstring line = L"\"" + writerProgram() + L"\"";
    for (const std::string& argument : arguments)
        line += L" \"" + widenUtf8(argument) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

DWORD exitCodeOf(HANDLE process)
{
    WaitForSingleObject(process, 120000);
    DWORD code = 259;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code;
}

} // namespace

using HistoryFileTest = HistoryFolder;

TEST_F(HistoryFileTest, AnEndedWriterLeavesItsAttemptUnfinished)
{
    const std::string path = file();
    HANDLE writer = startWriter({path, "kill", "555"});
    ASSERT_NE(writer, nullptr) << GetLastError();
    EXPECT_EQ(exitCodeOf(writer), 9u);
    expectOneUnfinishedAttempt(path, "555");
}

TEST_F(HistoryFileTest, SeveralProcessesWritingAtOnceLoseNothing)
{
    constexpr int kWriters = 4;
    constexpr int kAttempts = 40;
    // In a folder named outside the ANSI code page, as each writer is given it on its command line.
    const std::string path = file("\xd0\xb8\xd1\x81\xd1\x82\xd0\xbe\xd1\x80\xd0\xb8\xd1\x8f.sqlite");
    {
        HistoryFile create(path);
    }
    std::vector<HANDLE> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        writers.push_back(startWriter({path, "write", std::to_string(writer), std::to_string(kAttempts)}));
        ASSERT_NE(writers.back(), nullptr) << GetLastError();
    }
    for (HANDLE writer : writers)
        EXPECT_EQ(exitCodeOf(writer), 0u);
    HistoryFile history(path);
    EXPECT_EQ(history.query({}).size(), std::size_t{kWriters * kAttempts});
    for (int writer = 0; writer < kWriters; ++writer)
        EXPECT_EQ(history.query({std::to_string(writer), "", false, 0}).size(), std::size_t{kAttempts});
    EXPECT_TRUE(history.query({"", "", true, 0}).empty());
}

using HistoryLogTest = HistoryFolder;

TEST_F(HistoryLogTest, TheDefaultFileIsInTheLocalApplicationDataFolder)
{
    PWSTR known = nullptr;
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &known), S_OK);
    const std::string folder = narrowToUtf8(known);
    CoTaskMemFree(known);
    const std::string expected = folder + "\\Tabrix\\history.sqlite";
    EXPECT_EQ(defaultHistoryFile(), expected);
    // The shell's folder, not whatever the environment says.
    WideEnvironment local(L"LOCALAPPDATA", widenUtf8(file("elsewhere")));
    EXPECT_EQ(defaultHistoryFile(), expected);
}

TEST_F(HistoryLogTest, AHistoryNamedInTheEnvironmentKeepsItsName)
{
    // "C:\Users\Jürgen\история\履歴.sqlite", read as the variable's wide text.
    const std::string name = "C:\\Users\\J\xc3\xbcrgen\\\xd0\xb8\xd1\x81\xd1\x82\xd0\xbe\xd1\x80\xd0\xb8\xd1\x8f\\"
                             "\xe5\xb1\xa5\xe6\xad\xb4.sqlite";
    WideEnvironment history(L"TABRIX_HISTORY", widenUtf8(name));
    EXPECT_EQ(HistorySettings::fromEnvironment().filePath(), name);
    // And the file it names is the one written.
    const std::string path = file("J\xc3\xbcrgen.sqlite");
    history.set(widenUtf8(path));
    HistoryLog log(HistorySettings::fromEnvironment());
    UpdateRecord record = sampleRecord("31");
    ASSERT_NE(log.begin(record).get(), 0) << "the start was not written";
    record.outcome = Outcome::Success;
    log.complete(record);
    EXPECT_TRUE(log.problems().empty());
    EXPECT_EQ(HistoryFile(path).query({}).size(), 1u);
}
