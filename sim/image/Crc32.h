// CRC-32 as used by the firmware header (reflected, polynomial 0xEDB88320, the zlib variant).
// Shared by the image generator and the simulated table's start-up check.
#pragma once

#include <cstdint>
#include <span>

namespace Kalder::DeviceDriver::Tabrix::Sim {

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous = 0);

} // namespace Kalder::DeviceDriver::Tabrix::Sim
