// The table's version numbers as text. A version is 16 bits, high byte major, low byte minor, and is
// written "1.07". The one reader and writer of that form for the updater, the tool and the simulator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Kalder::Utilities::VersionText {

/// "%1.%2": the major in decimal, the minor in decimal at least two digits wide (0x0107 gives
/// "1.07", 0x0A05 "10.05"). Only the low 16 bits of version count.
std::string format(std::uint32_t version);

/// Reads "M.NN": one to three decimal digits of major (at most 255), a dot and exactly two decimal
/// digits of minor. Anything else gives no value: "1.5" is not 1.05, nor are "1.005", "256.00",
/// " 1.07", "1.07 " or "+1.07".
std::optional<std::uint16_t> parse(std::string_view text);

/// parse, for programs that read a version from their command line: a text that is no version
/// throws std::invalid_argument naming it.
std::uint16_t require(std::string_view text);

} // namespace Kalder::Utilities::VersionText
