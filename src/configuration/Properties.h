// A named, typed key-value store of properties. Stores are linked in groups: a key missing here
// is looked up in the other stores of the group, then in the process-wide "Global" store.
// Held by shared pointer by its users (the table's manager and command groups); not thread-safe:
// one store is used by one thread at a time. Only the group registry is locked.
#pragma once

#include "configuration/DynamicProperty.h"
#include "configuration/Property.h"

#include <map>
#include <memory>

namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration {

class Properties {
public:
    /// Without parent the store starts a group of its own; with one it joins the parent's group.
    /// Throws TabrixException 0x5005103 for a parent that is in no group.
    Properties(Properties* parent, const std::string& name);
    /// Leaves the group; safe also during static destruction at process exit.
    ~Properties();
    Properties(const Properties&) = delete;
    Properties& operator=(const Properties&) = delete;

    const std::string& name() const { return mName; }

    /// Stores a Property<T> under the key's decimal text, replacing what was there.
    template <typename T>
    void add(unsigned int key, const T& value, bool readOnly)
    {
        mProperties[std::to_string(key)] = std::make_shared<Property<T>>(value, readOnly);
    }

    /// Stores a DynamicProperty<T> under the key's decimal text, replacing what was there.
    template <typename T>
    void addDynamic(unsigned int key, typename DynamicProperty<T>::Getter getter,
                    typename DynamicProperty<T>::Setter setter, bool cached)
    {
        mProperties[std::to_string(key)] =
            std::make_shared<DynamicProperty<T>>(std::move(getter), std::move(setter), cached);
    }

    /// This store, then its group in order, then the global store; empty when none has the key.
    /// Throws 0x5005103 when this store is in no group.
    std::shared_ptr<BaseProperty> find(const std::string& key) const;

    /// The property's value as T, through its text form when the property has another type.
    /// Throws 0x5005102 for an empty or unknown key and 0x5005104 for a value that does not
    /// convert; passes on what a getter throws.
    template <typename T>
    T get(const std::string& key) const
    {
        const std::shared_ptr<BaseProperty> property = require(key);
        const std::any value = property->getValue();
        if (property->type() == typeid(T)) {
            const T* content = std::any_cast<T>(&value);
            if (content == nullptr) {
                throw TabrixException(PropertyError::WrongType, PropertyError::kWrongType);
            }
            return *content;
        }
        const std::string text = property->toString(value);
        try {
            return fromText<T>(text);
        } catch (const boost::bad_lexical_cast&) {
            throwConversionError(key, text, typeid(T));
        }
    }

    /// Writes value, through its text form when the property has another type. Throws as get
    /// does, plus the property's own refusals (read-only, check); passes on what a setter throws.
    template <typename T>
    void set(const std::string& key, const T& value)
    {
        const std::shared_ptr<BaseProperty> property = require(key);
        if (property->type() == typeid(T)) {
            property->setValue(std::any(value));
            return;
        }
        const std::string text = toText(value);
        std::any converted;
        try {
            converted = property->fromString(text);
        } catch (const boost::bad_lexical_cast&) {
            throwConversionError(key, text, property->type());
        }
        property->setValue(converted);
    }

    /// The process-wide store named "Global", made on first use and destroyed at process exit;
    /// not to be used from static destructors.
    static Properties& global();

private:
    std::shared_ptr<BaseProperty> findOwn(const std::string& key) const;
    std::shared_ptr<BaseProperty> require(const std::string& key) const;
    [[noreturn]] static void throwConversionError(const std::string& key, const std::string& text,
                                                  const std::type_info& target);

    std::map<std::string, std::shared_ptr<BaseProperty>> mProperties;
    const std::string mName;
};

} // namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration
