/*
 * Tests a command-line parser whose options are declared with a list of names, a description and a
 * value name. Options given are recorded in order under their first name, values can be looked up
 * by any name with the last one given winning, and the arguments that are not options are kept
 * separately. parse works on an argument list that includes the program name, returns false and
 * fills errorText on bad input, and starts from nothing on each call. parseOptionsOnly reads
 * argc/argv, returns false when help is asked for, and throws std::invalid_argument for any other
 * problem.
 */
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
    // An empty value name makes q/quiet a flag that takes no value, so "--quiet=yes" is refused.
    parser.addOption({{"q", "quiet"}, "say less", ""});
    return parser;
}

TEST(CommandLineParser, ListsTheOptionsGivenInTheirOrderUnderTheirFirstNames)
{
    CommandLineParser parser = makeParser();
    // "-qs1" bundles flag q with s given the attached value 1, and "--unix=b" gives its value
    // after '='. The stray "x" does not end option parsing, but "--" does, so the "--unix" after
    // it is kept as a plain argument.
    ASSERT_TRUE(parser.parse(
        {"prog", "--speed", "0", "--unix", "a", "-qs1", "--unix=b", "x", "--quiet", "--speed=0.5", "--", "--unix"}))
        << parser.errorText();
    EXPECT_EQ(
        parser.givenOptions(),
        (std::vector<Given>{{"s", "0"}, {"unix", "a"}, {"q", ""}, {"s", "1"}, {"unix", "b"}, {"q", ""}, {"s", "0.5"}}));
    // Either name finds the last value given: "speed" gives "0.5" because "--speed=0.5" came last.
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

TEST(CommandLineParser, ReadsTheCommandLineOfAProgramThatTakesOptionsOnly)
{
    const struct {
        std::vector<const char*> argv;
        const char* outcome; // "options", "help" or the error
    } cases[] = {
        {{"/usr/bin/tool", "--unix", "a", "-q"}, "options"},
        {{"/usr/bin/tool"}, "options"},
        {{"tool", "--unix", "a", "-h"}, "help"},
        {{"tool", "stray", "--help"}, "help"},
        {{"tool", "--unix", "a", "stray"}, "unexpected argument stray"},
        {{"tool", "--", "--unix"}, "unexpected argument --unix"},
        {{"tool", "--tcp", "1"}, "Unknown option 'tcp'."},
    };
    for (const auto& c : cases) {
        CommandLineParser parser = makeParser();
        parser.addOption({{"h", "help"}, "this help", ""});
        std::string outcome;
        try {
            outcome = parser.parseOptionsOnly("tool-name", static_cast<int>(c.argv.size()), c.argv.data()) ? "options"
                                                                                                           : "help";
        } catch (const std::invalid_argument& e) {
            outcome = e.what();
        }
        EXPECT_EQ(outcome, c.outcome) << c.argv.back();
        if (outcome == "help") {
            // rfind(..., 0) == 0 is a starts-with test. The usage line names the program as passed
            // in, not as argv[0].
            EXPECT_EQ(parser.helpText().rfind("Usage: tool-name [options]", 0), 0u) << parser.helpText();
        }
    }
    CommandLineParser parser = makeParser();
    const char* argv[] = {"tool", "--unix", "a", "-q"};
    ASSERT_TRUE(parser.parseOptionsOnly("tool", 4, argv));
    // Both short and long options are listed under their first names.
    EXPECT_EQ(parser.givenOptions(), (std::vector<Given>{{"unix", "a"}, {"q", ""}}));
}

} // namespace
