// The record of one table command: its characters, request text, timeouts and retries, and,
// after execute, the answer's acknowledge, error digit and data characters.
// Made on the stack by a command group for each command and dropped once the result is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::Communication {

/// Kind of an answer frame, from its second character.
enum class Acknowledge : int {
    Accepted = 1, ///< "!": a result frame follows later
    Rejected = 2, ///< "&": refused by the table
    Busy = 3,     ///< "#"
    Result = 4,   ///< "$": error digit and data in this frame
    Invalid = 5,  ///< anything else
};

class VelaTableComCommand {
public:
    static constexpr std::uint32_t kErrCommand = 0x5002006;
    static constexpr std::uint8_t kNoErrorDigit = 0xFF;
    static constexpr std::uint32_t kDefaultTimeoutMs = 2000;
    static constexpr std::uint32_t kDefaultRetryDelayMs = 500;

    /// A blank as code2 makes a one-character command.
    VelaTableComCommand(char code1, char code2, std::uint32_t expectedLength);
    virtual ~VelaTableComCommand() = default;

    /// Replaces the request data by the characters of text (already in printable form).
    void setRequestData(const std::string& text);
    /// The answer's data characters as they stood in the frame.
    std::string responseString() const;
    /// Throws 0x5002006 unless the error digit was 0 and exactly expectedLength data characters came.
    void check() const;

    bool hasCode2() const { return code2 != ' '; }
    void setReadTimeout(std::uint32_t ms) { readTimeout = ms; }
    void setResultTimeout(std::uint32_t ms) { resultTimeout = ms; }

    // Plain fields: the line layer fills the answer part, command groups read it.
    char code1;
    char code2;
    std::uint8_t errorCode = kNoErrorDigit;
    std::uint32_t expectedLength;
    std::vector<std::uint8_t> requestData;
    std::vector<std::uint8_t> responseData;
    std::uint32_t readTimeout = kDefaultTimeoutMs;
    std::uint32_t resultTimeout = kDefaultTimeoutMs;
    Acknowledge acknowledge = Acknowledge::Invalid;
    std::int32_t retries = 0;
    std::uint32_t retryDelay = kDefaultRetryDelayMs;
};

} // namespace Kalder::DeviceDriver::Tabrix::Communication
