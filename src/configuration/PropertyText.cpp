/*
 * Gives readable type names for messages: std::string and ShortList get fixed short names, and any
 * other type gets its demangled compiler name.
 */
#include "configuration/PropertyText.h"

#include <boost/core/demangle.hpp>

namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration {

std::string typeName(const std::type_info& type)
{
    if (type == typeid(std::string)) {
        return "std::string";
    }
    if (type == typeid(ShortList)) {
        return "std::vector<short>";
    }
    return boost::core::demangle(type.name());
}

} // namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration
