// The text of a USB string descriptor as the device layer reports it (the serial number). Every
// backend reads the descriptor its own way and hands the bytes received here, so that a table's
// serial number reads the same whichever backend reached it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace Kalder::DeviceDriver::Tabrix::USB::UsbStringDescriptor {

/// The descriptor type byte of a string descriptor.
constexpr std::uint8_t kType = 0x03;

/// The text of the string descriptor in `received` (the bytes the device returned: a length byte,
/// the type byte, then UTF-16LE characters). The descriptor's own length byte, within what was
/// received, bounds the text; a half character at the end is dropped and a NUL character ends it.
/// Serial numbers are ASCII, so every other character is shown as '?'. A reply too short for the
/// header holds no text: the result is empty. The type byte is not looked at.
std::string text(std::span<const std::uint8_t> received);

} // namespace Kalder::DeviceDriver::Tabrix::USB::UsbStringDescriptor
