// The line both programs print for --version: the program's name and version and the version of
// the firmware it carries, e.g. "tabrix-fwupdate 1.0.70.4590 (built-in firmware 1.07)".
#pragma once

#include <string>
#include <string_view>

namespace Kalder::Tabrix {

/// The --version line of the program named `program`, without a line break.
std::string VersionLine(std::string_view program);

} // namespace Kalder::Tabrix
