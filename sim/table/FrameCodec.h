// The table's side of the line protocol: collects host bytes into command frames (";" ... CR),
// checks their checksum, and builds answer frames (":" acknowledge echo [digit] data checksum CR).
// One decoder per table UART; not thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Kalder::DeviceDriver::Tabrix::Sim {

/// One command frame as the table received it.
struct HostFrame {
    std::string body;        ///< everything between ";" and the two checksum digits
    bool checksumOk = false; ///< false also for a frame too short to carry a checksum
};

/// Acknowledge characters of answer frames.
enum class Ack : char { Accepted = '!', Rejected = '&', Busy = '#', Result = '$' };

class FrameDecoder {
public:
    /// Longest frame the table's receive buffer holds; a longer one is dropped unanswered.
    static constexpr std::size_t kMaxFrame = 1100;

    /// Feeds one received byte; returns a frame when this byte was its carriage return.
    std::optional<HostFrame> push(std::uint8_t byte);
    /// Drops a partly received frame (after a restart).
    void reset();

private:
    bool mCollecting = false;
    bool mOverflow = false;
    std::string mFrame;
};

/// Two's complement of the 8-bit sum of the characters, the checksum of both directions.
std::uint8_t lineChecksum(const std::string& characters);

/// The error digit of a value 0 to 35: "0" to "9", then "A" to "Z".
char errorDigit(unsigned value);

/// An answer frame; all hexadecimal digits the table sends are lower-case.
std::string encodeAnswer(Ack ack, const std::string& echo, std::optional<unsigned> error = std::nullopt,
                         const std::string& data = {});

/// A host command frame as the updater builds it (lower-case checksum digits); for tests and tools.
std::string encodeCommand(const std::string& lettersAndRequest);

} // namespace Kalder::DeviceDriver::Tabrix::Sim
