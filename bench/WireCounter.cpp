/*
 * Counts and times the bytes that pass between the updater and a simulated table. WireCounter
 * registers its own USB path scheme, and the factory hands each device opened under it to a
 * CountingDevice wrapping the simulator's device. Every open, vendor request, read and write is
 * forwarded and then added to the counter's timeline with its start and end. Reads and writes also
 * add their payload to the byte counts. pathFor turns a simulator path into the counted scheme,
 * and simPathOf turns it back when the device is created.
 */
#include "WireCounter.h"

#include "sim/bridge/SimBus.h"
#include "usb/USBDevice.h"
#include "usb/USBDeviceFactory.h"

#include <memory>

namespace {

using Kalder::DeviceDriver::Tabrix::USB::USBDevice;

class CountingDevice final : public USBDevice {
public:
    CountingDevice(std::shared_ptr<USBDevice> inner, WireCounter& counter)
        : USBDevice("Tabrix.USB.Device"), mInner(std::move(inner)), mCounter(counter)
    {
    }

    void open() override
    {
        const auto start = std::chrono::steady_clock::now();
        mInner->open();
        mCounter.addTransfer({Kind::Open, start, std::chrono::steady_clock::now(), 0});
    }
    void close() override { mInner->close(); }
    void vendorRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index, bool deviceToHost,
                       std::vector<std::uint8_t>& buffer) override
    {
        const auto start = std::chrono::steady_clock::now();
        mInner->vendorRequest(request, value, index, deviceToHost, buffer);
        mCounter.addTransfer({Kind::VendorRequest, start, std::chrono::steady_clock::now(), 0});
    }
    void read(std::uint8_t pipe, std::uint8_t* destination, std::uint32_t& length) override
    {
        const auto start = std::chrono::steady_clock::now();
        mInner->read(pipe, destination, length);
        // Every packet of up to 64 bytes starts with two status bytes that never were on the line.
        const std::uint32_t packets = (length + 63) / 64;
        const std::uint32_t payload = length > 2 * packets ? length - 2 * packets : 0;
        mCounter.countFromTable(payload);
        mCounter.addTransfer({Kind::Read, start, std::chrono::steady_clock::now(), payload});
    }
    void write(std::uint8_t pipe, const std::vector<std::uint8_t>& data) override
    {
        const auto start = std::chrono::steady_clock::now();
        mInner->write(pipe, data);
        mCounter.countToTable(data.size());
        mCounter.addTransfer(
            {Kind::Write, start, std::chrono::steady_clock::now(), static_cast<std::uint32_t>(data.size())});
    }
    std::string serialNumber() override { return mInner->serialNumber(); }

private:
    using Kind = WireCounter::Transfer::Kind;
    std::shared_ptr<USBDevice> mInner;
    // Held by reference, so the counter must outlive every device it created.
    WireCounter& mCounter;
};

std::string simPathOf(const std::string& path)
{
    const auto hash = path.find('#');
    // Keeps everything from the first '#' on and swaps the scheme for the simulator's. Without a
    // '#', only the scheme is left.
    return std::string(Kalder::DeviceDriver::Tabrix::Sim::SimBus::kScheme)
           + (hash == std::string::npos ? std::string() : path.substr(hash));
}

} // namespace

WireCounter::WireCounter()
{
    using Kalder::DeviceDriver::Tabrix::USB::USBDeviceFactory;
    // The factory keeps a function that captures this, so each counted device reports to the
    // counter that registered it.
    USBDeviceFactory::registerScheme(kScheme, [this](const std::string& path) -> std::shared_ptr<USBDevice> {
        auto inner = Kalder::DeviceDriver::Tabrix::Sim::SimBus::instance().createDevice(simPathOf(path));
        return std::make_shared<CountingDevice>(std::move(inner), *this);
    });
}

WireCounter::~WireCounter()
{
    // Registers an empty function in its place, so no device can be created that refers to a
    // destroyed counter.
    Kalder::DeviceDriver::Tabrix::USB::USBDeviceFactory::registerScheme(kScheme, {});
}

std::string WireCounter::pathFor(const std::string& simPath)
{
    const auto hash = simPath.find('#');
    return std::string(kScheme) + (hash == std::string::npos ? std::string() : simPath.substr(hash));
}

void WireCounter::reset()
{
    mToTable = 0;
    mFromTable = 0;
    // Clears counts and timeline together, so the next update's figures start from zero. This
    // should not be called while a device is still transferring.
    mTimeline.clear();
}
