/*
 * Writes and reads the major.minor form of a 16-bit version. format takes only the low 16 bits,
 * and parse converts a text only after checking its exact shape.
 */
#include "utilities/VersionText.h"

#include <stdexcept>

namespace Kalder::Utilities::VersionText {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::string format(std::uint32_t version)
{
    // Bits above 16 are dropped: 0x10205 becomes 0x0205 and prints "2.05".
    const auto value = static_cast<std::uint16_t>(version);
    const unsigned minor = value & 0xFFu;
    return std::to_string(value >> 8) + '.' + (minor < 10 ? "0" : "") + std::to_string(minor);
}

std::optional<std::uint16_t> parse(std::string_view text)
{
    const auto dot = text.find('.');
    // The first dot must stand after one to three characters and be followed by exactly two.
    // "12.34" passes this test, while "1.0.7" fails it on length.
    if (dot == std::string_view::npos || dot == 0 || dot > 3 || text.size() != dot + 3)
        return std::nullopt;
    unsigned major = 0;
    for (const char c : text.substr(0, dot)) {
        if (!isDigit(c))
            return std::nullopt;
        major = major * 10 + static_cast<unsigned>(c - '0');
    }
    const char tens = text[dot + 1];
    const char ones = text[dot + 2];
    // At most three digits keep major below 1000, so the 255 limit can be checked after the loop
    // without overflow.
    if (major > 255 || !isDigit(tens) || !isDigit(ones))
        return std::nullopt;
    const auto minor = static_cast<unsigned>((tens - '0') * 10 + (ones - '0'));
    // "12.34" gives 12 << 8 | 34 = 0x0C22.
    return static_cast<std::uint16_t>(major << 8 | minor);
}

std::uint16_t require(std::string_view text)
{
    const auto value = parse(text);
    if (!value)
        throw std::invalid_argument("version must look like 1.07, not '" + std::string(text) + "'");
    return *value;
}

} // namespace Kalder::Utilities::VersionText
