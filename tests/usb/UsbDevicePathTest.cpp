/*
 * Tests that UsbDevicePath turns a vendor id, a product id, a bus number and a chain of ports into
 * text of the form "usb#vid_xxxx&pid_xxxx#bus-port.port…", and parses that text back. Parsing
 * accepts either letter case, and every path that breaks the format is rejected with an empty
 * optional.
 */
#include "usb/UsbDevicePath.h"

#include <gtest/gtest.h>

namespace {

using Kalder::DeviceDriver::Tabrix::USB::UsbDevicePath;

TEST(UsbDevicePath, FormatsIdsInLowerCaseHexAndThePortChain)
{
    // Each id is written as four lowercase hex digits with leading zeros, so 0x00AB becomes
    // "00ab". The bus and ports are written in decimal, the bus joined by '-' and the ports by
    // '.'.
    UsbDevicePath path;
    path.vendorId = 0x1D6B;
    path.productId = 0x00AB;
    path.bus = 3;
    path.ports = {1, 12, 4};
    EXPECT_EQ(path.format(), "usb#vid_1d6b&pid_00ab#3-1.12.4");
}

TEST(UsbDevicePath, ParsesWhatItFormatsInEitherCase)
{
    const auto path = UsbDevicePath::parse("USB#VID_1D6B&PID_7AB1#1-1.4");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->vendorId, 0x1d6b);
    EXPECT_EQ(path->productId, 0x7ab1);
    EXPECT_EQ(path->bus, 1);
    EXPECT_EQ(path->ports, (std::vector<std::uint8_t>{1, 4}));
    // Formatting the parsed upper-case path and parsing it again gives an equal value, so the case
    // of the input is not kept.
    EXPECT_EQ(UsbDevicePath::parse(path->format()), path);

    // Bus 255 with seven ports is the largest path accepted; the rejected list refuses bus 256 and
    // eight ports.
    const auto deepest = UsbDevicePath::parse("usb#vid_ffff&pid_0000#255-1.2.3.4.5.6.7");
    ASSERT_TRUE(deepest.has_value());
    EXPECT_EQ(deepest->ports.size(), 7u);
}

TEST(UsbDevicePath, RejectsMalformedPaths)
{
    // Each entry breaks one rule: a missing part, a bus or port of zero or above 255, a leading
    // zero or sign, an empty port, or a trailing '#'. Others have ids that are not exactly four
    // hex digits, ids swapped or joined by '-', a scheme other than usb, a Windows interface path,
    // or a bus too long for any integer.
    const char* const bad[] = {
        "",
        "#",
        "usb",
        "usb#vid_1d6b&pid_7ab1",
        "usb#vid_1d6b&pid_7ab1#",
        "usb#vid_1d6b&pid_7ab1#1",
        "usb#vid_1d6b&pid_7ab1#1-",
        "usb#vid_1d6b&pid_7ab1#-1",
        "usb#vid_1d6b&pid_7ab1#1-1.",
        "usb#vid_1d6b&pid_7ab1#1-1..2",
        "usb#vid_1d6b&pid_7ab1#0-1",
        "usb#vid_1d6b&pid_7ab1#1-0",
        "usb#vid_1d6b&pid_7ab1#256-1",
        "usb#vid_1d6b&pid_7ab1#1-01",
        "usb#vid_1d6b&pid_7ab1#1-+1",
        "usb#vid_1d6b&pid_7ab1#1-1.2.3.4.5.6.7.8",
        "usb#vid_1d6b&pid_7ab1#1-1#extra",
        "usb#vid_1d6&pid_7ab1#1-1",
        "usb#vid_1d6bb&pid_7ab1#1-1",
        "usb#vid_1d6g&pid_7ab1#1-1",
        "usb#pid_7ab1&vid_1d6b#1-1",
        "usb#vid_1d6b-pid_7ab1#1-1",
        "sim#vid_1d6b&pid_7ab1#1-1",
        "\\\\?\\usb#vid_1d6b&pid_7ab1#5&1234#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
        "usb#vid_1d6b&pid_7ab1#99999999999999999999-1",
    };
    for (const char* path : bad) {
        EXPECT_FALSE(UsbDevicePath::parse(path).has_value()) << path;
    }
}

} // namespace
