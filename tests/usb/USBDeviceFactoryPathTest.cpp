// Device paths as the factory reads them on every platform: the scheme of libusb, simulator and
// Windows device-interface paths.
#include "usb/USBDeviceFactory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Kalder::DeviceDriver::Tabrix::USB::USBDeviceFactory;

TEST(USBDeviceFactoryPaths, TheSchemeFollowsAWindowsPathPrefix)
{
    const struct {
        const char* path;
        const char* scheme;
    } cases[] = {
        {"\\\\?\\usb#vid_7ab1&pid_f1a5#5&1a2b&0&1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", "usb"},
        {"\\\\?\\USB#VID_7AB1&PID_F1A5#x", "USB"},
        {"\\\\.\\usb#vid_7ab1&pid_f1a5#x", "usb"},
        {"\\\\?\\usb", "usb"},
        {"\\\\?\\", ""},
        {"\\\\?usb#x", "\\\\?usb"},
        {"\\\\x\\usb#x", "\\\\x\\usb"},
        {"usb#vid_7ab1&pid_f1a5#1-1", "usb"},
        {"sim#vid_7ab1&pid_f1a5#bench", "sim"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(USBDeviceFactory::schemeOf(c.path), c.scheme) << c.path;
    }
}

TEST(USBDeviceFactoryPaths, WindowsPathsReachTheSchemesRegisteredBackend)
{
    std::string made;
    // The maker records the path it is handed, which is the whole Windows path with its prefix,
    // not just the part after the scheme.
    USBDeviceFactory::registerScheme("pathtest", [&](const std::string& path) {
        made = path;
        return nullptr;
    });
    const std::string path = "\\\\?\\pathtest#vid_0001&pid_0002#x";
    EXPECT_NE(USBDeviceFactory::create(path), nullptr);
    EXPECT_EQ(made, path);
    // Re-registering the scheme with nullptr leaves no maker behind that refers to the local made
    // once this test returns.
    USBDeviceFactory::registerScheme("pathtest", nullptr);
}

} // namespace
