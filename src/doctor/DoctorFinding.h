// One finding of `tabrix-fwupdate doctor`: which check, how it came out, what it saw and the
// command that fixes it. The checks of each platform make them; the command line prints them.
#pragma once

#include <string>

namespace Kalder::DeviceDriver::Tabrix::USB {

struct DoctorFinding {
    enum class Level { Ok, Warning, Problem };

    std::string check; ///< the check's short name, the same in every run ("udev-rule")
    Level level = Level::Ok;
    std::string seen; ///< what the check saw, in a sentence or two
    std::string fix;  ///< the command (or step) that fixes it; empty when there is nothing to do

    /// "ok", "warning" or "problem".
    static const char* levelName(Level level)
    {
        switch (level) {
        case Level::Ok:
            return "ok";
        case Level::Warning:
            return "warning";
        case Level::Problem:
            return "problem";
        }
        return "problem";
    }
};

} // namespace Kalder::DeviceDriver::Tabrix::USB
