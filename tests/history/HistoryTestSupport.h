// A temporary folder per test for history files, a record with every field filled, and the check
// of an attempt cut short.
#pragma once

#include "history/HistoryFile.h"
#include "history/SampleRecord.h"
#include "utilities/WideText.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

/// A path as UTF-8 text, on Windows too (where string() would take the ANSI code page).
inline std::string utf8Name(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

class HistoryFolder : public testing::Test {
protected:
    void SetUp() override
    {
        mFolder = std::filesystem::temp_directory_path()
                  / ("tabrix-history-" + std::to_string(::getpid()) + "-"
                     + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(mFolder);
        std::filesystem::create_directories(mFolder);
    }
    void TearDown() override { std::filesystem::remove_all(mFolder); }

    /// A file in the folder, its name and the result in UTF-8 (the program's paths).
    std::string file(const std::string& name = "history.sqlite") const
    {
        return utf8Name(mFolder / Kalder::Utilities::pathFromUtf8(name));
    }

    std::filesystem::path mFolder;
};

/// The history at PATH holds one attempt, of SERIAL, cut short after its table was read (as
/// "none"): unfinished, without an end, and found among the failed ones.
inline void expectOneUnfinishedAttempt(const std::string& path, const std::string& serial)
{
    using namespace Kalder::Tabrix::History;
    HistoryFile history(path);
    const auto records = history.query({});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].outcome, Outcome::Unfinished);
    EXPECT_EQ(records[0].serial, serial);
    EXPECT_EQ(records[0].firmwareBefore, "none");
    EXPECT_TRUE(records[0].endedAt.empty());
    EXPECT_EQ(history.query({"", "", true, 0}).size(), 1u);
}
