/*
 * Keeps the process-wide list of device sources, and the observers told of changes to it, in one
 * function-local singleton behind one mutex. add, remove and attach call observers while holding
 * that mutex, so observer calls are serialised with list changes. An observer therefore hears of a
 * source as added before it hears of its removal.
 */
#include "notification/DeviceSourceRegistry.h"

#include "notification/PlatformDeviceSource.h"

#include <algorithm>
#include <mutex>

namespace Kalder::Utilities::USB {

namespace {

struct SourceList {
    // The platform source goes first, on first use; a build without one starts with an empty list.
    SourceList()
    {
        if (auto platform = platformDeviceSource())
            sources.push_back(std::move(platform));
    }

    std::mutex lock;
    std::vector<std::shared_ptr<DeviceSource>> sources;
    std::vector<DeviceSourceRegistry::Observer*> observers;
};

SourceList& sourceList()
{
    // Built on the first call, so sources added from other files' static initialisers still find
    // it constructed.
    static SourceList instance;
    return instance;
}

} // namespace

std::shared_ptr<DeviceSource> DeviceSourceRegistry::platform()
{
    return platformDeviceSource();
}

void DeviceSourceRegistry::add(const std::shared_ptr<DeviceSource>& source)
{
    if (!source) {
        return;
    }
    SourceList& list = sourceList();
    std::lock_guard lock(list.lock);
    // Duplicates are found by pointer identity: the same object is listed once, while two distinct
    // objects of one type are both listed.
    if (std::find(list.sources.begin(), list.sources.end(), source) != list.sources.end()) {
        return;
    }
    list.sources.push_back(source);
    for (Observer* observer : list.observers) {
        observer->sourceAdded(source, true);
    }
}

void DeviceSourceRegistry::remove(const std::shared_ptr<DeviceSource>& source)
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

std::vector<std::shared_ptr<DeviceSource>> DeviceSourceRegistry::all()
{
    SourceList& list = sourceList();
    std::lock_guard lock(list.lock);
    return list.sources;
}

void DeviceSourceRegistry::attach(Observer* observer)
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

void DeviceSourceRegistry::detach(Observer* observer)
{
    SourceList& list = sourceList();
    std::lock_guard lock(list.lock);
    // The erase happens under the lock that every observer call holds, so no call to this observer
    // is in flight once detach returns.
    std::erase(list.observers, observer);
}

DeviceSourceRegistry::Registration::Registration(std::shared_ptr<DeviceSource> source) : mSource(std::move(source))
{
    add(mSource);
}

DeviceSourceRegistry::Registration::~Registration()
{
    remove(mSource);
}

} // namespace Kalder::Utilities::USB
