// A stored property: holds its value, may refuse writes (read-only) or check them (validator).
// Created by Properties::add, or directly where a validator is wanted.
#pragma once

#include "configuration/TemplateBaseProperty.h"

#include <functional>

namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration {

template <typename T>
class Property : public TemplateBaseProperty<T> {
public:
    using Validator = std::function<bool(const T&)>;

    /// Throws TabrixException 0x5005106 when validator is given and refuses initial.
    Property(const T& initial, bool readOnly, Validator validator = {})
        : mValue(initial), mReadOnly(readOnly), mValidator(std::move(validator))
    {
        check(initial);
    }

    /// Throws 0x5005101 when read-only, 0x5005104 for a value of another type and 0x5005106
    /// when the validator refuses it; the old value stays in all three cases.
    void setValue(const std::any& value) override
    {
        if (mReadOnly) {
            throw TabrixException(PropertyError::ReadOnly, PropertyError::kReadOnly);
        }
        const T& content = this->typed(value);
        check(content);
        mValue = value;
    }

    std::any getValue() override { return mValue; }

    bool isReadOnly() const { return mReadOnly; }

private:
    void check(const T& value) const
    {
        if (mValidator && !mValidator(value)) {
            throw TabrixException(PropertyError::CheckFailed, "Property value check failed");
        }
    }

    std::any mValue;
    const bool mReadOnly;
    const Validator mValidator;
};

} // namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration
