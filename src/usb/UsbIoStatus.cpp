/*
 * Maps USBIO status codes to fixed texts through a constant table and formats them as "Error code
 * 0x%08X: <text>". rowText searches the table. errorText formats into a caller's wide-character
 * buffer, cutting to fit. text runs errorText through a kTextBufferLength buffer and narrows the
 * result to a std::string, so both entry points produce the same words.
 */
#include "usb/UsbIoStatus.h"

#include <array>
#include <cstdio>
#include <cwchar>

namespace Kalder::DeviceDriver::Tabrix::USB::UsbIoStatus {

namespace {

struct Row {
    // Matched by exact equality with the status asked for.
    std::uint32_t status;
    // A string literal with static lifetime, so rowText can hand it out without copying.
    const char* text;
};

// Searched from the top; the first row with the status wins.
constexpr Row kRows[] = {
    {0x00000000u, "No error."},
    {0xE0000001u, "HC Error: Wrong CRC."},
    {0xE0000002u, "HC Error: Wrong bit stuffing."},
    {0xE0000003u, "HC Error: Data toggle mismatch."},
    {0xE0000004u, "HC Error: stall PID."},
    {0xE0000005u, "HC Error: Device not responding."},
    {0xE0000006u, "HC Error: PID check failed."},
    {0xE0000007u, "HC Error: Unexpected PID."},
    {0xE0000008u, "HC Error: Data Overrun."},
    {0xE0000009u, "HC Error: Data Underrun."},
    {0xE000000Au, "HC Error: Reserved1."},
    {0xE000000Bu, "HC Error: Reserved2."},
    {0xE000000Cu, "HC Error: Buffer Overrun."},
    {0xE000000Du, "HC Error: Buffer Underrun."},
    {0xE000000Fu, "HC Error: Not accessed."},
    {0xE0000010u, "HC Error: FIFO error."},
    {0xE0000011u, "HC Error: XACT error."},
    {0xE0000012u, "HC Error: Babble detected."},
    {0xE0000013u, "HC Error: Data buffer error."},
    {0xE0000030u, "USBD Error: Endpoint halted."},
    {0xE0000100u, "USBD Error: No system memory."},
    {0xE0000200u, "USBD Error: Invalid URB function."},
    {0xE0000300u, "USBD Error: Invalid parameter."},
    {0xE0000400u, "USBD Error: Busy."},
    {0xE0000500u, "USBD Error: Request failed."},
    {0xE0000600u, "USBD Error: Invalid pipe handle."},
    {0xE0000700u, "USBD Error: No bandwidth available."},
    {0xE0000800u, "USBD Error: Internal HC error."},
    {0xE0000900u, "USBD Error: Short transfer."},
    {0xE0000A00u, "USBD Error: Bad start frame."},
    {0xE0000B00u, "USBD Error: Isochronous request failed."},
    {0xE0000C00u, "USBD Error: Frame control owned."},
    {0xE0000D00u, "USBD Error: Frame control not owned."},
    {0xE0000E00u, "USBD Error: Not supported."},
    {0xE0000F00u, "USBD Error: Invalid configuration descriptor."},
    {0xE8001000u, "USBD Error: Insufficient resources."},
    {0xE0002000u, "USBD Error: Set configuration failed."},
    {0xE0003000u, "USBD Error: Buffer too small."},
    {0xE0004000u, "USBD Error: Interface not found."},
    {0xE0005000u, "USBD Error: Invalid pipe flags."},
    {0xE0006000u, "USBD Error: Timeout."},
    {0xE0007000u, "USBD Error: Device gone."},
    {0xE0008000u, "USBD Error: Status not mapped."},
    {0xE0010000u, "USBD Error: cancelled."},
    {0xE0020000u, "USBD Error: ISO not accessed by hardware."},
    {0xE0030000u, "USBD Error: ISO TD error."},
    {0xE0040000u, "USBD Error: ISO NA late USB port."},
    {0xE0050000u, "USBD Error: ISO not accessed, submitted too late."},
    {0xE0001000u, "Operation failed."},
    {0xE0001001u, "Input buffer too small."},
    {0xE0001002u, "Output buffer too small."},
    {0xE0001003u, "Out of memory."},
    {0xE0001004u, "There are pending requests."},
    {0xE0001005u, "USB device is already configured."},
    {0xE0001006u, "USB device is not configured."},
    {0xE0001007u, "There are open pipes."},
    {0xE0001008u, "Either handle or pipe is already bound."},
    {0xE0001009u, "Handle is not bound to a pipe."},
    {0xE000100Au, "Device is removed."},
    {0xE000100Bu, "Control code is not supported."},
    {0xE000100Cu, "The request has been timed out."},
    {0xE000100Du, "Invalid recipient."},
    {0xE000100Eu, "Invalid pipe type or invalid request type."},
    {0xE000100Fu, "Invalid I/O control code."},
    {0xE0001010u, "Invalid direction of read/write operation."},
    {0xE0001011u, "Too much ISO packets."},
    {0xE0001012u, "Request pool empty."},
    {0xE0001013u, "Pipe not found."},
    {0xE0001014u, "Invalid ISO packet."},
    {0xE0001015u, "Out of address space. Not enough system resources."},
    {0xE0001016u, "Interface not found."},
    {0xE0001017u, "Invalid device state (stopped or power down)."},
    {0xE0001018u, "Invalid parameter."},
    {0xE000101Au, "Power state not allowed. Set to D0 first."},
    {0xE000101Bu, "Device powered down."},
    {0xE000101Cu, "API Version does not match."},
    {0xE000101Du, "Set configuration failed."},
    {0xE000101Fu, "Invalid process."},
    {0xE0001020u, "The device is acquired by another process for exclusive use."},
    {0xE0001021u, "A different process has opened the device."},
    {0xE0001100u, "Device not found or acquired for exclusive use."},
    {0xE0001102u, "Device not open."},
    {0xE0001104u, "No such device instance."},
    {0xE0001105u, "An invalid parameter was passed."},
    {0xE0001107u, "The handle is already opened."},
};

// The text for any status that no row holds, so errorText always has words after the code.
constexpr const char* kUnknownStatusText = "Windows system error code.";

} // namespace

// Linear search over the whole table; null when no row matches, which errorText replaces with
// kUnknownStatusText.
const char* rowText(std::uint32_t status)
{
    for (const Row& row : kRows) {
        if (row.status == status) {
            return row.text;
        }
    }
    return nullptr;
}

std::size_t errorText(wchar_t* buffer, std::size_t length, std::uint32_t status)
{
    // Nothing is written, not even a terminator, because a zero-length buffer has no room for one.
    if (buffer == nullptr || length == 0) {
        return 0;
    }
    const char* rowTextOrNull = rowText(status);
    const char* text = rowTextOrNull != nullptr ? rowTextOrNull : kUnknownStatusText;
    // The full text always fits here (the longest row has 62 characters); cutting happens below.
    std::array<char, 128> narrow{};
    // Formats into the narrow buffer first; for 0xE000100C this gives "Error code 0xE000100C: The
    // request has been timed out.", which is 54 characters.
    const int written =
        std::snprintf(narrow.data(), narrow.size(), "Error code 0x%08X: %s", static_cast<unsigned>(status), text);
    // A negative result (an encoding error) counts as nothing written; an over-long result is
    // clamped to the 127 characters snprintf actually stored.
    std::size_t count = written > 0 ? static_cast<std::size_t>(written) : 0;
    if (count >= narrow.size()) {
        count = narrow.size() - 1;
    }
    // length is at least 1 here, so length - 1 cannot wrap. With length 10, the example above is
    // cut to "Error cod" and the terminator goes at index 9.
    if (count > length - 1) {
        count = length - 1;
    }
    for (std::size_t i = 0; i < count; ++i) {
        // Going through unsigned char keeps bytes above 0x7F from sign-extending into large wide
        // characters.
        buffer[i] = static_cast<wchar_t>(static_cast<unsigned char>(narrow[i]));
    }
    // The terminator always fits, since count is at most length - 1.
    buffer[count] = L'\0';
    return count;
}

std::string text(std::uint32_t status)
{
    // 256 wide characters exceed the 127 the narrow buffer can produce, so nothing is cut on this
    // path.
    std::array<wchar_t, kTextBufferLength> buffer{};
    const std::size_t count = errorText(buffer.data(), buffer.size(), status);
    std::string result;
    result.reserve(count);
    // Each wide character is narrowed back to one byte; every table text is ASCII, so nothing is
    // lost.
    for (std::size_t i = 0; i < count; ++i) {
        result.push_back(static_cast<char>(buffer[i]));
    }
    return result;
}

} // namespace Kalder::DeviceDriver::Tabrix::USB::UsbIoStatus
