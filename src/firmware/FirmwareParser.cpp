#include "firmware/FirmwareParser.h"

#include "firmware/FirmwareTextError.h"
#include "utilities/VisibleText.h"

#include <optional>

namespace Kalder::DeviceDriver::Tabrix::Firmware {

namespace {

enum RecordType : std::uint8_t {
    Data = 0x00,
    EndOfFile = 0x01,
    ExtendedSegmentAddress = 0x02,
    StartSegmentAddress = 0x03,
    ExtendedLinearAddress = 0x04,
    StartLinearAddress = 0x05,
};

// A line as a message quotes it: a line of a megabyte would otherwise make a message of a megabyte.
constexpr std::size_t kQuotedLength = 80;

std::string quoted(std::string_view line)
{
    return Kalder::Utilities::shortenedText(line, kQuotedLength);
}

[[noreturn]] void fail(const boost::format& message, std::size_t lineNumber, const std::string& more = {})
{
    throw FirmwareTextError(FirmwareParser::kFormatError, message.str(),
                            lineNumber == 0 ? std::string() : "line " + std::to_string(lineNumber) + more);
}

} // namespace

// Walks one record line byte by byte, keeping the sum that the checksum must balance.
class FirmwareParser::LineReader {
public:
    LineReader(std::string_view line, std::size_t number) : mLine(line), mNumber(number) {}

    std::uint8_t byte()
    {
        if (mPosition + 2 > mLine.size())
            fail(boost::format("Table firmware file format error: byte expected in '%1%' at position %2%")
                     % quoted(mLine) % mPosition,
                 mNumber);
        const std::uint8_t value =
            static_cast<std::uint8_t>(digit(mLine[mPosition]) << 4 | digit(mLine[mPosition + 1]));
        mPosition += 2;
        mSum += value;
        return value;
    }

    std::uint32_t bigEndian(std::size_t bytes)
    {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            value = value << 8 | byte();
        return value;
    }

    /// The record's address, once read: a later fault of the line names it too.
    void setAddress(std::uint32_t address) { mAddress = address; }

    void skipStart()
    {
        if (mLine[0] != ':')
            fail(boost::format("Table firmware file format error: ':' expected in '%1%'.") % quoted(mLine), mNumber);
        mPosition = 1;
    }

    void verifyChecksum()
    {
        const std::uint8_t expected = static_cast<std::uint8_t>(~mSum + 1);
        if (byte() != expected)
            fail(boost::format("Table firmware file checksum error in '%1%'") % quoted(mLine), mNumber);
        // Text after the checksum is ignored, but a further record there would be lost unseen.
        if (mLine.find(':', mPosition) != std::string_view::npos)
            fail(boost::format("Table firmware file format error: further record after the checksum in '%1%'")
                     % quoted(mLine),
                 mNumber);
    }

private:
    std::uint8_t digit(char c) const
    {
        if (c >= '0' && c <= '9')
            return static_cast<std::uint8_t>(c - '0');
        if (c >= 'A' && c <= 'F')
            return static_cast<std::uint8_t>(c - 'A' + 10);
        // The character's code as a sign-extended 16-bit value: 0x80 prints as ff80.
        std::string more = ", column " + std::to_string(mPosition + (digitAt(mPosition) ? 2 : 1));
        if (mAddress)
            more += (boost::format(", record at address 0x%1$05X") % *mAddress).str();
        if (c >= 'a' && c <= 'f')
            more += " (a lower-case hex digit: only upper case is read)";
        fail(boost::format("Table firmware file format error: hex number expected 0x%02x")
                 % static_cast<std::int16_t>(static_cast<signed char>(c)),
             mNumber, more);
    }

    bool digitAt(std::size_t position) const
    {
        const char c = mLine[position];
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    }

