/*
 * Tests FirmwareFile::read and failureText against real files in a fresh temporary folder. Files
 * up to kMaxSize come back whole. Larger ones and an endless device throw with code 0x5003085 and
 * the cap in the message. Missing or unreadable paths return nothing and leave the system's reason
 * in whyNot. failureText turns that reason into the user text, telling a path that does not exist
 * from one that exists but cannot be read.
 */
#include "firmware/FirmwareFile.h"
#include "utilities/TabrixException.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

using Kalder::DeviceDriver::Tabrix::TabrixException;
using Kalder::DeviceDriver::Tabrix::Firmware::FirmwareFile;

namespace {

// A scratch folder of its own per test, removed afterwards.
class FirmwareFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The steady clock count makes the folder name differ between tests run one after another.
        mFolder = std::filesystem::temp_directory_path()
                  / ("tabrix-fwfile-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(mFolder);
    }
    void TearDown() override { std::filesystem::remove_all(mFolder); }

    std::filesystem::path file(const std::string& name, std::uintmax_t size)
    {
        const auto path = mFolder / name;
        // Writes up to 16 ':' characters, then resize_file pads the file with zero bytes to the
        // wanted size; for size 0 nothing is written.
        std::ofstream(path, std::ios::binary) << std::string(std::min<std::uintmax_t>(size, 16), ':');
        std::filesystem::resize_file(path, size);
        return path;
    }

    std::filesystem::path mFolder;
};

TEST_F(FirmwareFileTest, ReadsAFileUpToTheCapWhole)
{
    // 0, 16 and exactly kMaxSize bytes all lie within the cap and must come back with every byte.
    for (const std::uintmax_t size : {std::uintmax_t{0}, std::uintmax_t{16}, FirmwareFile::kMaxSize}) {
        std::string whyNot;
        const auto bytes = FirmwareFile::read(file("fw.txf", size), whyNot);
        ASSERT_TRUE(bytes) << whyNot;
        EXPECT_EQ(bytes->size(), size);
    }
}

// Before the cap a 300 MB file was read whole before its format error: seconds and gigabytes.
TEST_F(FirmwareFileTest, RefusesAFileOverTheCapBeforeReadingIt)
{
    // One byte over the cap and 300 million bytes must both be refused, with the file's size named
    // in the message.
    for (const std::uintmax_t size : {FirmwareFile::kMaxSize + 1, std::uintmax_t{300} * 1000 * 1000}) {
        std::string whyNot;
        const auto path = file("big.txf", size); // sparse: costs no disk
        try {
            FirmwareFile::read(path, whyNot);
            FAIL() << "no exception for " << size;
        } catch (const TabrixException& e) {
            EXPECT_EQ(e.code(), 0x5003085);
            EXPECT_EQ(std::string(e.what()), "Table firmware file too large: " + std::to_string(size)
                                                 + " bytes, a firmware file holds at most 1048576");
        }
    }
}

TEST_F(FirmwareFileTest, EndlessDeviceIsReadNoFurtherThanTheCap)
{
    // The expected message gives no byte count, only "more than" the cap, so this refusal comes
    // from reading past the cap rather than from a size known in advance.
    if (!std::filesystem::exists("/dev/zero"))
        GTEST_SKIP() << "no /dev/zero";
    std::string whyNot;
    try {
        FirmwareFile::read("/dev/zero", whyNot);
        FAIL() << "no exception";
    } catch (const TabrixException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Table firmware file too large: more than 1048576 bytes, a firmware file holds at most 1048576");
    }
}

TEST_F(FirmwareFileTest, MissingFileOrFolderGivesNothingWithTheReason)
{
    std::string whyNot;
    EXPECT_FALSE(FirmwareFile::read(mFolder / "missing.txf", whyNot));
    // whyNot holds the system's error text for the path; a second failing read overwrites it.
    EXPECT_EQ(whyNot, "No such file or directory");
    EXPECT_FALSE(FirmwareFile::read(mFolder, whyNot));
    EXPECT_EQ(whyNot, "Is a directory");
}

// A file that is not there is "not found"; one that is there and cannot be read says so beside it.
TEST_F(FirmwareFileTest, FailureTextTellsAMissingFileFromAnUnreadableOne)
{
    namespace fs = std::filesystem;
    struct Case {
        fs::path path;
        const char* text;
    };
    // A path inside a missing folder also counts as not found. An existing directory is reported
    // as there but unreadable, with the reason appended.
    std::vector<Case> cases = {
        {mFolder / "missing.txf", "Firmware file not found."},
        {mFolder / "no-folder" / "fw.txf", "Firmware file not found."},
        {mFolder, "Firmware file not found. The file is there but cannot be read: Is a directory."},
    };
#ifndef _WIN32
    // Symbolic links: Windows makes them only with a privilege (and Wine not at all).
    fs::create_symlink(mFolder / "gone.txf", mFolder / "dangling.txf");
    // Two links pointing at each other: the path exists as a link, but resolving it fails with a
    // loop error, so it counts as there but unreadable.
    fs::create_symlink(mFolder / "loop-b.txf", mFolder / "loop-a.txf");
    fs::create_symlink(mFolder / "loop-a.txf", mFolder / "loop-b.txf");
    // A link to a file that does not exist counts as not found, like a missing file.
    cases.push_back({mFolder / "dangling.txf", "Firmware file not found."});
    cases.push_back({mFolder / "loop-a.txf",
                     "Firmware file not found. The file is there but cannot be read: Too many levels of symbolic "
                     "links."});
#endif
    for (const auto& c : cases) {
        std::string whyNot;
        EXPECT_FALSE(FirmwareFile::read(c.path, whyNot)) << c.path;
        // failureText is given the reason that the read just left in whyNot for the same path.
        EXPECT_EQ(FirmwareFile::failureText(c.path, whyNot), c.text) << c.path;
    }
}

} // namespace
