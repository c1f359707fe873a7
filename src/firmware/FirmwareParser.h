// Reads firmware text in Intel HEX form and hands out its data records one at a time,
// each as an absolute 32-bit address with its bytes. Strict: upper-case digits only, every
// checksum checked, record types 00, 01, 03, 04 and 05; type 02 is refused.
// Every fault throws TabrixException 0x5003085. Made for one text and dropped after use.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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
    /// when no line is left.
    bool nextDataRecord(std::uint32_t& address, std::span<std::uint8_t> buffer, std::uint32_t& count);

    std::uint32_t startLinearAddress() const { return mStartLinearAddress; }
    std::uint32_t startSegmentAddress() const { return mStartSegmentAddress; }

private:
    class LineReader;

    /// The text, and each line as its offset and length in it (one copy, however many lines).
    std::string mText;
    std::vector<std::pair<std::size_t, std::size_t>> mLines;
    std::size_t mCurrentLine = 0;
    std::uint32_t mUpperLinearBase = 0;
    std::uint32_t mSegmentBase = 0;
    std::uint32_t mStartLinearAddress = 0;
    std::uint32_t mStartSegmentAddress = 0;
};

} // namespace Kalder::DeviceDriver::Tabrix::Firmware
