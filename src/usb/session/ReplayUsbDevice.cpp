/*
 * Serves replayed tables through the device factory. plug stores a UsbReplay under a name in a
 * process-wide registry guarded by a mutex. The first time, it also registers the replay scheme
 * with the factory. The factory then calls deviceFor with a path, which makes a new
 * ReplayUsbDevice sharing that name's replay. Each device forwards every USB call to its replay
 * and tracks only whether it is open.
 */
#include "usb/session/ReplayUsbDevice.h"

#include "usb/DevicePath.h"
#include "usb/TableUsbIds.h"
#include "usb/USBDeviceFactory.h"

#include <map>
#include <mutex>
#include <stdexcept>

namespace Kalder::DeviceDriver::Tabrix::USB {

namespace {

struct Plugged {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<UsbReplay>> replays; // by name
    bool schemeRegistered = false;
};

Plugged& plugged()
{
    static Plugged instance;
    return instance;
}

std::string pathOf(const std::string& name)
{
    return DevicePath::of(ReplayUsbDevice::kScheme, kTableVendorId, kTableProductId, name).format();
}

std::shared_ptr<USBDevice> deviceFor(const std::string& path)
{
    const auto parsed = DevicePath::parse(path);
    const std::string name = parsed ? parsed->rest : std::string();
    Plugged& p = plugged();
    const std::lock_guard lock(p.mutex);
    const auto found = p.replays.find(name);
    // The path is formatted again from the name and must match exactly, so a path with other IDs
    // or another scheme that parses to the same name is turned away.
    if (found == p.replays.end() || pathOf(name) != path) {
        return nullptr; // the factory's device for a table that is not there
    }
    // Devices made for the same name share one replay; a later unplug does not take it from them.
    return std::make_shared<ReplayUsbDevice>(found->second);
}

} // namespace

ReplayUsbDevice::ReplayUsbDevice(std::shared_ptr<UsbReplay> replay)
    : USBDevice("Tabrix.USB.Device"), mReplay(std::move(replay))
{
}

void ReplayUsbDevice::open()
{
    // Opening twice closes first, so the replay sees a close before each further open.
    if (mOpen) {
        close();
    }
    mReplay->open();
    mOpen = true;
}

void ReplayUsbDevice::close()
{
    if (mOpen) {
        // Cleared before the replay's close, so a close that throws still leaves the device closed
        // and a second close does nothing.
        mOpen = false;
        mReplay->close();
    }
}

void ReplayUsbDevice::vendorRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index, bool deviceToHost,
                                    std::vector<std::uint8_t>& buffer)
{
    mReplay->vendorRequest(request, value, index, deviceToHost, buffer);
}

void ReplayUsbDevice::read(std::uint8_t pipe, std::uint8_t* destination, std::uint32_t& length)
{
    mReplay->read(pipe, destination, length);
}

void ReplayUsbDevice::write(std::uint8_t pipe, const std::vector<std::uint8_t>& data)
{
    mReplay->write(pipe, data);
}

std::string ReplayUsbDevice::serialNumber()
{
    return mReplay->serialNumber();
}

std::string ReplayUsbDevice::plug(const std::string& name, std::shared_ptr<UsbReplay> replay)
{
    if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_") != std::string::npos) {
        throw std::invalid_argument("A replayed table's name takes lower-case letters, digits, '-' and '_': '" + name
                                    + "'");
    }
    Plugged& p = plugged();
    const std::lock_guard lock(p.mutex);
    if (!p.replays.emplace(name, std::move(replay)).second) {
        throw std::invalid_argument("A replayed table named '" + name + "' is plugged in already");
    }
    // Registration happens once per process, on the first plug; unplug does not undo it.
    if (!p.schemeRegistered) {
        USBDeviceFactory::registerScheme(kScheme, deviceFor);
        p.schemeRegistered = true;
    }
    return pathOf(name);
}

void ReplayUsbDevice::unplug(const std::string& name)
{
    Plugged& p = plugged();
    const std::lock_guard lock(p.mutex);
    p.replays.erase(name);
}

std::vector<std::string> ReplayUsbDevice::paths()
{
    Plugged& p = plugged();
    const std::lock_guard lock(p.mutex);
    std::vector<std::string> result;
    // The map keeps names sorted, so the paths come in name order.
    for (const auto& entry : p.replays) {
        result.push_back(pathOf(entry.first));
    }
    return result;
}

} // namespace Kalder::DeviceDriver::Tabrix::USB
