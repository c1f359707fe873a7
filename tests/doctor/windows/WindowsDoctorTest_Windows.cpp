// The doctor's Windows checks: on this system (Wine, no driver, no table) each reports what is
// missing and how to fix it; with SetupAPI's stand-in listing a table, whether it opens.
#include "doctor/windows/WindowsDoctor_Windows.h"
#include "notification/InterfaceClassRegistry.h"
#include "notification/windows/FakeSetupApi_Windows.h"
#include "usb/TableUsbIds.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace Kalder::Utilities::USB;
using Kalder::DeviceDriver::Tabrix::USB::DoctorFinding;
using Kalder::DeviceDriver::Tabrix::USB::kTableProductId;
using Kalder::DeviceDriver::Tabrix::USB::kTableVendorId;
using TabrixTest::FakeSetupApi;
using Level = DoctorFinding::Level;

// Builds a device interface path as SetupAPI would list it: `\\?\USB#VID_` and `&PID_` with the
// ids as four upper-case hex digits, the serial `12345`, then the class's string form. The default
// class is the table's own interface class. The fixed prefix takes 32 characters, leaving 95 of
// the 128-byte buffer for the class text; snprintf truncates anything longer. Each char is then
// widened one to one into the wide string.
std::wstring tablePath(const InterfaceClass& published = InterfaceClassRegistry::tableInterfaceClass())
{
    char text[128];
    std::snprintf(text, sizeof text, "\\\\?\\USB#VID_%04X&PID_%04X#12345#%s", kTableVendorId, kTableProductId,
                  published.toString().c_str());
    const std::string path = text;
    return std::wstring(path.begin(), path.end());
}

// Built only from the open callback, so the doctor looks at the system itself. It still returns
// three findings, in the order interface-classes, interfaces, open.
TEST(WindowsDoctor, WithNothingInstalledReportsNoInterfaceWithTheFix)
{
    int opens = 0;
    const auto findings = WindowsDoctor(kTableVendorId, kTableProductId, [&](const std::string&) {
                              ++opens;
                              return std::string();
                          }).run();
    ASSERT_EQ(findings.size(), 3u);
    EXPECT_EQ(findings[0].check, "interface-classes");
    EXPECT_EQ(findings[0].level, Level::Problem);
    EXPECT_NE(
        findings[0].seen.find(InterfaceClassRegistry::tableInterfaceClass().toString() + " is not in the registry"),
        std::string::npos)
        << findings[0].seen;
    EXPECT_NE(findings[0].fix.find("install the table's USBIO driver"), std::string::npos);
    EXPECT_EQ(findings[1].check, "interfaces");
    EXPECT_EQ(findings[1].level, Level::Problem);
    EXPECT_NE(findings[1].seen.find("No device interface found for vid_"), std::string::npos) << findings[1].seen;
    // The interfaces finding also names the generic USB device class, showing that the doctor
    // searched under both classes.
    EXPECT_NE(findings[1].seen.find(genericUsbDeviceClass().toString()), std::string::npos) << findings[1].seen;
    EXPECT_NE(findings[1].fix.find("plug the table in"), std::string::npos);
    EXPECT_EQ(findings[2].check, "open");
    EXPECT_EQ(findings[2].level, Level::Warning);
    // Zero calls shows that no open is attempted when no interface was found; the open check then
    // drops to a warning rather than a problem.
    EXPECT_EQ(opens, 0);
}

// A driver that publishes the table under the generic USB device class only: enumeration lists
// the table there, and so does the doctor, which then opens it.
TEST(WindowsDoctor, LooksForTheTableWhereEnumerationFindsIt)
{
    FakeSetupApi api;
    const std::wstring path = tablePath(genericUsbDeviceClass());
    api.interfaces[genericUsbDeviceClass()] = {{path}};
    std::vector<std::string> opened;
    const auto findings = WindowsDoctor(
                              kTableVendorId, kTableProductId,
                              [&](const std::string& p) {
                                  opened.push_back(p);
                                  return std::string();
                              },
                              api, [](const InterfaceClass&) { return true; })
                              .run();
    ASSERT_EQ(findings.size(), 3u);
    EXPECT_EQ(findings[1].level, Level::Ok) << findings[1].seen;
    // Exactly one open: the single path found under the generic class.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(findings[2].level, Level::Ok) << findings[2].seen;
}

// One outcome of the open step. The failure field is the text the open callback returns, where
// empty means it opened. The level field is the expected level of the open finding, and fix is a
// piece its fix text must contain.
struct OpenCase {
    const char* name;
    std::string failure;
    Level level;
    std::string fix;
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const OpenCase& c, std::ostream* out)
{
    *out << c.name;
}

class WindowsDoctorOpen : public ::testing::TestWithParam<OpenCase> {};

// Lists one table path under the table's own class. The doctor must open exactly that path once
// and echo it as the interfaces finding's seen text. It then turns the callback's failure text
// into the case's level and fix.
TEST_P(WindowsDoctorOpen, TriesTheFirstInterfacePresent)
{
    FakeSetupApi api;
    api.interfaces[InterfaceClassRegistry::tableInterfaceClass()] = {{tablePath()}};
    std::vector<std::string> opened;
    const auto findings = WindowsDoctor(
                              kTableVendorId, kTableProductId,
                              [&](const std::string& path) {
                                  opened.push_back(path);
                                  return GetParam().failure;
                              },
                              api, [](const InterfaceClass&) { return true; })
                              .run();
    ASSERT_EQ(findings.size(), 3u);
    EXPECT_EQ(findings[0].level, Level::Ok) << findings[0].seen;
    EXPECT_EQ(findings[1].level, Level::Ok) << findings[1].seen;
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(findings[1].seen, opened.front());
    EXPECT_EQ(findings[2].level, GetParam().level);
    // For the Opens case, failure and fix are empty; find of an empty string returns 0, not npos,
    // so this check and the next one hold trivially.
    EXPECT_NE(findings[2].seen.find(GetParam().failure), std::string::npos);
    EXPECT_NE(findings[2].fix.find(GetParam().fix), std::string::npos) << findings[2].fix;
    EXPECT_EQ(api.setsOpen, 0);
}

// The name generator uses each case's name as the suffix of the instance name.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, WindowsDoctorOpen,
    ::testing::Values(OpenCase{"Opens", "", Level::Ok, ""},
                      OpenCase{"InUse",
                               "Device already open by other process: Error code 0xE0001020: The device is acquired by "
                               "another process for exclusive use.",
                               Level::Problem, "quit the program that uses the table"},
                      OpenCase{"Gone", "Device not connected", Level::Problem, "unplug the table"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
