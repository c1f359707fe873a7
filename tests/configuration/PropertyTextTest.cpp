// Text form of property values: the conversions the store uses between value types.
#include "configuration/PropertyText.h"
#include "support/ExpectTabrixError.h"

#include <gtest/gtest.h>

#include <functional>

using TabrixTest::expectTabrixError;

namespace {

using namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration;

// One conversion case: `convert` runs only inside the test body, so a throwing conversion fails or
// passes there and not while the table is built.
struct TextCase {
    const char* name;
    std::function<std::string()> convert;
    std::string expected;
};

// Googletest calls this to print a parameter, so failures show the case name and not the raw bytes
// of the struct.
void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << c.name;
}

const TextCase kToText[] = {
    {"ListOfThree",
     [] {
         // A list becomes its decimal elements joined by ';', with no separator at either end.
         return toText(ShortList{1, -2, 3});
     },
     "1;-2;3"},
    {"EmptyList", [] { return toText(ShortList{}); }, ""},
    {"ListExtremes",
     [] {
         // The two ends of the short range print in full, the minus sign included.
         return toText(ShortList{-32768, 32767});
     },
     "-32768;32767"},
    {"True", [] { return toText(true); }, "1"},
    {"False", [] { return toText(false); }, "0"},
    {"LargestUnsignedInt", [] { return toText(4294967295u); }, "4294967295"},
    {"LargestUnsignedShort", [] { return toText(static_cast<unsigned short>(65535)); }, "65535"},
    {"TextUnchanged", [] { return toText(std::string(" a;b ")); }, " a;b "},
};

class ToTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(ToTextTest, GivesDecimalText)
{
    // Each case compares its produced text with the expected text.
    EXPECT_EQ(GetParam().convert(), GetParam().expected);
}

// The name generator turns each case's `name` into the test name, so names must be unique and made
// only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Values, ToTextTest, testing::ValuesIn(kToText),
                         [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// Each case reads a text and gives the result as text again; an empty expectation means the
// conversion must be refused.
const TextCase kFromText[] = {
    {"UnsignedInt", [] { return toText(fromText<unsigned int>("4294967295")); }, "4294967295"},
    {"UnsignedIntTooLarge", [] { return toText(fromText<unsigned int>("4294967296")); }, ""},
    {"UnsignedIntNegative", [] { return toText(fromText<unsigned int>("-1")); }, ""},
    {"UnsignedIntMinusZero", [] { return toText(fromText<unsigned int>("-0")); }, ""},
    {"UnsignedIntEmpty", [] { return toText(fromText<unsigned int>("")); }, ""},
    {"UnsignedIntTrailingBlank", [] { return toText(fromText<unsigned int>("12 ")); }, ""},
    {"UnsignedShort", [] { return toText(fromText<unsigned short>("65535")); }, "65535"},
    {"UnsignedShortTooLarge", [] { return toText(fromText<unsigned short>("70000")); }, ""},
    {"UnsignedShortNegative", [] { return toText(fromText<unsigned short>("-1")); }, ""},
    {"BoolOne", [] { return toText(fromText<bool>("1")); }, "1"},
    {"BoolZero", [] { return toText(fromText<bool>("0")); }, "0"},
    {"BoolTwo", [] { return toText(fromText<bool>("2")); }, ""},
    {"BoolWord", [] { return toText(fromText<bool>("true")); }, ""},
    {"SignedNegative", [] { return toText(fromText<int>("-5")); }, "-5"},
    // Found by fuzzing: long digit strings into types narrower than int overflowed inside the
    // conversion library (undefined behaviour, an abort under the sanitizers).
    {"ShortFromLongDigits",
     [] {
         // The literal is split in two because a hex escape takes in every hex digit that follows
         // it; the split ends the escape before "23234".
         return toText(fromText<short>("1\x11"
                                       "23234"));
     },
     ""},
    {"ShortFarTooLarge", [] { return toText(fromText<short>("123456789012")); }, ""},
    {"ShortLimits", [] { return toText(fromText<short>("-32768")) + toText(fromText<short>("32767")); }, "-3276832767"},
    {"UnsignedShortFarTooLarge", [] { return toText(fromText<unsigned short>("99999999999")); }, ""},
};

class FromTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(FromTextTest, ReadsValueOrRefuses)
{
    const TextCase& c = GetParam();
    // An empty expectation marks a case that must throw `boost::bad_lexical_cast`, so no
    // successful conversion here can be expected to give empty text.
    if (c.expected.empty()) {
        EXPECT_THROW(c.convert(), boost::bad_lexical_cast);
    } else {
        // A successful case converts back with `toText`, so the expected text is the decimal form
        // of the value read.
        EXPECT_EQ(c.convert(), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Values, FromTextTest, testing::ValuesIn(kFromText),
                         [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

TEST(PropertyTextTest, ListHasNoTextToValueForm)
{
    // A list can be written as text but not read from it; the attempt is refused with the
    // wrong-type error.
    expectTabrixError([] { fromText<ShortList>("1;-2;3"); }, 0x5005104, "Wrong type for TemplateBaseProperty<>");
}

TEST(PropertyTextTest, TypeNamesAreReadable)
{
    // `typeName` gives spelled-out names for these types rather than the compiler's mangled
    // `type_info` names.
    EXPECT_EQ(typeName(typeid(std::string)), "std::string");
    EXPECT_EQ(typeName(typeid(ShortList)), "std::vector<short>");
    EXPECT_EQ(typeName(typeid(unsigned int)), "unsigned int");
    EXPECT_EQ(typeName(typeid(unsigned short)), "unsigned short");
    EXPECT_EQ(typeName(typeid(bool)), "bool");
}

} // namespace
