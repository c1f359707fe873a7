// The firmware image that the program carries (an Intel HEX text in the resource bundle) and its
// version. The resource comes from the tabrix_builtin_firmware target, which the program links.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace BuiltInFirmware {

constexpr const char* kResourcePath = ":/Resources/FW_Tx.txf";
/// 1.07 in the table's encoding (high byte major, low byte minor).
constexpr std::uint16_t kVersion = 0x0107;

/// The image's bytes; empty when the resource is missing from the program.
QByteArray image();

} // namespace BuiltInFirmware
