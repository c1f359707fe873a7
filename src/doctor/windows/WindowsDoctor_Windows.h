// The doctor's checks on Windows: the driver's device-interface classes in the registry, the
// table's device interfaces present through SetupAPI, and whether the first one opens. Used by
// `tabrix-fwupdate doctor`; changes nothing (the open is closed again at once).
#pragma once

#include "doctor/DoctorFinding.h"
#include "notification/InterfaceClass.h"
#include "notification/windows/SetupApiEnumeration_Windows.h"

#include <functional>
#include <string>
#include <vector>

namespace Kalder::Utilities::USB {

class WindowsDoctor {
public:
    /// Opens and closes the device at a path; returns why it failed, empty when it opened.
    using Opener = std::function<std::string(const std::string& path)>;
    /// Whether the registry knows a device-interface class.
    using ClassLookup = std::function<bool(const InterfaceClass& interfaceClass)>;

    WindowsDoctor(int vendorId, int productId, Opener open, SetupApi& setupApi = SetupApi::system(),
                  ClassLookup classKnown = classInRegistry);

    /// "interface-classes", "interfaces" and "open", in this order.
    std::vector<Kalder::DeviceDriver::Tabrix::USB::DoctorFinding> run() const;

    /// Whether HKLM\SYSTEM\CurrentControlSet\Control\DeviceClasses\{class} exists: the key Windows
    /// makes when a driver first publishes an interface of the class.
    static bool classInRegistry(const InterfaceClass& interfaceClass);

private:
    int mVendorId;
    int mProductId;
    Opener mOpen;
    SetupApi& mSetupApi;
    ClassLookup mClassKnown;
};

} // namespace Kalder::Utilities::USB
