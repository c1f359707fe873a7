// The settings of one simulated table: its USB identity, its starting versions, its speed and
// where its flash is kept. Given when the table is plugged (virtual bus) or on tabrix-sim's
// command line.
#pragma once

#include "usb/TableUsbIds.h"

#include <array>
#include <cstdint>
#include <string>

namespace Kalder::DeviceDriver::Tabrix::Sim {

struct TableSettings {
    /// The USB serial-number string; empty means the device has none.
    std::string serialNumber = "12345";
    std::uint16_t vendorId = USB::kTableVendorId;
    std::uint16_t productId = USB::kTableProductId;
    /// Version of the firmware in flash when the table is made; 0 leaves the application area
    /// erased, so that the table starts in its bootloader.
    std::uint16_t firmwareVersion = 0x0105;
    std::uint8_t printVersion = 3;
    std::uint16_t bootloaderVersion = 0x0100;
    /// Whether the table's bridge knows the event character and the latency timer requests; a
    /// bridge that does not (a clone of one) stalls them and keeps its default.
    bool bridgeKnowsEventCharacter = true;
    bool bridgeKnowsLatencyTimer = true;
    /// 1 behaves as a real table, 0 answers at once, values between scale every delay.
    double speed = 1.0;
    /// When set, the flash is read from this file if it exists and written back after every
    /// change, so that it survives restarts of the simulator.
    std::string flashFile;

    // Values the firmware reports; their meaning is the table's own.
    std::array<std::uint32_t, 7> metrics = {400000, 300000, 250, 1200, 5, 0x00010203, 42};
    std::uint16_t wordY4 = 0x0203;
    std::uint16_t wordY5 = 0x0010;
};

} // namespace Kalder::DeviceDriver::Tabrix::Sim
