// Builds Intel HEX record lines with their checksums, for tests that need firmware texts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

namespace TabrixTest {

/// One record line (CR LF ended): count, offset, type, data and checksum.
inline std::string hexRecord(std::uint16_t offset, std::uint8_t type, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(offset >> 8),
                                    static_cast<std::uint8_t>(offset), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.push_back(static_cast<std::uint8_t>(~std::accumulate(bytes.begin(), bytes.end(), 0u) + 1));
    std::string line = ":";
    char hex[3];
    for (auto b : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        line += hex;
    }
    return line + "\r\n";
}

/// An extended linear address record for the address's upper half, then a data record.
inline std::string hexData(std::uint32_t address, const std::vector<std::uint8_t>& bytes)
{
    return hexRecord(0, 4, {static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16)})
           + hexRecord(static_cast<std::uint16_t>(address), 0, bytes);
}

/// The end-of-file record that ends every whole firmware text.
inline std::string hexEnd()
{
    return hexRecord(0, 1, {});
}

} // namespace TabrixTest
