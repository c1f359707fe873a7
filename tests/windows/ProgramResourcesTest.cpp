// What Windows reads from each program file before running it: the version resource (Explorer's
// details, the setup's uninstall entry), the application manifest and the window's icon; and the
// console's output code page, which the command-line updater borrows and gives back.
#include "updater/core/ProgramVersion.h"
#include "utilities/ConsoleOutputCodePage.h"
#include "utilities/WideText.h"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Kalder::Tabrix;

// One built program to inspect; hasIcon says whether its resources must carry an icon group.
struct Program {
    std::string path;
    bool hasIcon;
};

// Splits the '|'-separated list of built programs, which comes from a macro defined outside this
// file; an empty macro yields an empty list.
std::vector<Program> programs()
{
    std::vector<Program> list;
    std::istringstream paths(TABRIX_WINDOWS_PROGRAMS);
    std::string path;
    while (std::getline(paths, path, '|')) {
        // Only the program whose file stem is tabrix-updater is expected to carry an icon.
        const bool window = std::filesystem::path(path).stem() == "tabrix-updater";
        list.push_back({path, window});
    }
    return list;
}

std::wstring wide(const std::string& text)
{
    return Kalder::Utilities::widenUtf8(text);
}

// Reads one entry of the string table that the query path names; a missing or empty entry gives
// "(none)", so a failed comparison shows that text.
std::string versionString(const std::vector<char>& block, const wchar_t* name)
{
    void* value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || length == 0)
        return "(none)";
    // The pointer refers into block, which is still alive here; the text is converted from UTF-16
    // to UTF-8 for comparison.
    return Kalder::Utilities::narrowToUtf8(static_cast<const wchar_t*>(value));
}

TEST(ProgramResources, EveryProgramCarriesTheVersionItPrints)
{
    const auto list = programs();
    ASSERT_FALSE(list.empty());
    const DWORD expectedHigh = DWORD(ProgramVersion::kMajor) << 16 | DWORD(ProgramVersion::kMinor);
    const DWORD expectedLow = DWORD(ProgramVersion::kRelease) << 16 | DWORD(ProgramVersion::kBuild);
    for (const auto& program : list) {
        SCOPED_TRACE(program.path);
        DWORD ignored = 0;
        // Gives the size of the version block, or zero when the file has none; the second output
        // is not needed.
        const DWORD size = GetFileVersionInfoSizeW(wide(program.path).c_str(), &ignored);
        ASSERT_GT(size, 0u) << "no version resource, error " << GetLastError();
        std::vector<char> block(size);
        ASSERT_TRUE(GetFileVersionInfoW(wide(program.path).c_str(), 0, size, block.data()));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        // The root query "\" yields the fixed-size VS_FIXEDFILEINFO part of the block.
        ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
        // Windows defines this signature for every fixed file info structure.
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        EXPECT_EQ(fixed->dwFileVersionMS, expectedHigh);
        EXPECT_EQ(fixed->dwFileVersionLS, expectedLow);
        EXPECT_EQ(fixed->dwProductVersionMS, expectedHigh);
        EXPECT_EQ(fixed->dwProductVersionLS, expectedLow);
        EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));
        EXPECT_EQ(versionString(block, L"FileVersion"), ProgramVersion::kText);
        EXPECT_EQ(versionString(block, L"ProductVersion"), ProgramVersion::kText);
        EXPECT_EQ(versionString(block, L"ProductName"), "Tabrix Firmware Updater");
        // OriginalFilename must match the name the file was built under.
        EXPECT_EQ(versionString(block, L"OriginalFilename"), std::filesystem::path(program.path).filename().string());
        EXPECT_NE(versionString(block, L"FileDescription"), "(none)");
        EXPECT_NE(versionString(block, L"CompanyName"), "(none)");
    }
}

TEST(ProgramResources, EveryProgramCarriesItsManifestAndTheWindowItsIcon)
{
    for (const auto& program : programs()) {
        SCOPED_TRACE(program.path);
        // Loading as a data file and image resource maps the resources without running any of the
        // program's code.
        HMODULE module = LoadLibraryExW(wide(program.path).c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module, nullptr) << "error " << GetLastError();
        // An executable's application manifest is stored under resource ID 1.
        HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
        ASSERT_NE(found, nullptr) << "no manifest";
        const DWORD size = SizeofResource(module, found);
        const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
        ASSERT_NE(bytes, nullptr);
        // Resource data is not null-terminated, so the length comes from SizeofResource.
        const std::string manifest(bytes, size);
        // Each fragment is searched as plain text, so quoting and element text must match exactly.
        for (const std::string& needed :
             {std::string("level=\"asInvoker\""), std::string(">UTF-8</activeCodePage>"),
              std::string(">true</longPathAware>"), std::string(">PerMonitorV2</dpiAwareness>"),
              std::string("version=\"") + ProgramVersion::kText + "\""}) {
            EXPECT_NE(manifest.find(needed), std::string::npos) << "the manifest lacks " << needed;
        }
        const bool icon = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)) != nullptr; // RT_GROUP_ICON
        // Checked both ways: the window program must have the icon, and the others must not.
        EXPECT_EQ(icon, program.hasIcon);
        FreeLibrary(module);
    }
}

TEST(ConsoleOutputCodePageTest, UnicodeWhileTheProgramRunsAndTheConsolesOwnPageAfterIt)
{
    // Without a console the output code page reads as 0; AllocConsole tries to get one.
    if (GetConsoleOutputCP() == 0)
        AllocConsole();
    if (GetConsoleOutputCP() == 0) {
        // The test command runs this case again on a terminal of its own, where it must not skip.
        if (std::getenv("TABRIX_TEST_ON_TERMINAL") != nullptr)
            FAIL() << "no console on the terminal this case was given";
        GTEST_SKIP() << "no console to be had here (run on a terminal, as windows.ConsoleCodePage does)";
    }
    // Starts from a page other than UTF-8, so that restoring it can be told apart from leaving
    // UTF-8 in place.
    ASSERT_TRUE(SetConsoleOutputCP(850));
    {
        // While this guard lives the page is UTF-8, and destroying it must bring back the earlier
        // page.
        const Kalder::Utilities::ConsoleOutputCodePage utf8;
        EXPECT_EQ(GetConsoleOutputCP(), UINT(CP_UTF8));
    }
    EXPECT_EQ(GetConsoleOutputCP(), 850u);
    // A console that was in UTF-8 already stays so.
    ASSERT_TRUE(SetConsoleOutputCP(CP_UTF8));
    {
        // A guard started on UTF-8 must leave UTF-8 behind, not some fixed page.
        const Kalder::Utilities::ConsoleOutputCodePage utf8;
    }
    EXPECT_EQ(GetConsoleOutputCP(), UINT(CP_UTF8));
}

} // namespace
