// --record FILE and --replay FILE of tabrix-fwupdate: a recording of every USB exchange of the run,
// or a recording served as the only table present, checked against what this run sends.
#pragma once

#include <memory>
#include <optional>
#include <string>

class RecordAndReplay {
public:
    RecordAndReplay();
    ~RecordAndReplay();
    RecordAndReplay(const RecordAndReplay&) = delete;
    RecordAndReplay& operator=(const RecordAndReplay&) = delete;

    /// Starts what the options ask for (either may be empty). On failure returns why.
    std::optional<std::string> setUp(const std::string& recordFile, const std::string& replayFile);

    struct Verdict {
        bool passed;
        std::string text;
    };
    /// After the command: whether the replay matched the recording, and the text for the user.
    /// No value when not replaying.
    std::optional<Verdict> verdict() const;
    /// After the command: why the recording is not complete (a write failed, the disk being full,
    /// say); no value when it is, or when not recording.
    std::optional<std::string> recordingFailure() const;

private:
    struct State;
    std::unique_ptr<State> mState;
};
