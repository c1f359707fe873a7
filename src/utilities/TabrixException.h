// The one exception type thrown by the firmware, protocol, property and USB layers.
// Codes follow the plan in ErrorCodes.h; messages are built with boost::format.
#pragma once

#include "utilities/KalderException.h"

#include <boost/format.hpp>

namespace Kalder::DeviceDriver::Tabrix {

class TabrixException : public Kalder::Utilities::KalderException {
public:
    TabrixException(std::uint32_t code, const std::string& message);
    TabrixException(std::uint32_t code, const boost::format& message);
};

} // namespace Kalder::DeviceDriver::Tabrix
