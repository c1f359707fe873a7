/*
 * Checks DevicePath, the text that names a table: parse splits it into prefix, scheme, vendor id,
 * product id and rest, and format writes those pieces back. Round-trip cases must parse and then
 * format to the very same text, looser spellings must format to one canonical text, and malformed
 * ones must not parse at all. withIds filters a list by parsed ids. normalized, sameTable and
 * hasScheme compare paths by a normal form that only lowers ASCII letters, and table equality is
 * exactly equality of those forms.
 */
#include "usb/DevicePath.h"

#include <gtest/gtest.h>

namespace {

using Kalder::DeviceDriver::Tabrix::USB::DevicePath;

// One round-trip case: name becomes the test name, text is the input, and path holds the pieces
// parse must yield.
struct RoundTrip {
    const char* name;
    const char* text;
    DevicePath path;
};

// Lets a failing case print its path text instead of raw bytes.
void PrintTo(const RoundTrip& c, std::ostream* out)
{
    *out << c.text;
}

class DevicePathRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(DevicePathRoundTrip, ParsesToItsPiecesAndFormatsBackToTheSameText)
{
    const RoundTrip& c = GetParam();
    const auto parsed = DevicePath::parse(c.text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->prefix, c.path.prefix);
    EXPECT_EQ(parsed->scheme, c.path.scheme);
    EXPECT_EQ(parsed->vendorId, c.path.vendorId);
    EXPECT_EQ(parsed->productId, c.path.productId);
    EXPECT_EQ(parsed->rest, c.path.rest);
    // format must recreate the exact input, so each text in the table is already canonical.
    EXPECT_EQ(c.path.format(), c.text);
    // schemeOf reads the scheme straight from the text, independently of parse.
    EXPECT_EQ(DevicePath::schemeOf(c.text), c.path.scheme);
}

// DevicePath::of sets no prefix, so the Windows prefix is assigned afterwards.
DevicePath windowsPath(const char* rest)
{
    DevicePath path = DevicePath::of("usb", 0x1d6b, 0x7ab1, rest);
    path.prefix = DevicePath::kWindowsPrefix;
    return path;
}

// IDs are written in lower-case hex with at least four digits, and with more digits when needed;
// the rest is kept verbatim, spaces and further hashes included, and with no rest no trailing hash
// is written.
const RoundTrip kRoundTrips[] = {
    {"LibUsb", "usb#vid_1d6b&pid_7ab1#1-1.4", DevicePath::of("usb", 0x1d6b, 0x7ab1, "1-1.4")},
    {"LibUsbSmallIds", "usb#vid_0001&pid_00ab#255-1.2.3.4.5.6.7", DevicePath::of("usb", 1, 0xab, "255-1.2.3.4.5.6.7")},
    {"WindowsInterface", "\\\\?\\usb#vid_1d6b&pid_7ab1#5&1a2b3c&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
     windowsPath("5&1a2b3c&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}")},
    {"Simulator", "sim#vid_1d6b&pid_7ab1#bench-table", DevicePath::of("sim", 0x1d6b, 0x7ab1, "bench-table")},
    {"Replay", "replay#vid_1d6b&pid_7ab1#table", DevicePath::of("replay", 0x1d6b, 0x7ab1, "table")},
    {"NoRest", "usb#vid_1234&pid_5678", DevicePath::of("usb", 0x1234, 0x5678, "")},
    {"IdsBeyondFourDigits", "usb#vid_7fffffff&pid_12345#x", DevicePath::of("usb", 0x7fffffff, 0x12345, "x")},
    {"RestKeptAsItIs", "sim#vid_1d6b&pid_7ab1#Bench Table#2", DevicePath::of("sim", 0x1d6b, 0x7ab1, "Bench Table#2")},
};

INSTANTIATE_TEST_SUITE_P(Paths, DevicePathRoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

// Paths that are read, but not in the form format() writes.
TEST(DevicePath, ReadsLooserFormsToTheirCanonicalText)
{
    const struct {
        const char* text;
        const char* canonical;
    } cases[] = {
        {"USB#VID_1D6B&PID_7AB1#1-1.4", "USB#vid_1d6b&pid_7ab1#1-1.4"},
        {"usb#vid_1&pid_2#x", "usb#vid_0001&pid_0002#x"},
        {"##usb##vid_0001&pid_0002#x", "usb#vid_0001&pid_0002#x"},
        {"usb#vid_1234&pid_5678&mi_00#x", "usb#vid_1234&pid_5678#x"},
        {"usb#vid_1234&pid_5678#", "usb#vid_1234&pid_5678"},
        {"\\\\.\\usb#vid_1234&pid_5678#x", "\\\\.\\usb#vid_1234&pid_5678#x"},
    };
    for (const auto& c : cases) {
        const auto parsed = DevicePath::parse(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed->format(), c.canonical) << c.text;
    }
}

TEST(DevicePath, RejectsMalformedPaths)
{
    // Each entry breaks one rule: a missing scheme, id or hash, pid before vid, empty or non-hex
    // digits, a sign, space or 0x prefix, nine digits, or an id above 7fffffff, the largest one
    // the round trips accept.
    const char* const bad[] = {
        "",
        "###",
        "usb",
        "usb#",
        "vid_1234&pid_5678",
        "\\\\?\\",
        "usb#serial#vid_1234&pid_5678",
        "usb#pid_5678&vid_1234#x",
        "usb#vid_&pid_5678#x",
        "usb#vid_1234&pid_#x",
        "usb#vid_1234#x",
        "usb#vid_1234pid_5678#x",
        "usb#vid_12g4&pid_5678#x",
        "usb#vid_-1&pid_5678#x",
        "usb#vid_ 1234&pid_5678#x",
        "usb#vid_0x12&pid_5678#x",
        "usb#vid_123456789&pid_1#x",
        "usb#vid_80000000&pid_1#x",
    };
    for (const char* path : bad) {
        EXPECT_FALSE(DevicePath::parse(path).has_value()) << path;
    }
}

TEST(DevicePath, FiltersPathsByExactlyTheirIds)
{
    const std::vector<std::string> paths = {
        "usb#vid_1d6b&pid_7ab1#1-1",
        "sim#vid_1d6b&pid_7ab2#other",
        "SIM#VID_1D6B&PID_7AB1#bench",
        "sim#vid_1d6c&pid_7ab1#other",
        "not a path",
        "replay#vid_1d6b&pid_7ab1#table",
    };
    // Only parsable paths with both ids equal are kept, in input order and whatever their scheme
    // or case; an unparseable entry is skipped.
    EXPECT_EQ(DevicePath::withIds(paths, 0x1d6b, 0x7ab1),
              (std::vector<std::string>{"usb#vid_1d6b&pid_7ab1#1-1", "SIM#VID_1D6B&PID_7AB1#bench",
                                        "replay#vid_1d6b&pid_7ab1#table"}));
    // A product id of 0 is no wildcard and matches nothing here.
    EXPECT_TRUE(DevicePath::withIds(paths, 0x1d6b, 0).empty());
    EXPECT_TRUE(DevicePath::withIds({}, 0x1d6b, 0x7ab1).empty());
}

// The form every part of the program reports, keys and compares paths by.
TEST(DevicePath, NormalFormIsThePathWithItsAsciiLettersInLowerCase)
{
    // Only ASCII letters are lowered; nothing is parsed or formatted anew, so unparseable text and
    // unpadded ids pass through changed only in case.
    const struct {
        const char* text;
        const char* normal;
    } cases[] = {
        {"usb#vid_7ab1&pid_f1a5#1-1.4", "usb#vid_7ab1&pid_f1a5#1-1.4"},
        {"USB#VID_7AB1&PID_F1A5#1-1.4", "usb#vid_7ab1&pid_f1a5#1-1.4"},
        {"\\\\?\\USB#VID_7AB1&PID_F1A5#5&1A2B3C&0&2#{A5DCBF10-6530-11D2-901F-00C04FB951ED}",
         "\\\\?\\usb#vid_7ab1&pid_f1a5#5&1a2b3c&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"},
        {"\\\\.\\Usb#Vid_7ab1&Pid_f1a5#x", "\\\\.\\usb#vid_7ab1&pid_f1a5#x"},
        {"SIM#vid_7ab1&pid_f1a5#Bench Table", "sim#vid_7ab1&pid_f1a5#bench table"},
        {"replay#vid_7ab1&pid_f1a5#recording-1", "replay#vid_7ab1&pid_f1a5#recording-1"},
        // Not only paths that parse; the IDs keep their digits, nothing is formatted anew.
        {"Not A Path", "not a path"},
        {"usb#VID_1&PID_2", "usb#vid_1&pid_2"},
        {"", ""},
        // Bytes beyond ASCII (a UTF-8 name) are left alone.
        {"sim#vid_7ab1&pid_f1a5#\xc3\x84-Table", "sim#vid_7ab1&pid_f1a5#\xc3\x84-table"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DevicePath::normalized(c.text), c.normal) << c.text;
        // Normalizing an already normal path must change nothing.
        EXPECT_EQ(DevicePath::normalized(c.normal), c.normal) << c.normal;
    }
}

TEST(DevicePath, TwoPathsNameTheSameTableWhenTheirNormalFormsAreEqual)
{
    const char* const windows = "\\\\?\\usb#vid_7ab1&pid_f1a5#5&1a2b3c&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"usb#vid_7ab1&pid_f1a5#1-1.4", "usb#vid_7ab1&pid_f1a5#1-1.4", true},
        {"usb#vid_7ab1&pid_f1a5#1-1.4", "USB#VID_7AB1&PID_F1A5#1-1.4", true},
        {windows, "\\\\?\\USB#VID_7AB1&PID_F1A5#5&1A2B3C&0&2#{A5DCBF10-6530-11D2-901F-00C04FB951ED}", true},
        {"Sim#vid_7ab1&pid_f1a5#Bench", "sim#VID_7ab1&pid_F1A5#bench", true},
        {"", "", true},
        // Another port, interface class, scheme or spelling is another table.
        {"usb#vid_7ab1&pid_f1a5#1-1.4", "usb#vid_7ab1&pid_f1a5#1-1.5", false},
        {windows, "\\\\?\\usb#vid_7ab1&pid_f1a5#5&1a2b3c&0&2#{88bae032-5a81-49f0-bc3d-a4ff138216d6}", false},
        {windows, "\\\\.\\usb#vid_7ab1&pid_f1a5#5&1a2b3c&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", false},
        {"sim#vid_7ab1&pid_f1a5#t", "replay#vid_7ab1&pid_f1a5#t", false},
        {"usb#vid_7ab1&pid_f1a5#1-1", "sim#vid_7ab1&pid_f1a5#1-1", false},
        {"sim#vid_7ab1&pid_f1a5#t", "sim#vid_7ab1&pid_f1a5#t2", false},
        {"usb#vid_1&pid_2#x", "usb#vid_0001&pid_0002#x", false},
        {"sim#vid_7ab1&pid_f1a5#t", "", false},
        {"sim#vid_7ab1&pid_f1a5#\xc3\x84", "sim#vid_7ab1&pid_f1a5#\xc3\xa4", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DevicePath::sameTable(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(DevicePath::sameTable(c.b, c.a), c.same) << c.b << " / " << c.a;
        EXPECT_EQ(DevicePath::normalized(c.a) == DevicePath::normalized(c.b), c.same) << c.a << " / " << c.b;
    }
}

// The scheme as the device factory picks a backend by it, in either case.
TEST(DevicePath, HasSchemeComparesTheSchemeBeforeTheFirstHashInNormalForm)
{
    // The scheme is the text before the first hash after any prefix, compared in normal form: a
    // bare sim matches, a leading hash leaves an empty scheme, sim later in the path does not
    // count, and an empty path has only the empty scheme.
    const struct {
        const char* path;
        const char* scheme;
        bool has;
    } cases[] = {
        {"sim#vid_7ab1&pid_f1a5#bench", DevicePath::kSimulatorScheme, true},
        {"SIM#VID_7AB1&PID_F1A5#bench", DevicePath::kSimulatorScheme, true},
        {"sim", DevicePath::kSimulatorScheme, true},
        {"simulated#vid_7ab1&pid_f1a5#bench", DevicePath::kSimulatorScheme, false},
        {"si#vid_7ab1&pid_f1a5#bench", DevicePath::kSimulatorScheme, false},
        {"#sim#vid_7ab1&pid_f1a5#bench", DevicePath::kSimulatorScheme, false},
        {"replay#vid_7ab1&pid_f1a5#table", DevicePath::kSimulatorScheme, false},
        {"replay#vid_7ab1&pid_f1a5#table", "replay", true},
        {"usb#vid_7ab1&pid_f1a5#1-1.4", "usb", true},
        {"usb#vid_7ab1&pid_f1a5#sim", DevicePath::kSimulatorScheme, false},
        {"\\\\?\\USB#VID_7AB1&PID_F1A5#5&1a2b3c&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", "usb", true},
        {"\\\\?\\sim#vid_7ab1&pid_f1a5#bench", DevicePath::kSimulatorScheme, true},
        {"", DevicePath::kSimulatorScheme, false},
        {"", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DevicePath::hasScheme(c.path, c.scheme), c.has) << c.path << " / " << c.scheme;
    }
}

} // namespace