    std::string_view mLine;
    std::size_t mNumber;
    std::size_t mPosition = 0;
    unsigned mSum = 0;
    std::optional<std::uint32_t> mAddress;
};

FirmwareParser::FirmwareParser(const std::string& text) : mText(text)
{
    // A line ends at a line feed, or at a carriage return that no line feed follows (files saved
    // by old editors); the carriage return of a CR LF pair stays on its line and is never read.
    std::size_t begin = 0;
    std::size_t number = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool lineFeed = text[i] == '\n';
        const bool loneCarriageReturn = text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n');
        if (!lineFeed && !loneCarriageReturn)
            continue;
        if (i > begin)
            mLines.push_back({begin, i - begin, number});
        begin = i + 1;
        ++number;
    }
    if (begin < text.size())
        mLines.push_back({begin, text.size() - begin, number});
}

bool FirmwareParser::nextDataRecord(std::uint32_t& address, std::span<std::uint8_t> buffer, std::uint32_t& count)
{
    while (mCurrentLine < mLines.size()) {
        const Line& current = mLines[mCurrentLine++];
        const std::string_view line(mText.data() + current.offset, current.length);
        mLineNumber = current.number;
        if (line.size() <= 1)
            continue;

        LineReader reader(line, mLineNumber);
        reader.skipStart();
        const std::uint8_t recordCount = reader.byte();
        const std::uint32_t offset = reader.bigEndian(2);
        const std::uint32_t recordAddress = offset + mUpperLinearBase + mSegmentBase;
        reader.setAddress(recordAddress);
        const std::uint8_t type = reader.byte();
        if (type >= 6)
            fail(boost::format("Table firmware file format error: type 0...5 expected in '%1%'") % quoted(line),
                 mLineNumber);

        switch (type) {
        case Data:
            if (buffer.size() < recordCount)
                fail(boost::format("Table firmware file format error: record of %1% bytes exceeds the buffer in '%2%'")
                         % unsigned(recordCount) % quoted(line),
                     mLineNumber);
            for (std::uint8_t i = 0; i < recordCount; ++i)
                buffer[i] = reader.byte();
            reader.verifyChecksum();
            remember(recordAddress, buffer.first(recordCount));
            address = recordAddress;
            count = recordCount;
            return true;
        case EndOfFile:
            // Not the end of reading: records after it are still handed out.
            reader.verifyChecksum();
            mEndOfFileSeen = true;
            break;
        case ExtendedSegmentAddress:
            fail(boost::format("Extended Segment Address Record not implemented"), mLineNumber);
        case StartSegmentAddress:
            mStartSegmentAddress = reader.bigEndian(4);
            reader.verifyChecksum();
            break;
        case ExtendedLinearAddress:
            mUpperLinearBase = reader.bigEndian(2) << 16;
            mSegmentBase = 0;
            reader.verifyChecksum();
            break;
        case StartLinearAddress:
            mStartLinearAddress = reader.bigEndian(4);
            reader.verifyChecksum();
            break;
        }
    }
    // A file cut short at a line boundary reads cleanly up to its cut: only the end-of-file
    // record shows that the whole file is there.
    if (!mEndOfFileSeen)
        fail(boost::format("Table firmware file format error: no end-of-file record, the file may be cut short"),
             mLineNumber);
    return false;
}

void FirmwareParser::remember(std::uint32_t address, std::span<const std::uint8_t> bytes)
{
    const auto line = static_cast<std::uint32_t>(mLineNumber);
    Piece* current = nullptr;
    std::uint32_t currentKey = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Addresses wrap at 4 GiB as the record's own address does.
        const std::uint32_t at = address + static_cast<std::uint32_t>(i);
        // A record's bytes lie in one or two pieces: each is looked up once.
        if (!current || at / kPieceSize != currentKey) {
            currentKey = at / kPieceSize;
            current = &mGiven[currentKey];
        }
        Piece& piece = *current;
        const std::uint32_t slot = at % kPieceSize;
        if (piece.lines[slot] != 0 && piece.bytes[slot] != bytes[i])
            fail(boost::format("Table firmware file format error: lines %1% and %2% give different bytes for "
                               "address 0x%3$05X")
                     % piece.lines[slot] % mLineNumber % at,
                 mLineNumber);
        if (piece.lines[slot] == 0) {
            piece.bytes[slot] = bytes[i];
            piece.lines[slot] = line;
        }
    }
}

} // namespace Kalder::DeviceDriver::Tabrix::Firmware
