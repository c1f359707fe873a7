#include "utilities/TabrixException.h"

namespace Kalder::DeviceDriver::Tabrix {

namespace {
// Exceptions belong to this logging category; like every category here it writes nothing.
constexpr const char* kCategory = "Tabrix.Exception";
} // namespace

TabrixException::TabrixException(std::uint32_t code, const std::string& message)
    : KalderException(static_cast<std::int32_t>(code), message)
{
    (void)kCategory;
}

TabrixException::TabrixException(std::uint32_t code, const boost::format& message)
    : TabrixException(code, message.str())
{
}

} // namespace Kalder::DeviceDriver::Tabrix
