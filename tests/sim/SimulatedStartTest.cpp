// The simulator's start options as the programs read them: the speed factor (one reader for the
// options, TABRIX_SIM and tabrix-sim) and --sim-connect's endpoint.
#include "sim/programs/SimulatedStart.h"
#include "sim/bridge/SimBus.h"
#include "sim/bridge/TableLink.h"
#include "sim/table/SimTiming.h"
#include "support/ScopedEnvironment.h"
#include "utilities/CommandLineParser.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace Sim = Kalder::DeviceDriver::Tabrix::Sim;
using Kalder::Utilities::CommandLineParser;
using TabrixTest::ScopedEnvironment;

struct SpeedCase {
    const char* name;
    std::string text;
    std::optional<double> speed;
};

void PrintTo(const SpeedCase& c, std::ostream* out)
{
    *out << c.name;
}

class SpeedFactor : public testing::TestWithParam<SpeedCase> {};

TEST_P(SpeedFactor, IsReadOrRefused)
{
    EXPECT_EQ(Sim::SimTiming::parseSpeed(GetParam().text), GetParam().speed);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SpeedFactor,
    testing::Values(SpeedCase{"Zero", "0", 0.0}, SpeedCase{"One", "1", 1.0}, SpeedCase{"Fraction", "0.2", 0.2},
                    SpeedCase{"LeadingPoint", ".5", 0.5}, SpeedCase{"TrailingPoint", "1.", 1.0},
                    SpeedCase{"OneWithZeros", "1.000", 1.0}, SpeedCase{"Empty", "", std::nullopt},
                    SpeedCase{"OnlyAPoint", ".", std::nullopt}, SpeedCase{"NotANumber", "nan", std::nullopt},
                    SpeedCase{"Infinity", "inf", std::nullopt}, SpeedCase{"Huge", "1e308", std::nullopt},
                    SpeedCase{"ManyDigits", std::string(400, '9'), std::nullopt},
                    SpeedCase{"AboveOne", "1.5", std::nullopt}, SpeedCase{"Negative", "-0.5", std::nullopt},
                    SpeedCase{"Plus", "+0.5", std::nullopt}, SpeedCase{"DecimalComma", "0,2", std::nullopt},
                    SpeedCase{"TwoPoints", "0.2.1", std::nullopt}, SpeedCase{"Blank", " 0.2", std::nullopt},
                    SpeedCase{"Hexadecimal", "0x1", std::nullopt}),
    [](const testing::TestParamInfo<SpeedCase>& info) { return info.param.name; });

// TABRIX_SIM reads its speed through the same reader.
TEST(SimulatedStart, EnvironmentRefusesSpeedsTheOptionRefuses)
{
    for (const char* bad :
         {"x=local,speed=nan", "x=local,speed=inf", "x=local,speed=1e308", "x=local,speed=-1", "x=local,speed=2"}) {
        const ScopedEnvironment tables("TABRIX_SIM", bad);
        EXPECT_THROW(Sim::SimBus::instance().plugFromEnvironment(), std::invalid_argument) << bad;
    }
}

std::optional<Sim::SimulatedStart::Problem> configure(const std::vector<std::string>& arguments)
{
    CommandLineParser parser;
    Sim::SimulatedStart::addOptions(parser);
    std::vector<std::string> line{"program"};
    line.insert(line.end(), arguments.begin(), arguments.end());
    EXPECT_TRUE(parser.parse(line)) << parser.errorText();
    Sim::SimulatedStart start;
    return start.configure(parser);
}

#if !defined(_WIN32)
// A program whose locale writes numbers with a decimal comma (the window takes the user's locale)
// still reads --sim-speed 0.2 as written on its command line.
TEST(SimulatedStart, SpeedIsReadAlikeUnderAGermanLocale)
{
    // The locale is built into a folder of the test's own, so that the machine need not have it.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tabrix-locale-test";
    std::filesystem::create_directories(folder);
    const std::string build = "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (!std::filesystem::exists(folder / "de_DE.UTF-8") && std::system(build.c_str()) != 0)
        GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here";
    const ScopedEnvironment path("LOCPATH", folder.string());
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    EXPECT_NE(std::strtod("0.2", nullptr), 0.2) << "the locale reads a decimal comma";
    const auto problem = configure({"--simulate", "--sim-speed", "0.2"});
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_FALSE(problem) << problem->text;
}
#endif

// --sim-connect is checked when the program starts: a malformed endpoint is a bad command line
// (empty caption), never a table listed as unavailable; loopback names and addresses pass, and
// Unix sockets where the system has them.
TEST(SimulatedStart, ConnectEndpointIsCheckedAtStart)
{
    std::vector<const char*> malformed{"foo",       "tcp:",      "tcp:host:5760", "tcp:10.0.0.1:5760", "tcp:[::2]:5760",
                                       "tcp:5760x", "tcp:70000", "unix:",         "udp:5760"};
    std::vector<const char*> accepted{"tcp:5760", "tcp:127.0.0.1:5760", "tcp:localhost:5760", "tcp:[::1]:5760",
                                      "tcp:127.1.2.3:5760"};
#ifdef _WIN32
    malformed.push_back("unix:/tmp/tabrix.sock");
#else
    accepted.push_back("unix:/tmp/tabrix.sock");
#endif
    for (const char* bad : malformed) {
        const auto problem = configure({"--sim-connect", bad});
        ASSERT_TRUE(problem) << bad;
        EXPECT_TRUE(problem->caption.empty()) << bad;
        EXPECT_EQ(problem->text.rfind("--sim-connect: ", 0), 0u) << problem->text;
    }
    for (const char* good : accepted) {
        const auto problem = configure({"--sim-connect", good});
        EXPECT_FALSE(problem) << good << ": " << problem->text;
    }
}

} // namespace
