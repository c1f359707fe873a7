// Fixed-width hexadecimal text, the form in which every number of a table command travels.
// Writing gives lower-case digits; reading accepts either case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Kalder::Utilities {

using ByteVector = std::vector<std::uint8_t>;

/// Two characters per byte. Throws TabrixException 0x5002005 for an odd number of characters
/// or for a character that is not a hexadecimal digit.
ByteVector hexToBytes(const std::string& text);

/// Two lower-case digits per byte; an empty vector gives an empty text.
std::string bytesToHex(const ByteVector& bytes);

/// The text read as one big-endian hexadecimal number, kept to the result's width (higher digits
/// fall away); an empty text gives 0. Throws TabrixException 0x5002005 for a non-hexadecimal character.
std::int16_t hexToInt16(const std::string& text);
std::uint16_t hexToUInt16(const std::string& text);
std::uint32_t hexToUInt32(const std::string& text);

/// Lower-case digits, zero-padded to width; a longer text keeps its last width characters.
std::string toHex(std::uint8_t value, std::size_t width);
std::string toHex(std::uint16_t value, std::size_t width);
std::string toHex(std::uint32_t value, std::size_t width);

} // namespace Kalder::Utilities
