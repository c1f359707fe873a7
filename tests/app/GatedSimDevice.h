// Holds an update in the middle: while installed, the simulated tables' devices wait in open()
// until the gate is opened, so that a test can act on the window while the worker is busy.
#pragma once

#include "sim/bridge/SimBus.h"
#include "support/ThreadGate.h"
#include "usb/USBDeviceFactory.h"

#include <memory>

using Gate = TabrixTest::ThreadGate;

class GatedSimDevice : public Kalder::DeviceDriver::Tabrix::USB::USBDevice {
public:
    GatedSimDevice(std::shared_ptr<USBDevice> inner, std::shared_ptr<Gate> gate)
        : USBDevice("Tabrix.Test.Gated"), mInner(std::move(inner)), mGate(std::move(gate))
    {
    }
    void open() override
    {
        mGate->pass();
        mInner->open();
    }
    void close() override { mInner->close(); }
    void vendorRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index, bool deviceToHost,
                       std::vector<std::uint8_t>& buffer) override
    {
        mInner->vendorRequest(request, value, index, deviceToHost, buffer);
    }
    void read(std::uint8_t pipe, std::uint8_t* destination, std::uint32_t& length) override
    {
        mInner->read(pipe, destination, length);
    }
    void write(std::uint8_t pipe, const std::vector<std::uint8_t>& data) override { mInner->write(pipe, data); }
    std::string serialNumber() override { return mInner->serialNumber(); }

private:
    std::shared_ptr<USBDevice> mInner;
    std::shared_ptr<Gate> mGate;
};

/// Puts the gate in front of every simulated device for its own lifetime.
class ScopedSimGate {
public:
    using SimBus = Kalder::DeviceDriver::Tabrix::Sim::SimBus;
    using Factory = Kalder::DeviceDriver::Tabrix::USB::USBDeviceFactory;

    ScopedSimGate() : mGate(std::make_shared<Gate>())
    {
        SimBus::instance();
        Factory::registerScheme(SimBus::kScheme, [gate = mGate](const std::string& path) {
            return std::make_shared<GatedSimDevice>(SimBus::instance().createDevice(path), gate);
        });
    }
    ~ScopedSimGate()
    {
        mGate->open();
        Factory::registerScheme(SimBus::kScheme,
                                [](const std::string& path) { return SimBus::instance().createDevice(path); });
    }
    ScopedSimGate(const ScopedSimGate&) = delete;
    ScopedSimGate& operator=(const ScopedSimGate&) = delete;

    Gate& gate() { return *mGate; }

private:
    std::shared_ptr<Gate> mGate;
};
