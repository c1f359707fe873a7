// The process-wide list of store groups: every living store is in exactly one group, in the
// order the stores joined. Guarded by one mutex because tables are opened on several threads.
// Made on first use and never destroyed, so stores released during static destruction still
// find it; it holds only plain pointers to the stores, which remove themselves.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration {

class Properties;

class PropertyRegistry {
public:
    static PropertyRegistry& instance();

    PropertyRegistry(const PropertyRegistry&) = delete;
    PropertyRegistry& operator=(const PropertyRegistry&) = delete;

    void startGroup(const Properties& store);
    /// Appends store to parent's group; false when parent is in no group.
    bool joinGroupOf(const Properties& parent, const Properties& store);
    /// Removes store from its group and drops the group once empty; nothing when it is in none.
    void leave(const Properties& store);

    /// Calls visit for the stores of store's group in order until one call returns true; false
    /// when store is in no group. The lock is held meanwhile, so visit must not create or
    /// destroy stores (nor run getters).
    bool visitGroupOf(const Properties& store, const std::function<bool(const Properties&)>& visit) const;

    std::size_t groupCount() const;
    std::size_t storeCount() const;

private:
    PropertyRegistry() = default;
    ~PropertyRegistry() = default;

    using Group = std::vector<const Properties*>;

    mutable std::mutex mMutex;
    std::list<Group> mGroups;
};

} // namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration
