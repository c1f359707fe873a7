/*
 * Keeps one process-wide registry that maps schemes to backends, plus one optional decorator, and
 * builds devices from it. registerScheme and setDecorator change the registry under its mutex.
 * create normalizes the path's scheme, copies the matching creator and the decorator under the
 * lock, then calls them outside it. A path whose scheme has no creator falls back to the built-in
 * platform device for "usb". Any path still without a device gets UnconnectedDevice, so create
 * never hands out null.
 */
#include "usb/USBDeviceFactory.h"

#include "usb/DevicePath.h"
#include "usb/PlatformUsbDevice.h"
#include "usb/UsbDevicePath.h"
#include "utilities/TabrixException.h"

#include <boost/format.hpp>

#include <map>
#include <mutex>

namespace Kalder::DeviceDriver::Tabrix::USB {

namespace {

// The device of a path that no backend serves: it cannot be opened, like a table that has gone.
class UnconnectedDevice final : public USBDevice {
public:
    // The path is kept only for the message of open's failure.
    explicit UnconnectedDevice(std::string path) : USBDevice("Tabrix.USB.Device"), mPath(std::move(path)) {}

    void open() override
    {
        throw TabrixException(kErrNotConnected, boost::format("Device not connected '%1%'") % mPath);
    }
    void close() override {}
    void vendorRequest(std::uint8_t, std::uint16_t, std::uint16_t, bool, std::vector<std::uint8_t>&) override
    {
        notOpen();
    }
    void read(std::uint8_t, std::uint8_t*, std::uint32_t&) override { notOpen(); }
    void write(std::uint8_t, const std::vector<std::uint8_t>&) override { notOpen(); }
    // notOpen never returns, so this needs no return statement.
    std::string serialNumber() override { notOpen(); }

private:
    [[noreturn]] static void notOpen() { throw TabrixException(kErrNotOpen, "Device not open"); }

    std::string mPath;
};

// Holds all the state the factory's static functions share; every access to it goes through mutex.
struct Registry {
    std::mutex mutex;
    std::map<std::string, USBDeviceFactory::Creator> creators;
    USBDeviceFactory::Decorator decorator;
};

Registry& registry()
{
    // A function-local static is built on first use, so a registration made from another
    // translation unit's static initialiser finds it ready.
    static Registry instance;
    return instance;
}

} // namespace

void USBDeviceFactory::registerScheme(const std::string& scheme, Creator creator)
{
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    if (creator) {
        // Keys go through the same normalization as create's lookup, so a scheme registered in one
        // case is found in the other.
        r.creators[DevicePath::normalized(scheme)] = std::move(creator);
    } else {
        r.creators.erase(DevicePath::normalized(scheme));
    }
}

void USBDeviceFactory::setDecorator(Decorator decorator)
{
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.decorator = std::move(decorator);
}

std::shared_ptr<USBDevice> USBDeviceFactory::create(const std::string& path)
{
    const std::string scheme = DevicePath::normalized(schemeOf(path));
    Creator creator;
    // Copies are taken so that the creator and decorator run without the lock; a creator that
    // registered a scheme itself would otherwise deadlock on the non-recursive mutex.
    Decorator decorator;
    {
        Registry& r = registry();
        const std::lock_guard lock(r.mutex);
        const auto found = r.creators.find(scheme);
        if (found != r.creators.end()) {
            creator = found->second;
        }
        decorator = r.decorator;
    }
    std::shared_ptr<USBDevice> device;
    // A creator registered for "usb" replaces the platform device entirely: if it returns null,
    // the path gets UnconnectedDevice, not the platform device.
    if (creator) {
        device = creator(path);
    } else if (scheme == UsbDevicePath::kScheme) {
        // Built in rather than registered: a static library gives no guarantee that a
        // registering static initialiser is linked in at all.
        device = makePlatformUsbDevice(path);
    }
    if (!device) {
        device = std::make_shared<UnconnectedDevice>(path);
    }
    if (decorator) {
        // A decorator that returns null leaves the undecorated device in place.
        if (auto decorated = decorator(path, device)) {
            device = std::move(decorated);
        }
    }
    return device;
}

std::string USBDeviceFactory::schemeOf(const std::string& path)
{
    return DevicePath::schemeOf(path);
}

} // namespace Kalder::DeviceDriver::Tabrix::USB
