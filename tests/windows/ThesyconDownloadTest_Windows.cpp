// A whole firmware download through the table's USB device on Windows (USBDevice_Thesycon and the
// driver class library), SerialUSB and the line protocol, into a simulated table: the fake driver
// hands every transfer and vendor request to the simulator's bridge.
#include "support/FakeUsbIoDriver.h"

#include "communication/VelaTableComManager.h"
#include "firmware/FlashMemoryMap.h"
#include "firmware/TabrixFirmwareHandle.h"
#include "sim/bridge/SimBus.h"
#include "sim/table/SimTable.h"
#include "usb/SerialUSB.h"
#include "usb/USBDeviceFactory.h"
#include "usb/USBDevice_Thesycon.h"
#include "utilities/Clock.h"
#include "utilities/TabrixException.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

namespace {

using namespace Kalder::DeviceDriver::Tabrix;
using TabrixTest::FakeUsbIoDriver;
using Outcome = FakeUsbIoDriver::Outcome;

constexpr const char* kWindowsPath =
    "\\\\?\\usb#vid_7ab1&pid_f1a5#5&1a2b3c4d&0&1#{00000000-0000-0000-0000-000000000000}";

// The fake driver with the simulator's bridge behind it.
std::shared_ptr<FakeUsbIoDriver> driverCarrying(std::shared_ptr<USB::USBDevice> bridge, const std::string& serial)
{
    auto driver = std::make_shared<FakeUsbIoDriver>();
    driver->devicePath = std::wstring(kWindowsPath, kWindowsPath + std::char_traits<char>::length(kWindowsPath));
    driver->stringDescriptors[3] = FakeUsbIoDriver::stringDescriptor(std::u16string(serial.begin(), serial.end()));
    driver->onVendor = [bridge](const UsbIoClassOrVendorRequest& request, bool deviceToHost, std::uint8_t* data,
                                DWORD length) {
        std::vector<std::uint8_t> buffer(data, data + length);
        try {
            bridge->vendorRequest(request.request, request.value, request.index, deviceToHost, buffer);
        } catch (const TabrixException&) {
            return Outcome{USB::UsbIoStatus::DeviceRemoved};
        }
        std::copy(buffer.begin(), buffer.end(), data);
        return Outcome{0, length};
    };
    driver->onRead = [bridge](std::uint8_t endpoint, std::uint8_t* data, DWORD length) {
        EXPECT_EQ(endpoint, 0x81);
        std::uint32_t received = length;
        try {
            bridge->read(USB::USBDevice::kPipeIn, data, received);
        } catch (const TabrixException& failure) {
            if (USB::USBDevice::isReadTimeout(failure, USB::USBDevice::kPipeIn)) {
                return Outcome{0, 0, FakeUsbIoDriver::Timing::TimesOut};
            }
            return Outcome{USB::UsbIoStatus::DeviceRemoved};
        }
        return Outcome{0, received};
    };
    driver->onWrite = [bridge](std::uint8_t endpoint, const std::vector<std::uint8_t>& data) {
        EXPECT_EQ(endpoint, 0x02);
        try {
            bridge->write(USB::USBDevice::kPipeOut, data);
        } catch (const TabrixException&) {
            return Outcome{USB::UsbIoStatus::DeviceRemoved};
        }
        return Outcome{0, static_cast<DWORD>(data.size())};
    };
    return driver;
}

std::string builtInImage()
{
    std::ifstream file(TABRIX_SOURCE_DIR "/src/resources/FW_Tx.txf", std::ios::binary);
    EXPECT_TRUE(file.good());
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class ThesyconDownload : public testing::Test {
protected:
    void SetUp() override
    {
        Sim::TableSettings settings;
        settings.speed = 0;
        settings.firmwareVersion = 0x0105;
        settings.serialNumber = "12345";
        mSimPath = Sim::SimBus::instance().plug(kName, settings);
        mBridge = Sim::SimBus::instance().createDevice(mSimPath);
        mBridge->open();
        mDriver = driverCarrying(mBridge, settings.serialNumber);
        USB::USBDeviceFactory::registerScheme("usb", [driver = mDriver](const std::string& path) {
            return std::make_shared<USB::USBDevice_Thesycon>(path, driver);
        });
    }

    void TearDown() override
    {
        USB::USBDeviceFactory::registerScheme("usb", nullptr);
        mBridge->close();
        Sim::SimBus::instance().unplug(kName);
        EXPECT_EQ(mDriver->pendingRequests(), 0u);
    }

    static constexpr const char* kName = "windows";
    Kalder::Utilities::VirtualClock mClock;
    Kalder::Utilities::ScopedClock mScope{mClock};
    std::string mSimPath;
    std::shared_ptr<USB::USBDevice> mBridge;
    std::shared_ptr<FakeUsbIoDriver> mDriver;
};

TEST_F(ThesyconDownload, TheBuiltInImageReachesTheFlashThroughTheDriver)
{
    const std::string image = builtInImage();
    ASSERT_FALSE(image.empty());
    {
        auto manager = std::make_shared<Communication::VelaTableComManager>(kWindowsPath);
        Firmware::TabrixFirmwareHandle handle(manager);
        handle.loadFirmware(image);
        handle.enterBootloader();
        for (std::uint16_t n = 0; n < handle.sectorCount(); ++n) {
            handle.downloadSector(n);
        }
        handle.finishDownload();
    }
    EXPECT_EQ(mDriver->openHandles(), 0u) << "the table was not closed";
    EXPECT_GT(mDriver->countOf(FakeUsbIoDriver::CallKind::Write), 100u);

    Firmware::FlashMemoryMap map;
    map.loadText(image);
    const std::vector<std::uint8_t> flash = Sim::SimBus::instance().table(kName)->flash();
    for (std::uint16_t n = 4; n <= 13; ++n) {
        std::vector<std::uint8_t> expected(Firmware::FlashMemoryMap::kSectorSize);
        ASSERT_TRUE(map.copySector(n, n * Firmware::FlashMemoryMap::kSectorSize, expected));
        const auto begin = flash.begin() + n * Firmware::FlashMemoryMap::kSectorSize;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), begin)) << "sector " << n;
    }
}

TEST_F(ThesyconDownload, TheSerialChannelReadsTheSerialNumberThroughTheDriver)
{
    USB::SerialUSB serial;
    serial.open(kWindowsPath);
    EXPECT_EQ(serial.serialNumber(), "12345");
    serial.close();
    EXPECT_EQ(mDriver->openHandles(), 0u);
}

} // namespace
