#include "notification/windows/DeviceSource_Windows.h"

#include "notification/InterfaceClassRegistry.h"
#include "notification/USBNotification.h"
#include "notification/windows/PnPNotificator_Windows.h"
#include "usb/DevicePath.h"

#include <dbt.h>

#include <cstddef>
#include <map>
#include <optional>
#include <set>

namespace Kalder::Utilities::USB {

namespace {

// The longest device name read from a message: a path of 32767 wide characters.
constexpr std::size_t kMaxNameChars = 32767;

struct DeviceChange {
    std::string path; // in normal form (DevicePath::normalized)
    bool arrived = false;
    InterfaceClass interfaceClass;
};

// An arrival or a removal of a device interface, read from a device-change message; nothing for
// other events, other kinds of record and records too short to hold a device name.
std::optional<DeviceChange> readDeviceChange(WPARAM eventCode, LPARAM eventData)
{
    if (eventCode != DBT_DEVICEARRIVAL && eventCode != DBT_DEVICEREMOVECOMPLETE) {
        return std::nullopt;
    }
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(eventData);
    constexpr std::size_t kNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE
        || header->dbch_size < kNameOffset + sizeof(wchar_t)) {
        return std::nullopt;
    }
    const auto* record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
    const std::size_t nameChars =
        std::min<std::size_t>((header->dbch_size - kNameOffset) / sizeof(wchar_t), kMaxNameChars);
    DeviceChange change;
    change.path = Kalder::DeviceDriver::Tabrix::USB::DevicePath::normalized(narrowPath(record->dbcc_name, nameChars));
    if (change.path.empty()) {
        return std::nullopt;
    }
    change.arrived = eventCode == DBT_DEVICEARRIVAL;
    change.interfaceClass = fromGuid(record->dbcc_classguid);
    return change;
}

// One listener's window. Its state is touched only on the window's thread.
class WindowsSubscription final : public DeviceSource::Subscription, private CPnPNotifyHandler {
public:
    WindowsSubscription(DeviceSource::ChangeListener listener, const Kalder::Utilities::Logging::Loggable& logger)
        : mListener(std::move(listener))
    {
        if (!mNotificator.initialize(GetModuleHandleW(nullptr), this)) {
            logger.log("No device notifications: the notification window could not be made");
            return;
        }
        std::vector<InterfaceClass> classes = InterfaceClassRegistry::allClasses();
        classes.push_back(genericUsbDeviceClass());
        for (const InterfaceClass& interfaceClass : classes) {
            if (!mNotificator.registerInterfaceClass(toGuid(interfaceClass))) {
                logger.log("No device notifications for the interface class " + interfaceClass.toString()
                           + (" (error " + std::to_string(GetLastError()) + ")"));
            }
        }
    }

    // The window and its thread end before the state they use goes.
    ~WindowsSubscription() override { mNotificator.shutdown(); }

    WindowsSubscription(const WindowsSubscription&) = delete;
    WindowsSubscription& operator=(const WindowsSubscription&) = delete;

private:
    void handleDeviceChange(UINT, WPARAM eventCode, LPARAM eventData) override
    {
        const std::optional<DeviceChange> change = readDeviceChange(eventCode, eventData);
        int vendorId = 0;
        int productId = 0;
        if (!change || !USBNotification::parseVidPid(change->path, vendorId, productId) || vendorId == 0
            || productId == 0) {
            return;
        }
        // Every USB device is published under the generic class too, and a driver may publish it
        // under another class than the registry's: whichever interface comes first names the
        // device (any of them opens it), the others are the same device.
        const std::string key = deviceKey(change->path);
        if (change->arrived) {
            mGone.erase(key);
            if (mPresent.emplace(key, change->path).second) {
                mListener(change->path, true);
            }
            return;
        }
        const auto present = mPresent.find(key);
        if (present != mPresent.end()) {
            const std::string path = present->second;
            mPresent.erase(present);
            mGone.insert(key);
            mListener(path, false);
        } else if (mGone.insert(key).second) {
            // Present before this subscription began: its first interface to leave names it.
            mListener(change->path, false);
        }
    }

    DeviceSource::ChangeListener mListener;
    std::map<std::string, std::string> mPresent; // device key -> the path it was reported with
    std::set<std::string> mGone;                 // devices reported as removed, until they arrive again
    CPnPNotificator mNotificator;
};

} // namespace

DeviceSource_Windows::DeviceSource_Windows(SetupApi& setupApi)
    : Loggable(USBNotification::kLogCategory), mSetupApi(setupApi)
{
}

std::vector<std::string> DeviceSource_Windows::devicePaths(int vendorId, int productId)
{
    if (vendorId == 0 || productId == 0) {
        return {};
    }
    // The pair's own classes first, so that their paths name the devices found under both; then
    // the generic class, for a driver that publishes the device under another class.
    std::vector<InterfaceClass> classes = InterfaceClassRegistry::classesFor(vendorId, productId);
    classes.push_back(genericUsbDeviceClass());
    std::vector<std::string> found;
    try {
        found = Kalder::DeviceDriver::Tabrix::USB::DevicePath::withIds(presentInterfacePaths(mSetupApi, classes),
                                                                       vendorId, productId);
    } catch (...) {
        // A source never throws to the notification service (here only running out of memory).
        found.clear();
    }
    return found;
}

std::unique_ptr<DeviceSource::Subscription> DeviceSource_Windows::subscribe(ChangeListener listener)
{
    return std::make_unique<WindowsSubscription>(std::move(listener), *this);
}

} // namespace Kalder::Utilities::USB
