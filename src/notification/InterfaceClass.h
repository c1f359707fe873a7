// A device-interface class: the 128-bit GUID under which a driver publishes a kind of device.
// Plain value type, written "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace Kalder::Utilities::USB {

struct InterfaceClass {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    /// Upper-case text in braces.
    std::string toString() const;
    /// Reads the braced form, hexadecimal digits in either case; empty for anything else.
    static std::optional<InterfaceClass> fromString(const std::string& text);

    auto operator<=>(const InterfaceClass&) const = default;
};

/// The interface class of every USB device ({A5DCBF10-6530-11D2-901F-00C04FB951ED}); stands in
/// for a pair that has no class of its own in the registry.
InterfaceClass genericUsbDeviceClass();

} // namespace Kalder::Utilities::USB
