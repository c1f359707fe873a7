// Every input kept for a fuzz target -- its seed corpus and the regressions (inputs that once
// crashed it or showed a fault) -- runs through the target's body with the ordinary build. A
// folder without any input fails: a replay that runs nothing would pass for ever.
#include "FuzzTargets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Target {
    const char* name;
    void (*body)(const std::uint8_t*, std::size_t);
};

void PrintTo(const Target& t, std::ostream* out)
{
    *out << t.name;
}

class FuzzReplay : public ::testing::TestWithParam<Target> {
protected:
    /// Runs every file of the folder through the target; returns how many there were.
    static int replay(const fs::path& folder, void (*body)(const std::uint8_t*, std::size_t))
    {
        int inputs = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (!entry.is_regular_file() || entry.path().filename() == ".gitkeep")
                continue;
            std::ifstream file(entry.path(), std::ios::binary);
            const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            SCOPED_TRACE(entry.path().string());
            body(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ++inputs;
        }
        return inputs;
    }
};

TEST_P(FuzzReplay, SeedsRunCleanly)
{
    const fs::path folder = fs::path("corpus") / GetParam().name;
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_GT(replay(folder, GetParam().body), 0) << "no seed in " << folder;
}

TEST_P(FuzzReplay, RegressionsRunCleanly)
{
    const fs::path folder = fs::path("regressions") / GetParam().name;
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_GT(replay(folder, GetParam().body), 0) << "no regression input in " << folder;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay,
                         ::testing::Values(Target{"firmware_parser", TabrixFuzz::firmwareParser},
                                           Target{"answer_reader", TabrixFuzz::answerReader},
                                           Target{"serial_status", TabrixFuzz::serialStatusPackets},
                                           Target{"property_text", TabrixFuzz::propertyText}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
