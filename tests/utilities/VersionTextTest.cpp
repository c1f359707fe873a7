/*
 * Checks the helpers for a version text of the form major, dot, two-digit minor. The value is 16
 * bits with the major in the high byte and the minor in the low one, so "1.07" is 0x0107. parse
 * gives nullopt for any other shape, and format writes a value back with the minor padded to two
 * digits. require throws std::invalid_argument quoting the rejected text.
 */
#include "utilities/VersionText.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace VersionText = Kalder::Utilities::VersionText;

namespace {

struct ParseCase {
    const char* text;
    std::optional<std::uint16_t> value;
};

TEST(VersionText, ParseTakesMajorDotTwoDigitMinorOnly)
{
    // "255.99" is 0xFF63 because 99 is 0x63. "256.00" is refused because the major must fit one
    // byte. Leading zeros in the major are taken, but spaces, signs and a one- or three-digit
    // minor are not.
    const ParseCase cases[] = {
        {"1.07", 0x0107},        {"1.05", 0x0105},         {"0.00", 0x0000},          {"9.00", 0x0900},
        {"10.05", 0x0A05},       {"255.99", 0xFF63},       {"007.01", 0x0701},        {"1.5", std::nullopt},
        {"1.005", std::nullopt}, {"256.00", std::nullopt}, {"1000.00", std::nullopt}, {".07", std::nullopt},
        {"1.", std::nullopt},    {"1", std::nullopt},      {"", std::nullopt},        {" 1.07", std::nullopt},
        {"1.07 ", std::nullopt}, {"+1.07", std::nullopt},  {"-1.07", std::nullopt},   {"1.0x", std::nullopt},
        {"a.07", std::nullopt},  {"1,07", std::nullopt},   {"1.07.1", std::nullopt},  {"none", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VersionText::parse(c.text), c.value) << '"' << c.text << '"';
}

TEST(VersionText, FormatPadsTheMinorToTwoDigits)
{
    // Only the low 16 bits count, so 0x10107 prints as "1.07". A minor above 99, such as 0xFF,
    // prints as three digits: "1.255".
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x0107, "1.07"},   {0x0A05, "10.05"}, {0x0900, "9.00"},  {0x0000, "0.00"},
        {0xFF63, "255.99"}, {0x01FF, "1.255"}, {0x10107, "1.07"},
    };
    for (const auto& [version, text] : cases)
        EXPECT_EQ(VersionText::format(version), text) << std::hex << version;
}

TEST(VersionText, EveryTwoDigitMinorRoundTrips)
{
    for (unsigned major : {0u, 1u, 99u, 255u})
        for (unsigned minor = 0; minor < 100; ++minor) {
            // Minors stop at 99, since a larger one prints as three digits, which parse refuses.
            const auto version = static_cast<std::uint16_t>(major << 8 | minor);
            EXPECT_EQ(VersionText::parse(VersionText::format(version)), version);
        }
}

TEST(VersionText, RequireGivesTheValueOrNamesTheText)
{
    EXPECT_EQ(VersionText::require("1.07"), 0x0107);
    try {
        VersionText::require("1.5");
        FAIL() << "1.5 was taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "version must look like 1.07, not '1.5'");
    }
}

} // namespace
