// SHA-256 of a text, for naming a firmware image exactly in the update history.
#pragma once

#include <string>
#include <string_view>

namespace Kalder::Utilities {

/// The SHA-256 digest of the bytes in 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

} // namespace Kalder::Utilities
