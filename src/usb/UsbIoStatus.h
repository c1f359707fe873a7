// Statuses of the USBIO driver and their texts. Every USB failure of the device layer is expressed
// as one of these statuses (the libusb backend maps its errors onto them), so that messages read
// the same whichever backend reached the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Kalder::DeviceDriver::Tabrix::USB::UsbIoStatus {

constexpr std::uint32_t Success = 0x00000000;
constexpr std::uint32_t EndpointHalted = 0xE0000030;
constexpr std::uint32_t DeviceNotResponding = 0xE0000005;
constexpr std::uint32_t DataOverrun = 0xE0000008;
constexpr std::uint32_t NoSystemMemory = 0xE0000100;
constexpr std::uint32_t ShortTransfer = 0xE0000900;
constexpr std::uint32_t NotSupported = 0xE0000E00;
constexpr std::uint32_t Cancelled = 0xE0010000;
constexpr std::uint32_t OperationFailed = 0xE0001000;
constexpr std::uint32_t OutOfMemory = 0xE0001003;
constexpr std::uint32_t DeviceRemoved = 0xE000100A;
constexpr std::uint32_t Timeout = 0xE000100C;
constexpr std::uint32_t InvalidDirection = 0xE0001010;
constexpr std::uint32_t PipeNotFound = 0xE0001013;
constexpr std::uint32_t InterfaceNotFound = 0xE0001016;
constexpr std::uint32_t InvalidParameter = 0xE0001018;
constexpr std::uint32_t ApiVersionMismatch = 0xE000101C;
constexpr std::uint32_t InvalidProcess = 0xE000101F;
constexpr std::uint32_t ExclusiveUse = 0xE0001020;
constexpr std::uint32_t OpenedByOtherProcess = 0xE0001021;
constexpr std::uint32_t DeviceNotFound = 0xE0001100;
constexpr std::uint32_t DeviceNotOpen = 0xE0001102;
constexpr std::uint32_t HandleAlreadyOpen = 0xE0001107;

/// Characters of the buffer the device layer formats statuses into.
constexpr std::size_t kTextBufferLength = 256;

/// The text of the first table row with this status, or null when no row has it.
const char* rowText(std::uint32_t status);

/// Writes "Error code 0x%08X: %s" with the status and its row's text ("Windows system error
/// code." as the text for a status without a row). The text is cut to the buffer and always terminated; a
/// buffer of length 0 (or a null buffer) is left untouched. Returns the characters written,
/// without the terminator.
std::size_t errorText(wchar_t* buffer, std::size_t length, std::uint32_t status);

/// errorText into a kTextBufferLength buffer, narrowed to bytes character by character.
std::string text(std::uint32_t status);

} // namespace Kalder::DeviceDriver::Tabrix::USB::UsbIoStatus
