/*
 * Turns a watch list of vendor/product pairs into the interface classes to listen to, and answers
 * whether a device's IDs are watched. setWatchList must run first, because it fills the class list
 * and the unclassed set that listenedClasses and matches read.
 */
#include "notification/DeviceMatcher.h"

#include "notification/InterfaceClassRegistry.h"

#include <algorithm>

namespace Kalder::Utilities::USB {

void DeviceMatcher::setWatchList(const std::vector<VidPid>& watchList)
{
    mWatchList = watchList;
    // Both derived collections are rebuilt from scratch, so a shorter list drops classes that an
    // earlier call added.
    mWatchedClasses.clear();
    mUnclassedPairs.clear();
    for (const VidPid& pair : mWatchList) {
        if (!pair.isValid()) {
            continue;
        }
        const std::vector<InterfaceClass> classes = InterfaceClassRegistry::classesFor(pair.vendorId, pair.productId);
        if (classes.empty()) {
            mUnclassedPairs.insert(pair);
            continue;
        }
        for (const InterfaceClass& interfaceClass : classes) {
            // The linear search drops a class shared by two pairs and keeps the order of first
            // appearance.
            if (std::find(mWatchedClasses.begin(), mWatchedClasses.end(), interfaceClass) == mWatchedClasses.end()) {
                mWatchedClasses.push_back(interfaceClass);
            }
        }
    }
}

std::vector<InterfaceClass> DeviceMatcher::listenedClasses() const
{
    std::vector<InterfaceClass> classes = mWatchedClasses;
    if (!mUnclassedPairs.empty()) {
        classes.push_back(genericUsbDeviceClass());
    }
    return classes;
}

bool DeviceMatcher::matches(int vendorId, int productId) const
{
    const VidPid pair{vendorId, productId};
    if (!pair.isValid()) {
        return false;
    }
    if (mUnclassedPairs.contains(pair)) {
        return true;
    }
    std::vector<InterfaceClass> deviceClasses = InterfaceClassRegistry::classesFor(vendorId, productId);
    // The generic class is added because every device is also published under it; if the registry
    // lists that class for a watched pair, any valid device matches.
    deviceClasses.push_back(genericUsbDeviceClass());
    return std::any_of(deviceClasses.begin(), deviceClasses.end(), [this](const InterfaceClass& interfaceClass) {
        return std::find(mWatchedClasses.begin(), mWatchedClasses.end(), interfaceClass) != mWatchedClasses.end();
    });
}

} // namespace Kalder::Utilities::USB
