// Reads firmware text in Intel HEX form and hands out its data records one at a time,
// each as an absolute 32-bit address with its bytes. Strict: upper-case digits only, every
// checksum checked, record types 00, 01, 03, 04 and 05; type 02 is refused. A text without an
// end-of-file record (cut short) and records that give one address different bytes are refused too.
// Every fault throws FirmwareTextError (a TabrixException 0x5003085 that names the line). Made for
// one text and dropped after use.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::Firmware {

class FirmwareParser {
public:
    static constexpr std::uint32_t kFormatError = 0x5003085;
    /// The largest number of data bytes one record can carry.
    static constexpr std::size_t kMaxRecordBytes = 255;

    /// Splits the text into lines at every line feed and at every carriage return that no line feed
    /// follows (empty lines dropped); parses nothing yet.
    explicit FirmwareParser(const std::string& text);

    /// Reads lines until a data record is found: stores its absolute address, its bytes (into
    /// buffer, which must hold kMaxRecordBytes) and their number, and returns true. Returns false
    /// when no line is left, and throws instead when the text held no end-of-file record. A data
    /// record that gives an address other bytes than an earlier one did is refused, naming both
    /// lines; the same bytes again are allowed.
    bool nextDataRecord(std::uint32_t& address, std::span<std::uint8_t> buffer, std::uint32_t& count);

    /// The number (from 1, as an editor counts them) of the line read last; 0 before the first.
    std::size_t lineNumber() const { return mLineNumber; }

    std::uint32_t startLinearAddress() const { return mStartLinearAddress; }
    std::uint32_t startSegmentAddress() const { return mStartSegmentAddress; }

private:
    class LineReader;

    struct Line {
        std::size_t offset;
        std::size_t length;
        std::size_t number;
    };

    /// The bytes given so far, in pieces of kPieceSize addresses: each byte with the line that
    /// gave it (0 where none did yet).
    static constexpr std::uint32_t kPieceSize = 32;
    struct Piece {
        std::uint8_t bytes[kPieceSize];
        std::uint32_t lines[kPieceSize];
    };
    void remember(std::uint32_t address, std::span<const std::uint8_t> bytes);

    /// The text, and each line as its offset and length in it (one copy, however many lines).
    std::string mText;
    std::vector<Line> mLines;
    std::size_t mCurrentLine = 0;
    std::size_t mLineNumber = 0;
    bool mEndOfFileSeen = false;
    std::unordered_map<std::uint32_t, Piece> mGiven;
    std::uint32_t mUpperLinearBase = 0;
    std::uint32_t mSegmentBase = 0;
    std::uint32_t mStartLinearAddress = 0;
    std::uint32_t mStartSegmentAddress = 0;
};

} // namespace Kalder::DeviceDriver::Tabrix::Firmware
