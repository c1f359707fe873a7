// The application header that the simulated table's bootloader checks before it starts the
// firmware: 32 bytes at the start of sector 4, little-endian. Written by the image generator.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::Sim {

struct FirmwareHeader {
    static constexpr std::uint32_t kAddress = 0x8000; ///< start of sector 4
    static constexpr std::uint32_t kSize = 0x20;
    static constexpr std::uint32_t kMaxLength = 0x16000; ///< sectors 4 to 14
    static constexpr std::uint8_t kMagic[4] = {'T', 'B', 'X', 'F'};
    static constexpr std::uint16_t kLayout = 1;

    enum class Check { Valid, NoMagic, WrongLayout, HeaderCrc, BadLength, ImageCrc };

    std::uint16_t firmwareVersion = 0;
    std::uint8_t printVersion = 0;
    std::uint32_t length = 0;   ///< bytes from kAddress on, header included
    std::uint32_t imageCrc = 0; ///< CRC-32 of the bytes after the header up to length

    /// The 32 header bytes, with the header's own CRC in its last four bytes.
    std::vector<std::uint8_t> encode() const;

    /// Reads and checks a header against the application area (flash from kAddress on).
    /// The header is filled as far as it could be read.
    static Check read(std::span<const std::uint8_t> application, FirmwareHeader& header);
};

} // namespace Kalder::DeviceDriver::Tabrix::Sim
