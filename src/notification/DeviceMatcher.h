// Decides which devices a notification service reports: those published under an interface class
// of a watched pair, and those of a watched pair that has no class of its own in the registry.
// Part of a notification service's watch data; not thread-safe on its own (the service locks it).
#pragma once

#include "notification/InterfaceClass.h"
#include "notification/VidPid.h"

#include <set>
#include <vector>

namespace Kalder::Utilities::USB {

class DeviceMatcher {
public:
    /// Replaces the watch list and derives the watched classes and the unclassed pairs from the
    /// registry. Pairs with an ID of 0 are kept in the list but watch nothing.
    void setWatchList(const std::vector<VidPid>& watchList);

    const std::vector<VidPid>& watchList() const { return mWatchList; }
    /// The registered classes of the watched pairs, each once, in order of first appearance.
    const std::vector<InterfaceClass>& watchedClasses() const { return mWatchedClasses; }
    /// The watched pairs that have no class in the registry.
    const std::set<VidPid>& unclassedPairs() const { return mUnclassedPairs; }
    /// The classes the service listens to: the watched ones, and the generic USB device class when
    /// some watched pair has none of its own.
    std::vector<InterfaceClass> listenedClasses() const;

    /// Whether a device with these IDs is reported. Every device is published under the classes
    /// registered for its pair and under the generic USB device class; it matches when one of them
    /// is watched, or when its pair is one of the unclassed pairs. IDs of 0 never match.
    bool matches(int vendorId, int productId) const;

private:
    std::vector<VidPid> mWatchList;
    std::vector<InterfaceClass> mWatchedClasses;
    std::set<VidPid> mUnclassedPairs;
};

} // namespace Kalder::Utilities::USB
