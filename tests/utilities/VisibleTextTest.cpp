/*
 * Checks visibleText and shortenedText. visibleText turns control characters and malformed UTF-8
 * into backslash escapes so that device text can be printed without acting on the terminal.
 * shortenedText cuts long text at a byte limit and appends the full length. Valid UTF-8 letters
 * and backslashes pass through unchanged, so a printed device path can be copied back as it
 * stands. Both suites are parameterized, and each case carries its own name.
 */
#include "utilities/VisibleText.h"

#include <gtest/gtest.h>

using Kalder::Utilities::shortenedText;
using Kalder::Utilities::visibleText;

namespace {

struct VisibleCase {
    const char* name;
    std::string text;
    std::string shown;
};

void PrintTo(const VisibleCase& c, std::ostream* out)
{
    *out << c.name;
}

class VisibleText : public testing::TestWithParam<VisibleCase> {};

TEST_P(VisibleText, ShowsControlCharactersAsEscapes)
{
    EXPECT_EQ(visibleText(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, VisibleText,
    testing::Values(VisibleCase{"PlainSerialUnchanged", "12345678", "12345678"}, VisibleCase{"Empty", "", ""},
                    // A serial number that would clear the screen and retitle the terminal.
                    VisibleCase{"EscapeSequences", "12\x1b[2J\x1b]0;owned\x07", "12\\x1b[2J\\x1b]0;owned\\x07"},
                    VisibleCase{"LineBreaksAndTabs", "a\r\nb\tc", "a\\r\\nb\\tc"},
                    VisibleCase{"NulAndDelete", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
                    // Windows paths are copied from the output back into a command line.
                    VisibleCase{"DevicePathKeptForCopying", "\\\\?\\usb#vid_7ab1&pid_f1a5#5&1a2b&0&1#{27a9ef68}",
                                "\\\\?\\usb#vid_7ab1&pid_f1a5#5&1a2b&0&1#{27a9ef68}"},
                    VisibleCase{"FilePathKeptForCopying", "C:\\temp\\new\\x.txf", "C:\\temp\\new\\x.txf"},
                    VisibleCase{"ControlAfterBackslashStillEscaped", "a\\\x1b", "a\\\\x1b"},
                    VisibleCase{"Utf8LettersKept",
                                "Gr\xc3\xb6\xc3\x9f"
                                "e \xe2\x82\xac",
                                "Gr\xc3\xb6\xc3\x9f"
                                "e \xe2\x82\xac"},
                    // U+009B is the one-character form of ESC [ for some terminals.
                    VisibleCase{"C1ControlInUtf8",
                                "a\xc2\x9b"
                                "2J",
                                "a\\u009b2J"},
                    VisibleCase{"LoneC1Byte",
                                "a\x9b"
                                "2J",
                                "a\\x9b2J"},
                    VisibleCase{"TruncatedSequence", "a\xe2\x82", "a\\xe2\\x82"},
                    VisibleCase{"OverlongSlash", "\xc0\xaf", "\\xc0\\xaf"},
                    VisibleCase{"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"}),
    [](const testing::TestParamInfo<VisibleCase>& info) { return info.param.name; });

// A text quoted in a message is cut to a line's length, never inside a UTF-8 character.
struct ShortCase {
    const char* name;
    std::string text;
    // Byte count at which the text is cut; text no longer than this comes back unchanged, as "abc"
    // with a limit of 3 does.
    std::size_t limit;
    std::string shown;
};

void PrintTo(const ShortCase& c, std::ostream* out)
{
    *out << c.name;
}

class ShortenedText : public testing::TestWithParam<ShortCase> {};

TEST_P(ShortenedText, CutsLongTextAndSaysHowLong)
{
    EXPECT_EQ(shortenedText(GetParam().text, GetParam().limit), GetParam().shown);
}

// The count in parentheses is the whole text's length in bytes. "ab€cd" is 7 bytes, and with a
// limit of 3 the cut backs out of the three-byte euro sign to leave "ab".
INSTANTIATE_TEST_SUITE_P(
    Texts, ShortenedText,
    testing::Values(ShortCase{"ShortTextUnchanged", "abc", 3, "abc"}, ShortCase{"Empty", "", 0, ""},
                    ShortCase{"LongTextCut", std::string(1000, 'A'), 4, "AAAA... (1000 bytes)"},
                    // The euro sign takes three bytes: a cut inside it moves before it.
                    ShortCase{"CutMovesBeforeACharacter",
                              "ab\xe2\x82\xac"
                              "cd",
                              3, "ab... (7 bytes)"},
                    ShortCase{"BrokenBytesCutWhereAsked", "a\x80\x80\x80\x80\x80", 4, "a... (6 bytes)"}),
    [](const testing::TestParamInfo<ShortCase>& info) { return info.param.name; });

TEST(VisibleText, WithALimitShortensThenEscapes)
{
    // Cutting happens before escaping, so two of five escape bytes become eight visible
    // characters, and the count still says five bytes.
    EXPECT_EQ(visibleText(std::string(5, '\x1b'), 2), "\\x1b\\x1b... (5 bytes)");
}

} // namespace
