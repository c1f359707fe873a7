// The error-code plan: 0x500 followed by an area digit and three digits within the area.
// Areas: 1 USB device, 2 table communication and commands, 3 firmware, 5 properties.
// Each layer names its own codes beside its code; the areas are fixed here.
#pragma once

#include <cstdint>

namespace Kalder::DeviceDriver::Tabrix::ErrorArea {

constexpr std::uint32_t UsbDevice = 0x5001000;
constexpr std::uint32_t Communication = 0x5002000;
constexpr std::uint32_t Firmware = 0x5003000;
constexpr std::uint32_t Properties = 0x5005000;

/// The area of a code (one of the constants above), or 0 for a code outside the plan.
constexpr std::uint32_t areaOf(std::uint32_t code)
{
    const std::uint32_t area = code & 0xFFFF000u;
    switch (area) {
    case UsbDevice:
    case Communication:
    case Firmware:
    case Properties:
        return area;
    default:
        return 0;
    }
}

} // namespace Kalder::DeviceDriver::Tabrix::ErrorArea
