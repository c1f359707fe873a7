// The process-wide registry of device-interface classes per vendor/product ID pair: under which
// classes the driver publishes each kind of instrument. Built on first use with the instruments
// of the table's vendor; more entries may be added. Thread-safe.
#pragma once

#include "notification/InterfaceClass.h"

#include <vector>

namespace Kalder::Utilities::USB {

class InterfaceClassRegistry {
public:
    /// Product IDs of the two sibling instruments that share the table's vendor ID.
    static constexpr int kSiblingProductIdA = 0xf1a6;
    static constexpr int kSiblingProductIdB = 0xf1a7;

    /// The class under which the table's own pair is published.
    static InterfaceClass tableInterfaceClass();

    /// Adds an entry; adding an entry that exists changes nothing.
    static void add(int vendorId, int productId, const InterfaceClass& interfaceClass);
    /// Every class registered for the pair, in the registry's sorted order; empty when none.
    static std::vector<InterfaceClass> classesFor(int vendorId, int productId);
    /// Every registered class once, in the registry's sorted order.
    static std::vector<InterfaceClass> allClasses();
};

} // namespace Kalder::Utilities::USB
