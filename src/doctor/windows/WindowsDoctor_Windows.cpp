/*
 * Checks on Windows whether a table can be reached: whether the interface classes it is published
 * under are registered, which present device interfaces carry its IDs, and whether the first of
 * them opens. Enumeration goes through the given SetupApi, class lookup through mClassKnown and
 * the open through mOpen, so each step can be swapped; classInRegistry is the registry-backed
 * lookup. run returns "interface-classes", "interfaces" and "open" in that order, with "open" as
 * an untried warning when no interface is present.
 */
#include "doctor/windows/WindowsDoctor_Windows.h"

#include "notification/InterfaceClassRegistry.h"
#include "notification/USBNotification.h"
#include "usb/DevicePath.h"

#include <algorithm>
#include <cstdio>

namespace Kalder::Utilities::USB {

using Kalder::DeviceDriver::Tabrix::USB::DoctorFinding;
using Level = DoctorFinding::Level;

namespace {

// Shown in messages only; classInRegistry opens the same path under HKEY_LOCAL_MACHINE.
constexpr const char* kDeviceClassesKey = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses";
constexpr const char* kInstallDriver = "install the table's USBIO driver (right-click its .inf file and choose "
                                       "Install, or pick it in Device Manager), then plug the table in again";

// Joins items with the separator between them; an empty list gives "".
std::string listText(const std::vector<std::string>& items, const std::string& separator)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

} // namespace

WindowsDoctor::WindowsDoctor(int vendorId, int productId, Opener open, SetupApi& setupApi, ClassLookup classKnown)
    : mVendorId(vendorId), mProductId(productId), mOpen(std::move(open)), mSetupApi(setupApi),
      mClassKnown(std::move(classKnown))
{
}

// Any failure to open the key, a denied read included, counts as the class not being registered;
// an opened key is closed at once.
bool WindowsDoctor::classInRegistry(const InterfaceClass& interfaceClass)
{
    const std::string name = "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\" + interfaceClass.toString();
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::vector<DoctorFinding> WindowsDoctor::run() const
{
    std::vector<DoctorFinding> findings;
    char ids[32];
    // Masking keeps four hex digits, e.g. 0x1234 and 0x5678 give "vid_1234&pid_5678".
    std::snprintf(ids, sizeof ids, "vid_%04x&pid_%04x", mVendorId & 0xffff, mProductId & 0xffff);

    std::vector<InterfaceClass> classes = InterfaceClassRegistry::classesFor(mVendorId, mProductId);
    // A table with no registered classes is judged by the generic USB device class, and the
    // message's wording changes with it.
    const bool ownClasses = !classes.empty();
    if (!ownClasses)
        classes.push_back(genericUsbDeviceClass());
    std::vector<std::string> known;
    std::vector<std::string> unknown;
    for (const InterfaceClass& interfaceClass : classes)
        (mClassKnown && mClassKnown(interfaceClass) ? known : unknown).push_back(interfaceClass.toString());
    // Tables are looked for where enumeration finds them: under the driver's own classes and the
    // generic USB device class, which a driver may publish the device under instead.
    std::vector<InterfaceClass> searched = classes;
    // The generic class is added only once, even when it is already among the driver's classes.
    if (std::find(searched.begin(), searched.end(), genericUsbDeviceClass()) == searched.end())
        searched.push_back(genericUsbDeviceClass());
    std::vector<std::string> names;
    for (const InterfaceClass& interfaceClass : searched)
        names.push_back(interfaceClass.toString());
    const std::string which = ownClasses ? "The driver's device-interface class" : "The generic USB device class";
    if (unknown.empty())
        findings.push_back({"interface-classes", Level::Ok,
                            which + " " + listText(known, ", ") + " is in the registry (" + kDeviceClassesKey + ").",
                            ""});
    else
        findings.push_back({"interface-classes", Level::Problem,
                            which + " " + listText(unknown, ", ") + " is not in the registry (" + kDeviceClassesKey
                                + "): the table's driver has never published a device there.",
                            kInstallDriver});

    // Only the present interface paths that DevicePath::withIds keeps for the table's IDs are
    // reported and tried.
    const std::vector<std::string> paths = Kalder::DeviceDriver::Tabrix::USB::DevicePath::withIds(
        presentInterfacePaths(mSetupApi, searched), mVendorId, mProductId);
    if (paths.empty()) {
        findings.push_back(
            {"interfaces", Level::Problem,
             std::string("No device interface found for ") + ids + " under " + listText(names, ", ")
                 + ": no table is plugged in, or Windows has no USBIO driver for it.",
             "plug the table in; if Device Manager then lists it without a driver, " + std::string(kInstallDriver)});
        findings.push_back({"open", Level::Warning, "Not tried: no table's device interface is present.", ""});
        return findings;
    }
    findings.push_back({"interfaces", Level::Ok, listText(paths, "\n"), ""});
    // Only the first path is opened; without an opener the open is reported as failed.
    const std::string failure = mOpen ? mOpen(paths.front()) : std::string("no way to open it");
    if (failure.empty()) {
        findings.push_back({"open", Level::Ok, paths.front() + " opens.", ""});
    } else {
        // The in-use case is recognised by its text in the failure message, and only it gets the
        // quit-the-other-program fix.
        const bool inUse = failure.find("already open by other process") != std::string::npos;
        findings.push_back(
            {"open", Level::Problem, paths.front() + " does not open: " + failure,
             inUse ? "quit the program that uses the table (a Vela application or another updater)"
                   : "unplug the table and plug it in again; if it still fails, " + std::string(kInstallDriver)});
    }
    return findings;
}

} // namespace Kalder::Utilities::USB
