/*
 * Implements store construction, group membership and key lookup through the PropertyRegistry
 * singleton, plus a process-wide "Global" store made lazily. A store without parent starts a
 * group, one with a parent joins the parent's group, and the destructor leaves it. find() checks
 * this store, then its group, then the global store unless that is already destroyed. require()
 * turns a miss into InvalidKey.
 */
#include "configuration/Properties.h"

#include "configuration/PropertyRegistry.h"

#include <atomic>

namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration {

namespace {

// Set once the global store is destroyed at exit; trivially destructible, so it stays readable
// for stores that are still looked up by later static destructors.
std::atomic<bool> gGlobalGone{false};

// The flag is set in the destructor body, before the member store is destroyed and leaves the
// registry, so lookups from that point on skip it.
struct GlobalStore {
    Properties store{nullptr, "Global"};
    ~GlobalStore() { gGlobalGone.store(true); }
};

GlobalStore& globalStore()
{
    static GlobalStore holder;
    return holder;
}

} // namespace

Properties::Properties(Properties* parent, const std::string& name) : mName(name)
{
    PropertyRegistry& registry = PropertyRegistry::instance();
    if (parent == nullptr) {
        registry.startGroup(*this);
    } else if (!registry.joinGroupOf(*parent, *this)) {
        throw TabrixException(PropertyError::BrokenRegistry, "Illegal parameter for constructor of Properties.");
    }
}

Properties::~Properties()
{
    PropertyRegistry::instance().leave(*this);
}

Properties& Properties::global()
{
    return globalStore().store;
}

std::shared_ptr<BaseProperty> Properties::findOwn(const std::string& key) const
{
    const auto entry = mProperties.find(key);
    return entry == mProperties.end() ? nullptr : entry->second;
}

std::shared_ptr<BaseProperty> Properties::find(const std::string& key) const
{
    if (std::shared_ptr<BaseProperty> own = findOwn(key)) {
        return own;
    }
    std::shared_ptr<BaseProperty> found;
    // found is filled by the group walk. A false result from visitGroupOf is treated as a store
    // outside any group and throws BrokenRegistry.
    const bool grouped = PropertyRegistry::instance().visitGroupOf(*this, [&](const Properties& store) {
        found = store.findOwn(key);
        return found != nullptr;
    });
    if (!grouped) {
        throw TabrixException(PropertyError::BrokenRegistry,
                              "Strange things happens. This should never ever be the case");
    }
    if (found) {
        return found;
    }
    // Outside the registry lock: making the global store on first use takes that lock.
    if (gGlobalGone.load()) {
        // Once the global store's destructor has begun, the lookup ends here instead of touching
        // that store.
        return nullptr;
    }
    return global().findOwn(key);
}

std::shared_ptr<BaseProperty> Properties::require(const std::string& key) const
{
    if (key.empty()) {
        throw TabrixException(PropertyError::InvalidKey, "Invalid Property key");
    }
    std::shared_ptr<BaseProperty> property = find(key);
    if (!property) {
        throw TabrixException(PropertyError::InvalidKey, boost::format("Property \"%1%\" not found") % key);
    }
    return property;
}

void Properties::throwConversionError(const std::string& key, const std::string& text, const std::type_info& target)
{
    throw TabrixException(PropertyError::WrongType,
                          boost::format("Property \"%1%\": the text \"%2%\" does not convert to %3%") % key % text
                              % typeName(target));
}

} // namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration
