#include "usb/UsbStringDescriptor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace Descriptor = Kalder::DeviceDriver::Tabrix::USB::UsbStringDescriptor;

struct TextCase {
    const char* name;
    std::vector<std::uint8_t> received;
    std::string text;
};

// Replies as a device or a driver hands them back: the length byte and the bytes received
// disagree, the header is cut short, the type byte is not a string's (not looked at, as before), the text is
// not ASCII.
const TextCase kTextCases[] = {
    {"serial number", {12, 3, '1', 0, '2', 0, '3', 0, '4', 0, '5', 0}, "12345"},
    {"empty", {2, 3}, ""},
    {"nothing received", {}, ""},
    {"short header", {12}, ""},
    {"header without a character", {4, 3}, ""},
    {"another descriptor type, read as text all the same", {6, 1, '7', 0, '8', 0}, "78"},
    {"odd length drops the half character", {7, 3, '7', 0, '8', 0, '9'}, "78"},
    {"odd number of bytes received", {8, 3, '7', 0, '8', 0, '9'}, "78"},
    {"length byte shorter than the data", {6, 3, '7', 0, '8', 0, '9', 0}, "78"},
    {"length byte longer than the data", {255, 3, '7', 0, '8', 0}, "78"},
    {"length byte below the header", {1, 3, '7', 0}, ""},
    {"ends at a NUL", {8, 3, '4', 0, 0, 0, '5', 0}, "4"},
    {"non-ASCII shown as '?'", {10, 3, '1', 0, 0xE9, 0x00, 0x3A, 0x04, '3', 0}, "1??3"},
    {"high byte set on an ASCII low byte", {6, 3, '1', 0x01, '2', 0}, "?2"},
    {"last ASCII character", {4, 3, 0x7F, 0}, "\x7F"},
};

TEST(UsbStringDescriptor, TextOfEachReply)
{
    for (const TextCase& c : kTextCases) {
        EXPECT_EQ(Descriptor::text(c.received), c.text) << c.name;
    }
}

TEST(UsbStringDescriptor, LongestDescriptorReadsWhole)
{
    // A length byte of 255 holds 126 characters and a half one, which is dropped.
    std::vector<std::uint8_t> received{255, Descriptor::kType};
    for (int i = 0; i < 127; ++i) {
        received.push_back(static_cast<std::uint8_t>('0' + i % 10));
        received.push_back(0);
    }
    const std::string text = Descriptor::text(received);
    ASSERT_EQ(text.size(), 126U);
    EXPECT_EQ(text.substr(0, 12), "012345678901");
    EXPECT_EQ(text.back(), '5');
}

} // namespace
