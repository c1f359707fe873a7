#include "updater/core/VersionLine.h"

#include "updater/core/BuiltInFirmware.h"
#include "updater/core/ProgramVersion.h"

#include <cstdio>

namespace Kalder::Tabrix {

std::string VersionLine(std::string_view program)
{
    // The firmware version as tables show it: major, then the minor part two digits wide.
    char firmware[16];
    std::snprintf(firmware, sizeof firmware, "%u.%02u", unsigned(BuiltInFirmware::kVersion >> 8),
                  unsigned(BuiltInFirmware::kVersion & 0xFF));
    return std::string(program) + " " + ProgramVersion::kText + " (built-in firmware " + firmware + ")";
}

} // namespace Kalder::Tabrix
