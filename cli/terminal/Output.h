// Where tabrix-fwupdate's results go: readable lines, or one JSON object per line with --json.
// Errors go to stderr as "caption: text" with the detail below, or to stdout as JSON objects; with
// --json stdout holds JSON lines only, so questions and other text go to stderr.
// A write that fails (a closed pipe, a full disk, a terminal that hung up) never ends the program:
// the first failure is remembered and reported once the command has finished (finish()).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>
#include <mutex>
#include <string>

namespace Kalder::Tabrix::Cli {

class Output {
public:
    explicit Output(bool json) : mJson(json) {}

    bool json() const { return mJson; }
    /// A readable line on stdout (nothing with --json).
    void line(const std::string& text) const;
    /// Text on stdout as it is, without a line break: the progress bar (nothing with --json).
    void text(const std::string& text) const;
    /// A question for the user, without a line break: on stdout, or on stderr with --json.
    void prompt(const std::string& text) const;
    /// A JSON object on stdout, compact, its keys in alphabetical order (nothing without --json).
    void object(const nlohmann::json& object) const;
    /// A failure: caption, text and technical detail (any may be empty). A detail of several lines
    /// is indented as a whole.
    void error(const std::string& caption, const std::string& text, const std::string& detail) const;

    /// The first write that failed ("standard output: <reason>"); empty when none did.
    std::string failure() const;
    /// Whether stdout's reader has gone: a write to it failed, or it is a pipe whose other end was
    /// closed (found without writing). A command that waits for something to tell then ends; once
    /// found, it counts as a failed write.
    bool readerGone() const;

    /// Ends the output of a command that returned status: flushes both streams and, when a write
    /// failed, says so on stderr (if stderr still works) and returns ExitCode::OutputFailed in place
    /// of success; any other status stays, being the more telling one.
    int finish(int status) const;
    /// Before anything else: writes to a closed pipe or beyond the file size limit fail instead of
    /// ending the program, and closed standard streams keep their numbers.
    static void prepareStreams();

private:
    void write(std::FILE* stream, const std::string& text) const;

    bool mJson;
    mutable std::mutex mMutex;
    mutable std::string mFailure; ///< the first failed write: "standard output: <reason>"
};

} // namespace Kalder::Tabrix::Cli
