// A temporary folder per test for history files, and a record with every field filled.
#pragma once

#include "history/UpdateRecord.h"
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

inline Kalder::Tabrix::History::UpdateRecord sampleRecord(const std::string& serial)
{
    Kalder::Tabrix::History::UpdateRecord record;
    record.computer = "bench-3";
    record.user = "tech";
    record.program = "tabrix-fwupdate";
    record.programVersion = "1.0.70.4590";
    record.serial = serial;
    record.devicePath = "sim#vid_7ab1&pid_f1a5#" + serial;
    record.firmwareBefore = "1.05";
    record.imageVersion = "1.07";
    record.imageSize = 40000;
    record.imageSha256 = std::string(64, 'a');
    return record;
}
