// The firmware image that the programs carry (the Intel HEX text of src/resources/FW_Tx.txf,
// compiled in at build time) and its version.
#pragma once

#include <cstdint>
#include <string>

namespace Kalder::Tabrix {

namespace BuiltInFirmware {

/// 1.07 in the table's encoding (high byte major, low byte minor).
constexpr std::uint16_t kVersion = 0x0107;

/// The image's bytes.
const std::string& image();

} // namespace BuiltInFirmware

} // namespace Kalder::Tabrix
