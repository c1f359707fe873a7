// One entry of a property store: a value reached through std::any, with its type and text form.
// Owned by shared pointer in the store's map; stored and dynamic properties derive from it.
#pragma once

#include <any>
#include <string>
#include <typeinfo>

namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration {

class BaseProperty {
public:
    BaseProperty() = default;
    BaseProperty(const BaseProperty&) = delete;
    BaseProperty& operator=(const BaseProperty&) = delete;
    virtual ~BaseProperty() = default;

    /// Writes the value; value must hold the property's type (TabrixException 0x5005104 if not).
    virtual void setValue(const std::any& value) = 0;
    /// Reads the value; a dynamic property may run its getter (and pass on what it throws).
    virtual std::any getValue() = 0;
    virtual const std::type_info& type() const = 0;
    /// The text read as the property's type. Throws boost::bad_lexical_cast for text that is
    /// no such value, and TabrixException 0x5005104 for a type without a text-to-value form.
    virtual std::any fromString(const std::string& text) const = 0;
    /// The value (of the property's type) as text.
    virtual std::string toString(const std::any& value) const = 0;
};

} // namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration
