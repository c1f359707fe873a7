#include "usb/DevicePath.h"

#include <gtest/gtest.h>

namespace {

using Kalder::DeviceDriver::Tabrix::USB::DevicePath;

struct RoundTrip {
    const char* name;
    const char* text;
    DevicePath path;
};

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
    EXPECT_EQ(c.path.format(), c.text);
}

DevicePath windowsPath(const char* rest)
{
    DevicePath path = DevicePath::of("usb", 0x1d6b, 0x7ab1, rest);
    path.prefix = DevicePath::kWindowsPrefix;
    return path;
}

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
    EXPECT_EQ(DevicePath::withIds(paths, 0x1d6b, 0x7ab1),
              (std::vector<std::string>{"usb#vid_1d6b&pid_7ab1#1-1", "SIM#VID_1D6B&PID_7AB1#bench",
                                        "replay#vid_1d6b&pid_7ab1#table"}));
    EXPECT_TRUE(DevicePath::withIds(paths, 0x1d6b, 0).empty());
    EXPECT_TRUE(DevicePath::withIds({}, 0x1d6b, 0x7ab1).empty());
}

} // namespace
