// Type, text conversion and type checking for properties of one value type T.
// Limited to the value types the table's store uses.
#pragma once

#include "configuration/BaseProperty.h"
#include "configuration/PropertyText.h"

namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration {

template <typename T>
class TemplateBaseProperty : public BaseProperty {
    static_assert((std::is_same_v<T, std::string>) || (std::is_same_v<T, unsigned int>)
                      || (std::is_same_v<T, unsigned short>) || (std::is_same_v<T, bool>)
                      || (std::is_same_v<T, ShortList>),
                  "property values are std::string, unsigned int, unsigned short, bool or std::vector<short>");

public:
    const std::type_info& type() const override { return typeid(T); }

    std::any fromString(const std::string& text) const override { return std::any(fromText<T>(text)); }

    std::string toString(const std::any& value) const override { return toText(typed(value)); }

protected:
    /// The T inside value; a value of another type would corrupt the property, so it is refused.
    static const T& typed(const std::any& value)
    {
        const T* content = std::any_cast<T>(&value);
        if (content == nullptr) {
            throw TabrixException(PropertyError::WrongType, PropertyError::kWrongType);
        }
        return *content;
    }
};

} // namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration
