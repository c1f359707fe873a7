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
#include "usb/windows/USBDevice_Thesycon.h"
#include "utilities/Clock.h"
#include "utilities/TabrixException.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace {

using namespace Kalder::DeviceDriver::Tabrix;
using TabrixTest::FakeUsbIoDriver;
using Outcome = FakeUsbIoDriver::Outcome;

// The interface path the downloads open; the fake driver is given the same path as its own.
constexpr const char* kWindowsPath =
    "\\\\?\\usb#vid_7ab1&pid_f1a5#5&1a2b3c4d&0&1#{00000000-0000-0000-0000-000000000000}";

// The fake driver with the simulator's bridge behind it.
std::shared_ptr<FakeUsbIoDriver> driverCarrying(std::shared_ptr<USB::USBDevice> bridge, const std::string& serial)
{
    auto driver = std::make_shared<FakeUsbIoDriver>();
    // Widening char by char is enough because the path is plain ASCII.
    driver->devicePath = std::wstring(kWindowsPath, kWindowsPath + std::char_traits<char>::length(kWindowsPath));
    // The serial is stored as string descriptor 3, widened byte by byte to UTF-16, which suits an
    // ASCII serial.
    driver->stringDescriptors[3] = FakeUsbIoDriver::stringDescriptor(std::u16string(serial.begin(), serial.end()));
    // Copies the driver's buffer into a vector that the bridge reads or fills, then copies it
    // back. Any table exception reaches the device class as a removed device.
    driver->onVendor = [bridge](const UsbIoClassOrVendorRequest& request, bool deviceToHost, std::uint8_t* data,
                                DWORD length) {
        std::vector<std::uint8_t> buffer(data, data + length);
        try {
            bridge->vendorRequest(request.request, request.value, request.index, deviceToHost, buffer);
        } catch (const TabrixException&) {
            return Outcome{USB::UsbIoStatus::DeviceRemoved};
        }
        std::copy(buffer.begin(), buffer.end(), data);
        // Status 0 with the full requested length transferred.
        return Outcome{0, length};
    };
    // received goes in as the buffer size and comes back as the byte count the bridge delivered. A
    // read timeout on the bridge becomes a driver-side timeout with nothing read, and any other
    // failure becomes a removed device.
    driver->onRead = [bridge](std::uint8_t endpoint, std::uint8_t* data, DWORD length) {
        // Reads must use IN endpoint 0x81 and writes OUT endpoint 0x02; any other endpoint fails
        // the test.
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

// Reads the firmware image from the source tree as raw bytes; a missing file gives an empty
// string, which the tests assert against.
std::string builtInImage()
{
    std::ifstream file(TABRIX_SOURCE_DIR "/src/resources/FW_Tx.txf", std::ios::binary);
    EXPECT_TRUE(file.good());
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class ThesyconDownload : public testing::Test {
protected:
    // Plugs in a simulated table under the name windows and opens a bridge device to it. It then
    // builds the fake driver around that bridge and registers the "usb" scheme, so every device
    // the factory creates for a usb path runs over this driver.
    void SetUp() override
    {
        Sim::TableSettings settings;
        settings.speed = 0;
        settings.firmwareVersion = 0x0105;
        settings.serialNumber = "12345";
        mSimPath = Sim::SimBus::instance().plug(kName, settings);
        mBridge = Sim::SimBus::instance().createDevice(mSimPath);
        // The bridge stays open for the whole test and is shared by all three callbacks, so every
        // download in a test reaches the same table.
        mBridge->open();
        mDriver = driverCarrying(mBridge, settings.serialNumber);
        USB::USBDeviceFactory::registerScheme("usb", [driver = mDriver](const std::string& path) {
            return std::make_shared<USB::USBDevice_Thesycon>(path, driver);
        });
    }

    // Undoes SetUp in reverse order; any request still pending at the end fails the test.
    void TearDown() override
    {
        USB::USBDeviceFactory::registerScheme("usb", nullptr);
        mBridge->close();
        Sim::SimBus::instance().unplug(kName);
        EXPECT_EQ(mDriver->pendingRequests(), 0u);
    }

    static constexpr const char* kName = "windows";
    Kalder::Utilities::VirtualClock mClock;
    // Declared after mClock so that the clock exists for the scope's whole life and outlives it on
    // destruction.
    Kalder::Utilities::ScopedClock mScope{mClock};
    std::string mSimPath;
    std::shared_ptr<USB::USBDevice> mBridge;
    std::shared_ptr<FakeUsbIoDriver> mDriver;
};

// One download of the image into the table through the driver; the failure's text, if any.
std::optional<std::string> download(const std::string& image)
{
    try {
        // A fresh manager per run, so each download opens the table anew through the factory.
        auto manager = std::make_shared<Communication::VelaTableComManager>(kWindowsPath);
        Firmware::TabrixFirmwareHandle handle(manager);
        // The steps run in this order: load the image, enter the bootloader, write every sector,
        // then finish. Any TabrixException ends the run, and its text is returned, while nullopt
        // means success.
        handle.loadFirmware(image);
        handle.enterBootloader();
        for (std::uint16_t n = 0; n < handle.sectorCount(); ++n) {
            handle.downloadSector(n);
        }
        handle.finishDownload();
    } catch (const TabrixException& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

// Whether sectors 4 to 13 of the table's flash hold the image.
bool flashHolds(const std::string& image, const std::string& table)
{
    // Rebuilds sectors 4 to 13 from the image and compares them byte for byte with the simulated
    // table's flash; a sector that copySector cannot fill counts as a mismatch.
    Firmware::FlashMemoryMap map;
    map.loadText(image);
    const std::vector<std::uint8_t> flash = Sim::SimBus::instance().table(table)->flash();
    for (std::uint16_t n = 4; n <= 13; ++n) {
        std::vector<std::uint8_t> expected(Firmware::FlashMemoryMap::kSectorSize);
        // The second argument is the sector's start address, n times the sector size.
        if (!map.copySector(n, n * Firmware::FlashMemoryMap::kSectorSize, expected)) {
            return false;
        }
        const auto begin = flash.begin() + n * Firmware::FlashMemoryMap::kSectorSize;
        // The flash must reach past sector 13, because a whole sector is read from each offset.
        if (!std::equal(expected.begin(), expected.end(), begin)) {
            return false;
        }
    }
    return true;
}

TEST_F(ThesyconDownload, TheBuiltInImageReachesTheFlashThroughTheDriver)
{
    const std::string image = builtInImage();
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(download(image), std::nullopt);
    // Every handle the download opened must be closed by its end.
    EXPECT_EQ(mDriver->openHandles(), 0u) << "the table was not closed";
    // More than 100 writes shows the data went through the driver's write path.
    EXPECT_GT(mDriver->countOf(FakeUsbIoDriver::CallKind::Write), 100u);
    EXPECT_TRUE(flashHolds(image, kName));
}

// A sample of the fault matrix's kinds, each at a few commands of the download, through the
// driver's class library: every run ends reported or with the image in flash, never with the
// table left open or a request pending, and after a failure a second download succeeds.
TEST_F(ThesyconDownload, FaultsOfTheTableEndReportedOrRecoveredThroughTheDriver)
{
    using Sim::FaultKind;
    const std::string image = builtInImage();
    ASSERT_FALSE(image.empty());
    struct FaultCase {
        const char* name;
        FaultKind kind;
        std::string letters;
        unsigned after;
    };
    const FaultCase cases[] = {
        {"no answer to a write", FaultKind::NoAnswer, "u1", 3},
        {"a corrupted answer", FaultKind::CorruptByte, "", 40},
        {"busy once", FaultKind::Busy, "u2", 1},
        {"a bootloader status", FaultKind::BootStatus, "u2", 2},
        {"blank check fails", FaultKind::BlankCheckFail, "u3", 0},
        {"a wrong checksum", FaultKind::WrongChecksum, "u7", 0},
    };
    std::size_t failed = 0;
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        Sim::Fault fault;
        fault.kind = c.kind;
        fault.letters = c.letters;
        fault.after = c.after;
        // The fault is added before the run and cleared after the checks, so the retry below runs
        // on a table without it.
        Sim::SimBus::instance().table(kName)->addFault(fault);
        const std::optional<std::string> failure = download(image);
        EXPECT_EQ(mDriver->openHandles(), 0u) << "the table was not closed";
        EXPECT_EQ(mDriver->pendingRequests(), 0u);
        Sim::SimBus::instance().table(kName)->clearFaults();
        // A run may end without a failure despite its fault; then the flash must still hold the
        // image.
        if (!failure) {
            EXPECT_TRUE(flashHolds(image, kName)) << "reported success without the image in flash";
            continue;
        }
        ++failed;
        // A failed run must leave the table able to take a full second download.
        EXPECT_EQ(download(image), std::nullopt) << "after: " << *failure;
        EXPECT_TRUE(flashHolds(image, kName));
    }
    // The sample is only one when some of its faults end the download.
    EXPECT_GT(failed, 0u);
}

TEST_F(ThesyconDownload, TheSerialChannelReadsTheSerialNumberThroughTheDriver)
{
    USB::SerialUSB serial;
    serial.open(kWindowsPath);
    // The serial comes from the string descriptor the fixture gave the fake driver.
    EXPECT_EQ(serial.serialNumber(), "12345");
    serial.close();
    EXPECT_EQ(mDriver->openHandles(), 0u);
}

} // namespace
