#include "notification/DeviceSourceRegistry.h"

#if defined(_WIN32)
#include "notification/windows/DeviceSource_Windows.h"
#elif TABRIX_WITH_LIBUSB
#include "notification/libusb/LibUsbDeviceSource.h"
#endif

#include <algorithm>
#include <mutex>

namespace Kalder::Utilities::USB {

namespace {

struct SourceList {
    std::mutex lock;
#if defined(_WIN32)
    std::vector<std::shared_ptr<DeviceSource>> sources{DeviceSources::windows()};
#elif TABRIX_WITH_LIBUSB
    std::vector<std::shared_ptr<DeviceSource>> sources{DeviceSources::libUsb()};
#else
    std::vector<std::shared_ptr<DeviceSource>> sources;
#endif
    std::vector<DeviceSources::Observer*> observers;
};

SourceList& sourceList()
{
    static SourceList instance;
    return instance;
}

} // namespace

#if defined(_WIN32)
std::shared_ptr<DeviceSource> DeviceSources::windows()
{
    static const std::shared_ptr<DeviceSource> source = std::make_shared<DeviceSource_Windows>();
    return source;
}
#elif TABRIX_WITH_LIBUSB
std::shared_ptr<DeviceSource> DeviceSources::libUsb()
{
    static const std::shared_ptr<DeviceSource> source = std::make_shared<LibUsbDeviceSource>();
    return source;
}
#endif

std::shared_ptr<DeviceSource> DeviceSources::platform()
{
#if defined(_WIN32)
    return windows();
#elif TABRIX_WITH_LIBUSB
    return libUsb();
#else
    return nullptr;
#endif
}

void DeviceSources::add(const std::shared_ptr<DeviceSource>& source)
{
    if (!source) {
        return;
    }
    SourceList& list = sourceList();
    std::lock_guard lock(list.lock);
    if (std::find(list.sources.begin(), list.sources.end(), source) != list.sources.end()) {
        return;
    }
    list.sources.push_back(source);
    for (Observer* observer : list.observers) {
        observer->sourceAdded(source, true);
    }
}

void DeviceSources::remove(const std::shared_ptr<DeviceSource>& source)
{
    SourceList& list = sourceList();
    std::lock_guard lock(list.lock);
    const auto position = std::find(list.sources.begin(), list.sources.end(), source);
    if (position == list.sources.end()) {
        return;
    }
    list.sources.erase(position);
    for (Observer* observer : list.observers) {
        observer->sourceRemoved(source);
    }
}

std::vector<std::shared_ptr<DeviceSource>> DeviceSources::all()
{
    SourceList& list = sourceList();
    std::lock_guard lock(list.lock);
    return list.sources;
}

void DeviceSources::attach(Observer* observer)
{
    SourceList& list = sourceList();
    std::lock_guard lock(list.lock);
    if (observer == nullptr
        || std::find(list.observers.begin(), list.observers.end(), observer) != list.observers.end()) {
        return;
    }
    list.observers.push_back(observer);
    for (const auto& source : list.sources) {
        observer->sourceAdded(source, false);
    }
}

void DeviceSources::detach(Observer* observer)
{
    SourceList& list = sourceList();
    std::lock_guard lock(list.lock);
    std::erase(list.observers, observer);
}

} // namespace Kalder::Utilities::USB
