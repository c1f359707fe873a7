/*
 * Static helpers of the notification interface, which pass through to the interface-class
 * registry, the registered device sources and DevicePath; create() returns a NotificationService.
 * findDevicePaths asks each source in turn and merges their answers.
 */
#include "notification/USBNotification.h"

#include "notification/DeviceSourceRegistry.h"
#include "notification/InterfaceClassRegistry.h"
#include "notification/NotificationService.h"

#include "usb/DevicePath.h"

#include <algorithm>

namespace Kalder::Utilities::USB {

using Kalder::DeviceDriver::Tabrix::USB::DevicePath;

USBNotification::USBNotification() : Loggable(kLogCategory) {}

USBNotification::~USBNotification() = default;

std::shared_ptr<USBNotification> USBNotification::create()
{
    return std::make_shared<NotificationService>();
}

void USBNotification::registerInterfaceGuid(int vendorId, int productId, const InterfaceClass& interfaceClass)
{
    InterfaceClassRegistry::add(vendorId, productId, interfaceClass);
}

std::vector<InterfaceClass> USBNotification::interfaceGuidsFor(int vendorId, int productId)
{
    return InterfaceClassRegistry::classesFor(vendorId, productId);
}

std::vector<std::string> USBNotification::findDevicePaths(int vendorId, int productId)
{
    std::vector<std::string> paths;
    if (vendorId == 0 || productId == 0) {
        return paths;
    }
    for (const auto& source : DeviceSourceRegistry::all()) {
        std::vector<std::string> found;
        try {
            found = source->devicePaths(vendorId, productId);
        } catch (...) {
            // A source that breaks its promise not to throw is treated as one that cannot be reached.
            continue;
        }
        // Each source's list is filtered again to exactly these IDs and then normalized. The same
        // device reported by two sources, for example once in upper and once in lower case, is
        // therefore kept once, at the place the first source gave it.
        for (const std::string& path : DevicePath::withIds(found, vendorId, productId)) {
            std::string normal = DevicePath::normalized(path);
            if (std::find(paths.begin(), paths.end(), normal) == paths.end()) {
                paths.push_back(std::move(normal));
            }
        }
    }
    return paths;
}

bool USBNotification::parseVidPid(const std::string& path, int& vendorId, int& productId)
{
    const auto parsed = DevicePath::parse(path);
    // Both IDs are written on failure too, so a caller never reads values left over from an
    // earlier call.
    vendorId = parsed ? parsed->vendorId : 0;
    productId = parsed ? parsed->productId : 0;
    return parsed.has_value();
}

} // namespace Kalder::Utilities::USB
