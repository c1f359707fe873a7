// Whether a program holds the serial port of the table's interface: sysfs layouts of the kernel's
// serial drivers, and this test process itself holding a port, seen through the real /proc.
#include "usb/linux/LinuxTtyUsage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>

namespace {

using Kalder::DeviceDriver::Tabrix::USB::LinuxTtyUsage;
namespace fs = std::filesystem;

// Builds a throwaway sys and dev tree under the temp folder for each test, while proc stays the
// real one so that files this process opens show up as held.
class LinuxTtyUsageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The steady clock count makes the folder name differ on each run, so repeated or
        // concurrent runs do not share a tree.
        root = fs::temp_directory_path()
               / ("tabrix-tty-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        roots.sys = root / "sys";
        roots.dev = root / "dev";
        roots.proc = "/proc";
        fs::create_directories(roots.dev);
        // Bus 1, port chain {2, 4}, configuration 1 and interface 0 give the folder name
        // 1-2.4:1.0, as the next test checks.
        interface = LinuxTtyUsage::interfaceFolder(roots, 1, {2, 4}, 1, 0);
        fs::create_directories(interface);
    }
    void TearDown() override { fs::remove_all(root); }

    /// A device node stand-in that this process can hold open.
    std::unique_ptr<std::ifstream> hold(const std::string& port)
    {
        // Creates the file empty, then opens it again for reading; the open stream is the
        // descriptor that inUse must find.
        std::ofstream(roots.dev / port) << "";
        return std::make_unique<std::ifstream>(roots.dev / port);
    }

    fs::path root;
    LinuxTtyUsage::Roots roots;
    fs::path interface;
};

TEST_F(LinuxTtyUsageTest, InterfaceFolderNamesBusPortsConfigurationAndInterface)
{
    EXPECT_EQ(interface, root / "sys/bus/usb/devices/1-2.4:1.0");
}

TEST_F(LinuxTtyUsageTest, FindsThePortsOfBothDriverLayouts)
{
    EXPECT_TRUE(LinuxTtyUsage::portsOf(interface).empty());
    // A port directly in the interface folder and one under tty are both found; the power folder
    // and the plain file named like a port are not.
    fs::create_directories(interface / "ttyUSB3");
    fs::create_directories(interface / "tty" / "ttyACM1");
    fs::create_directories(interface / "power");
    std::ofstream(interface / "ttyUSB9") << "a file, not a port";
    // The expected list is in name order, not in creation order.
    EXPECT_EQ(LinuxTtyUsage::portsOf(interface), (std::vector<std::string>{"ttyACM1", "ttyUSB3"}));
}

struct Layout {
    const char* name;
    std::string portFolder;
    std::string port;
};

void PrintTo(const Layout& c, std::ostream* out)
{
    *out << c.name;
}

class HeldPort : public LinuxTtyUsageTest, public ::testing::WithParamInterface<Layout> {};

// A terminal program on the port once had it hung up under it when the driver was detached.
TEST_P(HeldPort, IsInUseWhileAProcessHoldsIt)
{
    fs::create_directories(interface / GetParam().portFolder);
    EXPECT_FALSE(LinuxTtyUsage::inUse(roots, interface)) << "nobody holds it yet";
    {
        const auto holder = hold(GetParam().port);
        ASSERT_TRUE(*holder);
        EXPECT_TRUE(LinuxTtyUsage::inUse(roots, interface));
    }
    EXPECT_FALSE(LinuxTtyUsage::inUse(roots, interface)) << "released";
}

INSTANTIATE_TEST_SUITE_P(Drivers, HeldPort,
                         ::testing::Values(Layout{"UsbSerial", "ttyUSB0", "ttyUSB0"},
                                           Layout{"CdcAcm", "tty/ttyACM0", "ttyACM0"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinuxTtyUsageTest, AnotherPortHeldDoesNotCount)
{
    fs::create_directories(interface / "ttyUSB0");
    // The held node is not one of the interface's ports, so it is ignored.
    const auto other = hold("ttyUSB1");
    EXPECT_FALSE(LinuxTtyUsage::inUse(roots, interface));
}

TEST_F(LinuxTtyUsageTest, MissingFoldersMeanNotInUse)
{
    EXPECT_FALSE(LinuxTtyUsage::inUse(roots, root / "sys/bus/usb/devices/9-9:1.0"));
    // An absent proc tree also means not in use, even with a port present.
    roots.proc = root / "no-proc";
    fs::create_directories(interface / "ttyUSB0");
    EXPECT_FALSE(LinuxTtyUsage::inUse(roots, interface));
}

} // namespace
