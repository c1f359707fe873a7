/*
 * Converts interface classes to and from the braced 38-character text form, and supplies the
 * generic USB device class. fromString walks the text group by group into 16 bytes, then packs
 * them big-endian into the data1, data2, data3 and data4 fields that toString prints back.
 */
#include "notification/InterfaceClass.h"

#include <boost/format.hpp>

namespace Kalder::Utilities::USB {

namespace {

// Value of one hexadecimal digit, or -1 for any other character, which fromString treats as a
// parse failure.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

std::string InterfaceClass::toString() const
{
    boost::format text("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}");
    // There are eleven placeholders: three for the numeric fields and eight for the bytes of
    // data4. The bytes are fed as unsigned so that %02X prints numbers, not characters.
    text % data1 % data2 % data3;
    for (std::uint8_t byte : data4) {
        text % static_cast<unsigned>(byte);
    }
    return text.str();
}

std::optional<InterfaceClass> InterfaceClass::fromString(const std::string& text)
{
    // Digits per group between the braces; the dashes sit between the groups.
    static constexpr std::array<std::size_t, 5> kGroups{8, 4, 4, 4, 12};
    // 38 = 2 braces + 32 digits + 4 dashes; checking the length first keeps every index below
    // inside the string.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> bytes{};
    std::size_t position = 1;
    std::size_t byteIndex = 0;
    for (std::size_t group = 0; group < kGroups.size(); ++group) {
        if (group > 0 && text[position++] != '-') {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < kGroups[group]; i += 2) {
            const int high = hexDigit(text[position]);
            const int low = hexDigit(text[position + 1]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            bytes[byteIndex++] = static_cast<std::uint8_t>(high * 16 + low);
            position += 2;
        }
    }
    InterfaceClass result;
    result.data1 =
        (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
    result.data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    result.data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (std::size_t i = 0; i < result.data4.size(); ++i) {
        result.data4[i] = bytes[8 + i];
    }
    return result;
}

InterfaceClass genericUsbDeviceClass()
{
    return InterfaceClass{0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
}

} // namespace Kalder::Utilities::USB
