/*
 * Tests the USB status text table. text gives "Error code 0x" with eight uppercase hex digits and
 * a colon, followed by the row's message, or "Windows system error code." for a status no row has.
 * rowText returns null for a status without a row. errorText writes the same text into a wide
 * buffer, cut to fit and NUL-terminated, and returns how many characters it wrote.
 */
#include "usb/UsbIoStatus.h"

#include <gtest/gtest.h>

#include <array>
#include <cwchar>
#include <string>

namespace {

namespace Status = Kalder::DeviceDriver::Tabrix::USB::UsbIoStatus;

struct TextCase {
    std::uint32_t status;
    const char* text;
};

// Rows that are easy to get wrong: neighbours differing in one digit, the first and last rows,
// statuses between rows, and Windows error codes that no row has.
const TextCase kTextCases[] = {
    {0x00000000, "Error code 0x00000000: No error."},
    {0xE8001000, "Error code 0xE8001000: USBD Error: Insufficient resources."},
    {0xE0001000, "Error code 0xE0001000: Operation failed."},
    {0xE0000100, "Error code 0xE0000100: USBD Error: No system memory."},
    {0xE0010000, "Error code 0xE0010000: USBD Error: cancelled."},
    {0xE000100C, "Error code 0xE000100C: The request has been timed out."},
    {0xE0001020, "Error code 0xE0001020: The device is acquired by another process for exclusive use."},
    {0xE0001102, "Error code 0xE0001102: Device not open."},
    {0xE0001107, "Error code 0xE0001107: The handle is already opened."},
    {0xE000000E, "Error code 0xE000000E: Windows system error code."},
    {0xE0001019, "Error code 0xE0001019: Windows system error code."},
    {0xE0001106, "Error code 0xE0001106: Windows system error code."},
    {0x00000002, "Error code 0x00000002: Windows system error code."},
    {0x000003E5, "Error code 0x000003E5: Windows system error code."},
    {0xFFFFFFFF, "Error code 0xFFFFFFFF: Windows system error code."},
};

TEST(UsbIoStatus, TextOfEachStatus)
{
    for (const TextCase& c : kTextCases) {
        EXPECT_EQ(Status::text(c.status), c.text);
    }
}

TEST(UsbIoStatus, TableHasItsEightyFiveRows)
{
    // Every row's status finds its own text; count the distinct statuses in the driver's ranges.
    int rows = 0;
    // Every status whose high part is one of these three and whose low part is below 0x60000 is
    // probed: 3 × 393216 = 1179648 calls. A row outside those ranges would not be counted.
    for (std::uint32_t high : {0x00000000u, 0xE0000000u, 0xE8000000u}) {
        for (std::uint32_t low = 0; low < 0x60000; ++low) {
            if (Status::rowText(high | low) != nullptr) {
                ++rows;
            }
        }
    }
    EXPECT_EQ(rows, 85);
}

TEST(UsbIoStatus, ErrorTextFillsAWideBuffer)
{
    std::array<wchar_t, 256> buffer{};
    buffer.fill(L'#');
    // The 256-character buffer is far longer than the 39-character text, so the whole text fits.
    // The returned count leaves out the terminating NUL.
    const std::size_t written = Status::errorText(buffer.data(), buffer.size(), 0xE0001102);
    EXPECT_EQ(std::wstring(buffer.data()), L"Error code 0xE0001102: Device not open.");
    EXPECT_EQ(written, std::wcslen(buffer.data()));
}

struct CutCase {
    std::size_t length;
    const wchar_t* expected;
};

TEST(UsbIoStatus, ErrorTextIsCutToTheBufferAndTerminated)
{
    // A length of n holds at most n − 1 characters and then the NUL. Length 1 gives "", 2 gives
    // "E", 23 gives the first 22 characters, and 40 fits all 39 characters of the text.
    const CutCase cases[] = {
        {1, L""},
        {2, L"E"},
        {12, L"Error code "},
        {23, L"Error code 0xE0001102:"},
        {39, L"Error code 0xE0001102: Device not open"},
        {40, L"Error code 0xE0001102: Device not open."},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.length);
        std::array<wchar_t, 64> buffer{};
        // The '#' fill shows whether any character past the given length was written.
        buffer.fill(L'#');
        const std::size_t written = Status::errorText(buffer.data(), c.length, 0xE0001102);
        EXPECT_EQ(std::wstring(buffer.data()), c.expected);
        EXPECT_EQ(written, std::wcslen(c.expected));
        // Nothing is written past the buffer's end.
        EXPECT_EQ(buffer[c.length], L'#');
    }
}

TEST(UsbIoStatus, ErrorTextLeavesAnEmptyBufferAlone)
{
    // A zero length or a null buffer makes errorText return 0 and write nothing.
    wchar_t untouched = L'#';
    EXPECT_EQ(Status::errorText(&untouched, 0, 0xE0001102), 0u);
    EXPECT_EQ(untouched, L'#');
    EXPECT_EQ(Status::errorText(nullptr, 10, 0xE0001102), 0u);
}

} // namespace
