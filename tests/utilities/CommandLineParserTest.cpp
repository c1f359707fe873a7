#include "utilities/CommandLineParser.h"

#include <gtest/gtest.h>

namespace {

using Kalder::Utilities::CommandLineParser;
using Given = CommandLineParser::Given;

CommandLineParser makeParser()
{
    CommandLineParser parser;
    parser.addOption({{"unix"}, "serve on a socket", "path"});
    parser.addOption({{"s", "speed"}, "how fast", "factor"});
    parser.addOption({{"q", "quiet"}, "say less", ""});
    return parser;
}

TEST(CommandLineParser, ListsTheOptionsGivenInTheirOrderUnderTheirFirstNames)
{
    CommandLineParser parser = makeParser();
    ASSERT_TRUE(parser.parse(
        {"prog", "--speed", "0", "--unix", "a", "-qs1", "--unix=b", "x", "--quiet", "--speed=0.5", "--", "--unix"}))
        << parser.errorText();
    EXPECT_EQ(
        parser.givenOptions(),
        (std::vector<Given>{{"s", "0"}, {"unix", "a"}, {"q", ""}, {"s", "1"}, {"unix", "b"}, {"q", ""}, {"s", "0.5"}}));
    EXPECT_EQ(parser.value("unix"), "b");
    EXPECT_EQ(parser.value("speed"), "0.5");
    EXPECT_EQ(parser.positionalArguments(), (std::vector<std::string>{"x", "--unix"}));

    // Each parse starts afresh.
    ASSERT_TRUE(parser.parse({"prog", "--unix", "c"}));
    EXPECT_EQ(parser.givenOptions(), (std::vector<Given>{{"unix", "c"}}));
    ASSERT_TRUE(parser.parse({"prog"}));
    EXPECT_TRUE(parser.givenOptions().empty());
}

TEST(CommandLineParser, SaysWhatIsWrongWithTheArguments)
{
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {{"prog", "--unix"}, "Missing value after '--unix'."},
        {{"prog", "-s"}, "Missing value after '-s'."},
        {{"prog", "--quiet=yes"}, "Unexpected value after '--quiet'."},
        {{"prog", "--tcp", "1"}, "Unknown option 'tcp'."},
        {{"prog", "--tcp", "-x"}, "Unknown options: tcp, x."},
    };
    for (const auto& c : cases) {
        CommandLineParser parser = makeParser();
        EXPECT_FALSE(parser.parse(c.arguments)) << c.error;
        EXPECT_EQ(parser.errorText(), c.error);
    }
}

} // namespace
