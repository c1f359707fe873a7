// The start options --record FILE and --replay FILE, alike in both programs (tabrix-updater and
// tabrix-fwupdate): a recording of every USB exchange of the run, or a recording whose tables are
// served in place of the tables present (one replay per recorded table), checked against what this
// run sends. Adds the options to a program's parser,
// checks them and starts what they ask for. Owned by the program's start-up (ProgramStart) for the
// program's whole life; takes the recorded tables out, ends the recording and gives the machine's
// buses back when it goes. The program's one recording (the option's or the window's menu's) is
// kept here: startRecording and stopRecording are its only way in.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace Kalder::Utilities {
class CommandLineParser;
}

namespace Kalder::Tabrix {

class RecordAndReplay {
public:
    RecordAndReplay();
    ~RecordAndReplay();
    RecordAndReplay(const RecordAndReplay&) = delete;
    RecordAndReplay& operator=(const RecordAndReplay&) = delete;

    /// Adds --record and --replay to the parser, in their help order.
    static void addOptions(Kalder::Utilities::CommandLineParser& parser);

    /// Reads the options from a parser that has parsed the command line. Returns the bad command
    /// line's text: an empty file name, or --replay with simulated tables (--simulate, --sim-connect).
    std::optional<std::string> configure(const Kalder::Utilities::CommandLineParser& parser);
    const std::string& recordFile() const;
    const std::string& replayFile() const;

    /// Starts what the options ask for, the recording under the program's name. On failure returns
    /// why; refuses a recording into the file being replayed, whichever names lead to it.
    std::optional<std::string> setUp(const std::string& program);

    struct Verdict {
        bool passed;
        std::string text;
    };
    /// After the run: whether the replay matched the recording, and the text for the user.
    /// No value when not replaying.
    std::optional<Verdict> verdict() const;
    /// After the run: why the recording under way is not complete (a write failed, the disk being
    /// full, say); no value when it is, or when no recording is under way.
    std::optional<std::string> recordingFailure() const;

    /// The program's one recording: starts recording every USB exchange into the file under the
    /// program's name, ending a recording under way first. Returns why it cannot. Any thread, but
    /// one at a time (the window's menu, or the start-up).
    static std::optional<std::string> startRecording(const std::string& file, const std::string& program);
    /// Ends the recording; tables open now are recorded until they close.
    static void stopRecording();
    static bool recording();
    /// The file of the recording under way, or of the last one; empty before the first.
    static std::string recordingFile();

private:
    struct State;
    std::unique_ptr<State> mState;
};

} // namespace Kalder::Tabrix
