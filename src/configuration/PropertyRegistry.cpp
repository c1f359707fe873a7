/*
 * Keeps the one process-wide list of store groups behind a mutex. Each member function except
 * instance takes the lock, finds a store's group by a linear search over all groups and their
 * members, and then adds, removes, visits or counts. A group exists from startGroup until its last
 * member leaves.
 */
#include "configuration/PropertyRegistry.h"

#include <algorithm>

namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration {

PropertyRegistry& PropertyRegistry::instance()
{
    // Deliberately never deleted: a store held by a static object may be released after every
    // other static is gone, and must still be able to leave its group.
    static PropertyRegistry* const registry = new PropertyRegistry();
    return *registry;
}

namespace {

template <typename Groups>
auto groupOf(Groups& groups, const Properties& store)
{
    // Stores are matched by address, not by value, so the search costs one pass over every stored
    // pointer.
    return std::find_if(groups.begin(), groups.end(), [&store](const auto& group) {
        return std::find(group.begin(), group.end(), &store) != group.end();
    });
}

} // namespace

void PropertyRegistry::startGroup(const Properties& store)
{
    const std::lock_guard lock(mMutex);
    mGroups.push_back(Group{&store});
}

bool PropertyRegistry::joinGroupOf(const Properties& parent, const Properties& store)
{
    const std::lock_guard lock(mMutex);
    const auto group = groupOf(mGroups, parent);
    if (group == mGroups.end()) {
        return false;
    }
    group->push_back(&store);
    return true;
}

void PropertyRegistry::leave(const Properties& store)
{
    const std::lock_guard lock(mMutex);
    const auto group = groupOf(mGroups, store);
    if (group == mGroups.end()) {
        return;
    }
    // groupOf found the store in this group, so std::find cannot return end here. A group left
    // empty is dropped, so groupCount counts only groups that still have members.
    group->erase(std::find(group->begin(), group->end(), &store));
    if (group->empty()) {
        mGroups.erase(group);
    }
}

bool PropertyRegistry::visitGroupOf(const Properties& store, const std::function<bool(const Properties&)>& visit) const
{
    const std::lock_guard lock(mMutex);
    const auto group = groupOf(mGroups, store);
    if (group == mGroups.end()) {
        return false;
    }
    // Visiting stops at the first member for which visit returns true. The result is still true,
    // because it tells only that a group was found, not that visit matched.
    for (const Properties* member : *group) {
        if (visit(*member)) {
            break;
        }
    }
    return true;
}

std::size_t PropertyRegistry::groupCount() const
{
    const std::lock_guard lock(mMutex);
    return mGroups.size();
}

std::size_t PropertyRegistry::storeCount() const
{
    const std::lock_guard lock(mMutex);
    std::size_t count = 0;
    for (const Group& group : mGroups) {
        count += group.size();
    }
    return count;
}

} // namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration
