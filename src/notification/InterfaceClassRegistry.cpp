/*
 * Holds a process-wide sorted set of (vendor ID, product ID, class) entries behind a reader-writer
 * lock, seeded on first use with the table and its two sibling instruments. add takes the lock
 * exclusively. classesFor and allClasses scan the whole set under a shared lock, so their output
 * follows the tuple's ordering.
 */
#include "notification/InterfaceClassRegistry.h"

#include "usb/TableUsbIds.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <tuple>

namespace Kalder::Utilities::USB {

namespace {

using Entry = std::tuple<int, int, InterfaceClass>;

// The build's class for the table (its form is checked when the build is configured); made on
// first use, as the registry may be filled by other files' static initialisers.
const InterfaceClass& tableClass()
{
    // value_or keeps start-up going if the text does not parse; the table entry then carries a
    // default-constructed class.
    static const InterfaceClass interfaceClass =
        InterfaceClass::fromString(Kalder::DeviceDriver::Tabrix::USB::kTableInterfaceClass).value_or(InterfaceClass{});
    return interfaceClass;
}
const InterfaceClass kSiblingAControlClass{
    0x206C1610, 0xA12B, 0x41AC, {0xAE, 0x86, 0x7A, 0x55, 0x5D, 0x36, 0x02, 0xBD}};
const InterfaceClass kSiblingADataClass{0x66A4E236, 0x3007, 0x420C, {0xB1, 0xA4, 0x1E, 0x44, 0xC8, 0xC4, 0x28, 0x36}};
const InterfaceClass kSiblingBControlClass{
    0x719B4BE6, 0xA106, 0x47FE, {0xB9, 0x97, 0x3D, 0x2C, 0x70, 0xB4, 0xE5, 0x42}};
const InterfaceClass kSiblingBDataClass{0x05E1A9A8, 0xDB6D, 0x4C8D, {0xA5, 0xD8, 0xD5, 0xB4, 0x90, 0xEF, 0x53, 0x39}};

// The five entries every process starts with: the table and two sibling instruments of its vendor.
struct Registry {
    Registry()
    {
        using namespace Kalder::DeviceDriver::Tabrix::USB;
        // One class for the table and two for each sibling make five entries. Because the set
        // orders by vendor, then product, then class, classesFor returns a sibling's two classes
        // in class order, not in the order written here.
        entries = {
            {kTableVendorId, kTableProductId, tableClass()},
            {kTableVendorId, InterfaceClassRegistry::kSiblingProductIdA, kSiblingAControlClass},
            {kTableVendorId, InterfaceClassRegistry::kSiblingProductIdA, kSiblingADataClass},
            {kTableVendorId, InterfaceClassRegistry::kSiblingProductIdB, kSiblingBControlClass},
            {kTableVendorId, InterfaceClassRegistry::kSiblingProductIdB, kSiblingBDataClass},
        };
    }

    std::shared_mutex lock;
    std::set<Entry> entries;
};

Registry& registry()
{
    // Made on the first call, and C++ guarantees that the construction runs once even when threads
    // race for it.
    static Registry instance;
    return instance;
}

} // namespace

InterfaceClass InterfaceClassRegistry::tableInterfaceClass()
{
    return tableClass();
}

void InterfaceClassRegistry::add(int vendorId, int productId, const InterfaceClass& interfaceClass)
{
    Registry& r = registry();
    std::unique_lock lock(r.lock);
    // emplace on a set ignores an identical tuple, which is why a repeated add changes nothing.
    r.entries.emplace(vendorId, productId, interfaceClass);
}

std::vector<InterfaceClass> InterfaceClassRegistry::classesFor(int vendorId, int productId)
{
    Registry& r = registry();
    std::shared_lock lock(r.lock);
    std::vector<InterfaceClass> classes;
    for (const auto& [vendor, product, interfaceClass] : r.entries) {
        if (vendor == vendorId && product == productId) {
            classes.push_back(interfaceClass);
        }
    }
    return classes;
}

std::vector<InterfaceClass> InterfaceClassRegistry::allClasses()
{
    Registry& r = registry();
    std::shared_lock lock(r.lock);
    std::vector<InterfaceClass> classes;
    for (const auto& entry : r.entries) {
        const InterfaceClass& interfaceClass = std::get<2>(entry);
        // Linear de-duplication over the result: a class shared by several pairs appears once, at
        // its first position in set order.
        if (std::find(classes.begin(), classes.end(), interfaceClass) == classes.end()) {
            classes.push_back(interfaceClass);
        }
    }
    return classes;
}

} // namespace Kalder::Utilities::USB
