// A property whose reads call a getter and whose writes call a setter (for table values, each
// call sends a command). A cached one calls its getter once and then keeps the value read or written.
#pragma once

#include "configuration/TemplateBaseProperty.h"

#include <functional>

namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration {

template <typename T>
class DynamicProperty : public TemplateBaseProperty<T> {
    static_assert(!std::is_same_v<T, ShortList>, "lists are stored properties only");

public:
    using Getter = std::function<T()>;
    using Setter = std::function<void(const T&)>;

    /// Either function may be empty: no setter makes the property read-only, no getter makes it
    /// readable only after a write when it is cached.
    DynamicProperty(Getter getter, Setter setter, bool cached)
        : mGetter(std::move(getter)), mSetter(std::move(setter)), mCached(cached)
    {
    }

    /// Throws 0x5005105 when there is neither a getter nor a cached value; passes on what the
    /// getter throws (nothing is cached then).
    std::any getValue() override
    {
        if (mCached && mHasCache) {
            return mCache;
        }
        if (!mGetter) {
            throw TabrixException(PropertyError::ValueNotSet, "Value of dynamic property wasn't set");
        }
        std::any value(mGetter());
        if (mCached) {
            mCache = value;
            mHasCache = true;
        }
        return value;
    }

    /// Throws 0x5005101 without a setter and 0x5005104 for a value of another type; passes on
    /// what the setter throws, leaving the cache as it was.
    void setValue(const std::any& value) override
    {
        if (!mSetter) {
            throw TabrixException(PropertyError::ReadOnly, PropertyError::kReadOnly);
        }
        mSetter(this->typed(value));
        if (mCached) {
            mCache = value;
            mHasCache = true;
        }
    }

    bool isCached() const { return mCached; }

private:
    const Getter mGetter;
    const Setter mSetter;
    const bool mCached;
    std::any mCache;
    bool mHasCache = false;
};

} // namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration
