// The start options --record FILE and --replay FILE, alike in both programs (tabrix-updater and
// tabrix-fwupdate): a recording of every USB exchange of the run, or a recording served as the only
// table present, checked against what this run sends. Adds the options to a program's parser,
// checks them and starts what they ask for. Owned by the program's main for its whole life; takes
// the recorded table out and gives the machine's buses back when it goes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Kalder::Utilities {
class CommandLineParser;
}

class RecordAndReplay {
public:
    /// The exit status of a run that did not send what the replayed recording shows.
    static constexpr int kReplayDiffers = 8;

    /// Starts a recording into the file for a program that keeps its recording elsewhere (the
    /// window's, which its menu ends); returns why it cannot.
    using StartRecording = std::function<std::optional<std::string>(const std::string& file)>;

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

    /// Starts what the options ask for, the recording under the program's name (or through
    /// startRecording when given). On failure returns why; refuses a recording into the file being
    /// replayed, whichever names lead to it.
    std::optional<std::string> setUp(const std::string& program, const StartRecording& startRecording = {});

    struct Verdict {
        bool passed;
        std::string text;
    };
    /// After the run: whether the replay matched the recording, and the text for the user.
    /// No value when not replaying.
    std::optional<Verdict> verdict() const;
    /// After the run: why the recording is not complete (a write failed, the disk being full,
    /// say); no value when it is, when not recording, or when the program keeps its recording.
    std::optional<std::string> recordingFailure() const;

private:
    struct State;
    std::unique_ptr<State> mState;
};
