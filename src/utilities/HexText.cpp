/*
 * Converts between numbers or byte lists and hexadecimal text. Reading goes digit by digit through
 * digitValue, which throws on any other character. Writing goes through formatHex, which fills a
 * fixed-width field from the right.
 */
#include "utilities/HexText.h"

#include "utilities/TabrixException.h"

namespace Kalder::Utilities {

namespace {

// Lies in the communication area of ErrorCodes.h and is shared by every reading failure here.
constexpr std::uint32_t kHexTextError = 0x5002005;

unsigned digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned>(c - 'A' + 10);
    // The message shows the offending byte's value in hexadecimal, not the character itself.
    throw DeviceDriver::Tabrix::TabrixException(
        kHexTextError, boost::format("Hex String contains a character that is no hex digit: 0x%1$02X")
                           % static_cast<unsigned>(static_cast<unsigned char>(c)));
}

// Digits beyond the width of the result fall away, as with a shift register.
std::uint32_t readNumber(const std::string& text)
{
    // Each digit shifts the value four bits left. For the 16-bit readers "12345" reads as 0x12345
    // and is cut to 0x2345; past eight digits the highest digits drop out even here.
    std::uint32_t value = 0;
    for (char c : text)
        value = (value << 4) | digitValue(c);
    return value;
}

std::string formatHex(std::uint32_t value, std::size_t width)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(width, '0');
    // Filled from the right, stopping once the value is zero so the remaining zeros serve as
    // padding. A width too small keeps the low digits: 0x1234 at width 2 gives "34".
    for (std::size_t i = width; i > 0 && value != 0; --i) {
        text[i - 1] = kDigits[value & 0xF];
        value >>= 4;
    }
    return text;
}

} // namespace

ByteVector hexToBytes(const std::string& text)
{
    // Checked before any digit is read, so an odd length throws even when every character is a
    // digit.
    if (text.size() % 2 != 0)
        throw DeviceDriver::Tabrix::TabrixException(kHexTextError, "Hex String contains odd number of digits!");
    ByteVector bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(digitValue(text[i]) << 4 | digitValue(text[i + 1])));
    return bytes;
}

std::string bytesToHex(const ByteVector& bytes)
{
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes)
        text += formatHex(b, 2);
    return text;
}

std::int16_t hexToInt16(const std::string& text)
{
    // The bits are reinterpreted after truncating to 16: "ffff" gives -1 and "8000" gives -32768.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(readNumber(text)));
}

std::uint16_t hexToUInt16(const std::string& text)
{
    return static_cast<std::uint16_t>(readNumber(text));
}

std::uint32_t hexToUInt32(const std::string& text)
{
    return readNumber(text);
}

std::string toHex(std::uint8_t value, std::size_t width)
{
    return formatHex(value, width);
}

std::string toHex(std::uint16_t value, std::size_t width)
{
    return formatHex(value, width);
}

std::string toHex(std::uint32_t value, std::size_t width)
{
    return formatHex(value, width);
}

} // namespace Kalder::Utilities
