// The text form of property values, used when a property is read or written as another type:
// decimal numbers, "0" and "1" for bool, and ";"-separated decimals for a list of shorts.
#pragma once

#include "configuration/PropertyErrors.h"
#include "utilities/TabrixException.h"

#include <boost/lexical_cast.hpp>

#include <limits>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration {

using ShortList = std::vector<short>;

/// The value as text; a list gives its elements separated by ";" (empty list, empty text).
template <typename T>
std::string toText(const T& value)
{
    if constexpr (std::is_same_v<T, ShortList>) {
        std::string text;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i != 0) {
                text += ';';
            }
            text += std::to_string(value[i]);
        }
        return text;
    } else {
        return boost::lexical_cast<std::string>(value);
    }
}

/// The text read as a T. Throws boost::bad_lexical_cast for text that is no T; the store turns
/// that into a TabrixException naming the key. A list has no text-to-value form: TabrixException
/// 0x5005104.
template <typename T>
T fromText(const std::string& text)
{
    if constexpr (std::is_same_v<T, ShortList>) {
        (void)text;
        throw TabrixException(PropertyError::WrongType, PropertyError::kWrongType);
    } else {
        // The conversion library reads "-1" as an unsigned number by wrapping it around
        // (4294967295); a negative text is no unsigned value, so it is refused here.
        if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>) {
            if (text.find('-') != std::string::npos) {
                throw boost::bad_lexical_cast(typeid(std::string), typeid(T));
            }
        }
        // The conversion library reads a type narrower than int in int arithmetic that can
        // overflow (undefined behaviour) on long digit strings: read those as long long and check
        // the range here.
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) < sizeof(int)) {
            const long long wide = boost::lexical_cast<long long>(text);
            if (wide < static_cast<long long>(std::numeric_limits<T>::min())
                || wide > static_cast<long long>(std::numeric_limits<T>::max())) {
                throw boost::bad_lexical_cast(typeid(std::string), typeid(T));
            }
            return static_cast<T>(wide);
        }
        return boost::lexical_cast<T>(text);
    }
}

/// A readable name of a value type, for messages ("unsigned int", "std::string", ...).
std::string typeName(const std::type_info& type);

} // namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration
