// The programs' shared start-up: the start options added in one help order, read in one order
// (a --replay beside simulated tables refused before the tables' own options are read), and started
// alike: the tables plugged first, then the replay and the recording, which has one owner whether
// --record or the window's menu started it.
#include "updater/core/ProgramStart.h"
#include "support/ScriptedUsbDevice.h"
#include "usb/USBDeviceFactory.h"
#include "utilities/CommandLineParser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace Kalder::Tabrix;

using Kalder::Utilities::CommandLineParser;

namespace {

// Simulated tables that note what the start-up asks of them.
class NotedTables final : public ProgramStart::SimulatedTables {
public:
    void addTableOptions(CommandLineParser& parser) const override
    {
        // These options are found in the help text; the test of help order checks that --simulate
        // comes before --record.
        parser.addOption({{"simulate"}, "Plug in a simulated table.", ""});
        parser.addOption({{"sim-connect"}, "Use a served table.", "ENDPOINT"});
    }
    std::optional<ProgramStart::Problem> configure(const CommandLineParser&) override
    {
        // Each call is noted, so the tests can check the order of calls and that no call was made
        // at all.
        calls.push_back("configure");
        // Returns no problem unless a test has set one.
        return configureProblem;
    }
    std::optional<ProgramStart::Problem> plug() override
    {
        // Whether the recording was under way when the tables went in.
        calls.push_back(RecordAndReplay::recording() ? "plug while recording" : "plug");
        return plugProblem;
    }

    // The start-up's calls in the order they came, for example "configure" then "plug".
    std::vector<std::string> calls;
    std::optional<ProgramStart::Problem> configureProblem;
    std::optional<ProgramStart::Problem> plugProblem;
};

class ProgramStartTest : public testing::Test {
protected:
    void TearDown() override
    {
        // The recording is stopped before the files are removed, so a test that fails while
        // recording leaves none running into the next test.
        RecordAndReplay::stopRecording();
        std::filesystem::remove(mFile);
        std::filesystem::remove(mOtherFile);
    }

    // Adds the options, parses the arguments and reads them.
    std::optional<ProgramStart::Problem> configure(ProgramStart& start, std::vector<std::string> arguments)
    {
        // The parser reads the first argument as the program's name, as argv[0] is.
        arguments.insert(arguments.begin(), "program");
        start.addOptions(mParser);
        EXPECT_TRUE(mParser.parse(arguments)) << mParser.errorText();
        return start.configure(mParser);
    }

    std::string file(const char* name) const
    {
        // The test's name goes into the file name, so each test writes its own files.
        return (std::filesystem::temp_directory_path()
                / (std::string("tabrix-start-") + name + "-"
                   + testing::UnitTest::GetInstance()->current_test_info()->name() + ".jsonl"))
            .string();
    }

    CommandLineParser mParser;
    NotedTables mTables;
    const std::string mFile = file("record");
    const std::string mOtherFile = file("menu");
};

} // namespace

TEST_F(ProgramStartTest, TablesOptionsComeBeforeRecordAndReplayInTheHelp)
{
    ProgramStart start("program", &mTables);
    start.addOptions(mParser);
    const std::string help = mParser.helpText();
    const auto simulate = help.find("--simulate");
    const auto record = help.find("--record");
    const auto replay = help.find("--replay");
    ASSERT_NE(simulate, std::string::npos) << help;
    ASSERT_NE(record, std::string::npos) << help;
    ASSERT_NE(replay, std::string::npos) << help;
    EXPECT_LT(simulate, record);
    EXPECT_LT(record, replay);
    // The help text also describes the exit status 8.
    EXPECT_NE(help.find("exit status 8 when it does not"), std::string::npos) << help;
}

TEST_F(ProgramStartTest, BadRecordAndReplayOptionsAreABadCommandLineBeforeTheTablesAreRead)
{
    const struct {
        std::vector<std::string> arguments;
        std::string text;
    } cases[] = {
        {{"--record", ""}, "--record needs a file name; it was given an empty one"},
        {{"--replay", ""}, "--replay needs a file name; it was given an empty one"},
        {{"--simulate", "--replay", "x.jsonl"},
         "--replay takes the place of the tables present: it goes with neither --simulate nor --sim-connect"},
        {{"--sim-connect", "tcp:1", "--replay", "x.jsonl"},
         "--replay takes the place of the tables present: it goes with neither --simulate nor --sim-connect"},
    };
    // Each case builds its own parser, tables and start-up, so no options or calls carry over from
    // one case to the next.
    for (const auto& c : cases) {
        CommandLineParser parser;
        NotedTables tables;
        ProgramStart start("program", &tables);
        start.addOptions(parser);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), "program");
        // The parser accepts these arguments; they are refused only by configure, which checks the
        // values and the combination.
        ASSERT_TRUE(parser.parse(arguments)) << parser.errorText();
        const auto problem = start.configure(parser);
        ASSERT_TRUE(problem) << c.text;
        // An empty caption marks the problem as a bad command line rather than one with a caption
        // of its own.
        EXPECT_EQ(problem->caption, "");
        EXPECT_EQ(problem->text, c.text);
        // No calls were noted, so the tables' configure was never reached.
        EXPECT_TRUE(tables.calls.empty()) << c.text;
    }
}

TEST_F(ProgramStartTest, TablesProblemsPassUnchangedAndAStartThatFailsRecordsNothing)
{
    ProgramStart start("program", &mTables);
    // All three fields of the tables' problem must come out unchanged.
    mTables.configureProblem = ProgramStart::Problem{"Bad simulated table", "--sim-tables takes a number", "0"};
    auto problem = configure(start, {"--simulate", "--record", mFile});
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->caption, "Bad simulated table");
    EXPECT_EQ(problem->text, "--sim-tables takes a number");
    EXPECT_EQ(problem->detail, "0");

    mTables.plugProblem = ProgramStart::Problem{"Simulated table not available", "taken", {}};
    // start is called even though configure reported a problem; plug now fails.
    problem = start.start();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->caption, "Simulated table not available");
    // The failed plug comes before the recording, so no recording is running and no file exists.
    EXPECT_FALSE(RecordAndReplay::recording());
    EXPECT_FALSE(std::filesystem::exists(mFile));
}

TEST_F(ProgramStartTest, RecordingThatCannotBeWrittenIsReportedWithItsCaption)
{
    ProgramStart start("program", &mTables);
    // configure accepts the file name; the folder's absence shows only when start tries to write.
    ASSERT_FALSE(configure(start, {"--record", "/nonexistent-folder/x.jsonl"}));
    const auto problem = start.start();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->caption, std::string(ProgramStart::kRecordingCaption));
    EXPECT_EQ(problem->text, "Cannot write the recording /nonexistent-folder/x.jsonl");
    EXPECT_FALSE(RecordAndReplay::recording());
}

TEST_F(ProgramStartTest, RecordOptionAndTheMenuShareTheProgramsOneRecording)
{
    {
        ProgramStart start("tabrix-updater", &mTables);
        ASSERT_FALSE(configure(start, {"--simulate", "--record", mFile}));
        ASSERT_FALSE(start.start());
        // Only configure and plug were called, and plug was called while no recording was under
        // way, so the tables went in before the recording started.
        EXPECT_EQ(mTables.calls, (std::vector<std::string>{"configure", "plug"}));
        // The window's menu sees the option's recording as its own...
        EXPECT_TRUE(RecordAndReplay::recording());
        EXPECT_EQ(RecordAndReplay::recordingFile(), mFile);
        // ...and a recording it starts takes its place.
        ASSERT_FALSE(RecordAndReplay::startRecording(mOtherFile, "tabrix-updater"));
        EXPECT_EQ(RecordAndReplay::recordingFile(), mOtherFile);
        EXPECT_FALSE(start.session().recordingFailure());
    }
    // The program's end ends whichever recording is under way.
    EXPECT_FALSE(RecordAndReplay::recording());
    // recordingFile still names the last file recorded to after the recording has ended.
    EXPECT_EQ(RecordAndReplay::recordingFile(), mOtherFile);
}

#ifndef _WIN32
// Whoever started the recording, a write that fails (the disk full) is the start-up's to report.
TEST_F(ProgramStartTest, RecordingCutOffIsReportedForTheRecordingUnderWay)
{
    auto scripted = std::make_shared<TabrixTest::ScriptedUsbDevice>();
    // The scripted device expects one open and then one close, which are the exchanges to be
    // recorded.
    scripted->expectOpen().expectClose();
    const TabrixTest::ScopedDeviceScheme scheme("fake", scripted);
    // With no simulated tables, the device here comes from the "fake" scheme.
    ProgramStart start("tabrix-updater", nullptr);
    ASSERT_FALSE(configure(start, {}));
    ASSERT_FALSE(start.start());
    // The window's menu starts it.
    ASSERT_FALSE(RecordAndReplay::startRecording("/dev/full", "tabrix-updater"));
    // Nothing has been written yet, so no failure has been reported.
    EXPECT_FALSE(start.session().recordingFailure());
    const auto device = Kalder::DeviceDriver::Tabrix::USB::USBDeviceFactory::create("fake#vid_7ab1&pid_f1a5#x");
    device->open();
    device->close();
    EXPECT_TRUE(scripted->done());
    const auto failure = start.session().recordingFailure();
    ASSERT_TRUE(failure);
    // Only the first 32 characters are compared, which cover the file name and the count of 0 that
    // the message begins with.
    EXPECT_EQ(failure->substr(0, 32), "Writing /dev/full failed after 0");
}
#endif
