// The doctor's Linux checks against a fake system root: a tree standing in for /sys, /dev, /proc,
// /etc and the udev folders, with a table's bridge plugged in and the built udev rule installed.
// Each case changes one thing and names the finding it must cause.
#include "doctor/linux/LinuxDoctor.h"
#include "usb/TableUsbIds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using Kalder::DeviceDriver::Tabrix::USB::DoctorFinding;
using Kalder::DeviceDriver::Tabrix::USB::kTableProductId;
using Kalder::DeviceDriver::Tabrix::USB::kTableVendorId;
using Kalder::DeviceDriver::Tabrix::USB::LinuxDoctor;
using Kalder::DeviceDriver::Tabrix::USB::SystemRoot;
using Level = DoctorFinding::Level;
namespace fs = std::filesystem;

// Gives zero-padded lower-case four-digit hex, the form of sysfs `idVendor` files and of lsusb:
// 0x1d6b gives "1d6b".
std::string hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// The table's ids in lsusb's "vendor:product" form, which findings quote.
const std::string kIds = hex4(kTableVendorId) + ":" + hex4(kTableProductId);
// Paths here are relative because joining an absolute path onto the root with `operator/` would
// drop the root and point at the real system.
constexpr const char* kRules = "etc/udev/rules.d/70-tabrix-table.rules";
// Bus 001, device 005: the node that matches the table plugged in below as bus 1, address 5.
constexpr const char* kNode = "dev/bus/usb/001/005";
// The udev record for the character device 189:4, which the table's `dev` file below names.
constexpr const char* kUdevRecord = "run/udev/data/c189:4";

/// A computer where all is well: the user alice (uid 1000) at the seat, the table on bus 1 as
/// device 5 with ftdi_sio bound (ttyUSB0), the rule installed and applied (an access list for
/// alice), ModemManager running, brltty installed with a rule for another bridge.
class FakeRoot {
public:
    // The clock count in the folder name gives each instance its own temporary tree.
    FakeRoot()
        : root(fs::temp_directory_path()
               / ("tabrix-doctor-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
    {
        write("etc/passwd", "root:x:0:0:root:/root:/bin/sh\nalice:x:1000:1000::/home/alice:/bin/bash\n");
        // alice is a member of plugdev in `/etc/group`, but the process status lists only group
        // 1000, so plugdev does not count until a case adds 46 to it.
        write("etc/group", "root:x:0:\nplugdev:x:46:alice\nalice:x:1000:\n");
        write("proc/self/status", "Name:\tdoctor\nUid:\t1000\t1000\t1000\t1000\nGid:\t1000\t1000\t1000\t1000\n"
                                  "Groups:\t1000 \n");
        // The rule is the real one this build makes, so the rule cases test what gets installed.
        write(kRules, SystemRoot::readText(TABRIX_BUILT_UDEV_RULE).value());

        device("usb1", 1, 1, "1d6b", "0002", "Linux Foundation 2.0 root hub");
        device("1-2", 1, 5, hex4(kTableVendorId), hex4(kTableProductId), "Tabrix");
        // Major and minor 189:4 pair the device with the udev record and with the node.
        write("sys/bus/usb/devices/1-2/dev", "189:4\n");
        write("sys/bus/usb/devices/1-2/serial", "12345\n");
        fs::create_directories(path("sys/bus/usb/drivers/ftdi_sio"));
        // An interface folder with a tty child stands for the serial port that the bound driver
        // created.
        fs::create_directories(path("sys/bus/usb/devices/1-2:1.0/ttyUSB0"));
        bindDriver("ftdi_sio");
        write("dev/ttyUSB0", "");

        write(kNode, "");
        // Mode 0664 alone gives alice no write access; only the access list below does.
        fs::permissions(path(kNode), fs::perms(0664));
        setAccessList(path(kNode), 1000);
        // The record has the uaccess tag the rule gives and the ModemManager ignore flag, so by
        // default the rule counts as applied.
        write(kUdevRecord, "I:1\nE:ID_MM_DEVICE_IGNORE=1\nG:uaccess\nQ:uaccess\nV:1\n");

        process(700, "ModemManager");
        write("usr/bin/brltty", "");
        write("usr/lib/udev/rules.d/85-brltty.rules",
              "# a braille display's bridge\nENV{PRODUCT}==\"10c4/ea60/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"sk\"\n");
    }
    ~FakeRoot() { fs::remove_all(root); }

    // Maps a system path, written without its leading slash, into the fake tree.
    fs::path path(const std::string& relative) const { return root / relative; }

    void write(const std::string& relative, const std::string& text) const
    {
        // Creates missing parent folders first, so any path can be written in one call.
        fs::create_directories(path(relative).parent_path());
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the next step reads it.
        std::ofstream(path(relative)) << text;
    }

    // Writes the sysfs attribute files the doctor reads for a USB device, each ending in a newline
    // as the kernel's do.
    void device(const std::string& name, int bus, int address, const std::string& vendor, const std::string& product,
                const std::string& productName) const
    {
        const std::string folder = "sys/bus/usb/devices/" + name + "/";
        write(folder + "idVendor", vendor + "\n");
        write(folder + "idProduct", product + "\n");
        write(folder + "busnum", std::to_string(bus) + "\n");
        write(folder + "devnum", std::to_string(address) + "\n");
        write(folder + "bConfigurationValue", "1\n");
        write(folder + "product", productName + "\n");
    }

    void bindDriver(const std::string& driver) const
    {
        const fs::path link = path("sys/bus/usb/devices/1-2:1.0/driver");
        // The existing link is removed first, because `create_directory_symlink` fails when the
        // link already exists; `remove` on a missing path returns false without an error.
        fs::remove(link);
        fs::create_directory_symlink(path("sys/bus/usb/drivers") / driver, link);
    }

    void process(int pid, const std::string& name) const
    {
        // A process is a `comm` file and an `fd` folder; a case adds links in `fd` to stand for
        // open files.
        write("proc/" + std::to_string(pid) + "/comm", name + "\n");
        fs::create_directories(path("proc/" + std::to_string(pid) + "/fd"));
    }

    /// The access list udev's uaccess gives: user::rw- user:<uid>:rw- group::rw- mask::rw- other::r--.
    static void setAccessList(const fs::path& node, unsigned uid)
    {
        std::string value;
        // Each entry is a 2-byte tag, a 2-byte permission and a 4-byte id, each written low byte
        // first.
        const auto put = [&value](unsigned tag, unsigned perm, unsigned id) {
            for (unsigned v : {tag & 0xff, tag >> 8, perm & 0xff, perm >> 8})
                value.push_back(static_cast<char>(v));
            for (int shift = 0; shift < 32; shift += 8)
                value.push_back(static_cast<char>((id >> shift) & 0xff));
        };
        value = std::string("\x02\0\0\0", 4);
        // Entries that name no user or group take the id ~0u; only the named user entry carries
        // `uid`.
        put(0x01, 6, ~0u);
        put(0x02, 6, uid);
        put(0x04, 6, ~0u);
        put(0x10, 6, ~0u);
        put(0x20, 4, ~0u);
        // ASSERT inside a void function returns from it only, so a file system without access
        // lists stops this helper, not the test that called it.
        ASSERT_EQ(::setxattr(node.c_str(), "system.posix_acl_access", value.data(), value.size(), 0), 0)
            << "the test folder's file system takes no access lists";
    }

    std::vector<DoctorFinding> run() const
    {
        // The doctor reads the tree through `SystemRoot`, looking for the ids this build was made
        // for.
        return LinuxDoctor(SystemRoot(root), kTableVendorId, kTableProductId).run();
    }

    fs::path root;
};

// Replaces every match; the search goes on after the inserted text, so a `to` that contains `from`
// is not replaced again.
std::string rewritten(std::string text, const std::string& from, const std::string& to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// One finding case: a change made to the all-well tree, the check that must report it, its level,
// and parts of the text it must contain.
struct Case {
    const char* name;
    std::function<void(FakeRoot&)> change;
    const char* check;
    Level level;
    std::string seen; ///< a part of what the finding saw
    // An empty `fix` matches any fix text, because `find("")` returns 0.
    std::string fix;  ///< a part of its fix
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class LinuxDoctorCase : public ::testing::TestWithParam<Case> {};

TEST_P(LinuxDoctorCase, NamesWhatItSawAndTheFix)
{
    FakeRoot fake;
    // Each case starts from a fresh all-well tree, so only its own change differs.
    GetParam().change(fake);
    const std::vector<DoctorFinding> findings = fake.run();
    // `GetParam` is static, so the lambda can call it without capturing anything.
    const auto found = std::find_if(findings.begin(), findings.end(),
                                    [](const DoctorFinding& f) { return f.check == GetParam().check; });
    ASSERT_NE(found, findings.end()) << GetParam().check;
    // Levels are compared by name, so a mismatch prints readable text along with what the check
    // saw.
    EXPECT_EQ(DoctorFinding::levelName(found->level), DoctorFinding::levelName(GetParam().level)) << found->seen;
    EXPECT_NE(found->seen.find(GetParam().seen), std::string::npos) << found->seen;
    EXPECT_NE(found->fix.find(GetParam().fix), std::string::npos) << found->fix;
}

// The fix the doctor gives when the rule is missing or wrong: the install script with this build's
// ids.
const std::string kInstall = "install-udev-rule.sh " + hex4(kTableVendorId) + " " + hex4(kTableProductId);

INSTANTIATE_TEST_SUITE_P(
    Findings, LinuxDoctorCase,
    ::testing::Values(
        Case{"RuleMissing", [](FakeRoot& f) { fs::remove(f.path(kRules)); }, "udev-rule", Level::Problem,
             "No 70-tabrix-table.rules in a folder udev reads (/etc/udev/rules.d,", kInstall},
        Case{"RuleInTheWrongFolder",
             [](FakeRoot& f) { fs::rename(f.path(kRules), f.path("etc/udev/70-tabrix-table.rules")); }, "udev-rule",
             Level::Problem, "Found /etc/udev/70-tabrix-table.rules, where udev does not read it.", kInstall},
        Case{"RuleWithoutItsSuffix",
             [](FakeRoot& f) { fs::rename(f.path(kRules), f.path("etc/udev/rules.d/70-tabrix-table.rules.txt")); },
             "udev-rule", Level::Problem, "Found /etc/udev/rules.d/70-tabrix-table.rules.txt", kInstall},
        Case{"RuleWithOtherIds",
             [](FakeRoot& f) {
                 // Changes the installed rule's ids to 1234:5678, so it matches no table of this
                 // build.
                 const std::string text = SystemRoot::readText(f.path(kRules)).value();
                 f.write(kRules,
                         rewritten(rewritten(text, hex4(kTableVendorId), "1234"), hex4(kTableProductId), "5678"));
             },
             "udev-rule", Level::Problem, "names the device 1234:5678, not this build's " + kIds, kInstall},
        Case{"RuleInstalledButNotApplied", [](FakeRoot& f) { f.write(kUdevRecord, "I:1\nV:1\n"); }, "udev-rule-loaded",
             Level::Problem, "does not carry the rule's tag uaccess", "udevadm control --reload-rules"},
        Case{"RuleNotYetAppliedWhileUdevIsBusy",
             [](FakeRoot& f) {
                 // A record without the uaccess tag means the rule is not applied; a queue file
                 // means udev is still busy, which lowers the finding to a warning.
                 f.write(kUdevRecord, "I:1\nV:1\n");
                 f.write("run/udev/queue", "");
             },
             "udev-rule-loaded", Level::Warning,
             "udev is still working through device events (/run/udev/queue exists): whether it applied the rule to "
             "the device 1-2 cannot be seen yet.",
             "udevadm settle"},
        Case{"NoUdevRecordYetWhileUdevIsBusy",
             [](FakeRoot& f) {
                 fs::remove(f.path(kUdevRecord));
                 f.write("run/udev/queue", "");
             },
             "udev-rule-loaded", Level::Warning, "udev is still working through device events", "udevadm settle"},
        Case{"BusyUdevWithoutTheRuleIsStillAProblem",
             [](FakeRoot& f) {
                 // With the rule gone, a busy udev is no excuse and the finding stays a problem.
                 fs::remove(f.path(kRules));
                 f.write(kUdevRecord, "I:1\nV:1\n");
                 f.write("run/udev/queue", "");
             },
             "udev-rule-loaded", Level::Problem, "got a rule that gives it.", kInstall},
        Case{"AppliedRuleWhileUdevIsBusyIsOk", [](FakeRoot& f) { f.write("run/udev/queue", ""); }, "udev-rule-loaded",
             Level::Ok, "udev gave the device 1-2 the rule's tag uaccess.", ""},
        Case{"NoUdevRecord", [](FakeRoot& f) { fs::remove(f.path(kUdevRecord)); }, "udev-rule-loaded", Level::Problem,
             "is systemd-udevd running?", "systemctl start systemd-udevd"},
        Case{"NoUdevRecordWithoutTheRule",
             [](FakeRoot& f) {
                 // With both the record and the rule gone, the fix is to install the rule rather
                 // than to start udev.
                 fs::remove(f.path(kUdevRecord));
                 fs::remove(f.path(kRules));
             },
             "udev-rule-loaded", Level::Problem, "no rule gave it anything.", kInstall},
        Case{"NodeNotAccessible",
             [](FakeRoot& f) {
                 // Writing the node again makes a new file without the access list, so mode 0664
                 // alone leaves alice unable to open it.
                 fs::remove(f.path(kNode));
                 f.write(kNode, "");
                 fs::permissions(f.path(kNode), fs::perms(0664));
             },
             "device-node", Level::Problem,
             "/dev/bus/usb/001/005: owner root, group root, mode 0664, access list none; this user (alice, uid 1000) "
             "cannot open it",
             "sudo setfacl -m u:alice:rw /dev/bus/usb/001/005"},
        Case{"NodeNotAccessibleWithoutTheRule",
             [](FakeRoot& f) {
                 // With no rule installed, the fix for an unopenable node is the install script
                 // rather than `setfacl`.
                 fs::remove(f.path(kRules));
                 fs::remove(f.path(kNode));
                 f.write(kNode, "");
             },
             "device-node", Level::Problem, "cannot open it", kInstall},
        Case{"NodeOpenToTheUsersGroup",
             [](FakeRoot& f) {
                 fs::remove(f.path(kNode));
                 f.write(kNode, "");
                 fs::permissions(f.path(kNode), fs::perms(0660));
                 // Makes the node's group 46, plugdev in the fake group file; the status rewritten
                 // below puts 46 among the process's groups, so mode 0660 is enough.
                 ASSERT_EQ(::chown(f.path(kNode).c_str(), 0, 46), 0);
                 f.write("proc/self/status", "Uid:\t1000\t1000\t1000\t1000\nGid:\t1000\t1000\t1000\t1000\n"
                                             "Groups:\t46 1000\n");
             },
             "device-node", Level::Ok,
             "group plugdev, mode 0660, access list none; this user (alice, uid 1000) can open it", ""},
        Case{"NodeWithTheSeatsAccessList", [](FakeRoot&) {}, "device-node", Level::Ok,
             "mode 0664, access list user:alice:rw-; this user (alice, uid 1000) can open it", ""},
        Case{"TtyHeldByANamedProcess",
             [](FakeRoot& f) {
                 f.process(4242, "minicom");
                 // A link in the process's `fd` folder stands for the tty being open in that
                 // process.
                 fs::create_symlink(f.path("dev/ttyUSB0"), f.path("proc/4242/fd/3"));
             },
             "port-holder", Level::Problem, "/dev/ttyUSB0 is open in minicom (process 4242)", "kill 4242"},
        Case{"UsbNodeClaimedByAnotherProgram",
             [](FakeRoot& f) {
                 // usbfs means a program holds the device through libusb; the link shows which
                 // program holds the node.
                 f.bindDriver("usbfs");
                 f.process(4343, "tabrix-updater");
                 fs::create_symlink(f.path(kNode), f.path("proc/4343/fd/7"));
             },
             "port-holder", Level::Problem, "/dev/bus/usb/001/005 is open in tabrix-updater (process 4343)",
             "quit tabrix-updater"},
        Case{"DriverUsbfs", [](FakeRoot& f) { f.bindDriver("usbfs"); }, "kernel-driver", Level::Problem,
             "claimed by a program through libusb", "quit"},
        Case{"SerialDriverBound", [](FakeRoot&) {}, "kernel-driver", Level::Ok,
             "ftdi_sio is bound to the interface 1-2:1.0, its port /dev/ttyUSB0", ""},
        Case{"ModemManagerWithoutTheIgnoreTag",
             [](FakeRoot& f) {
                 // Removes the ModemManager ignore setting from the installed rule, so a running
                 // ModemManager is only warned about.
                 std::string text = SystemRoot::readText(f.path(kRules)).value();
                 text = rewritten(text, "ENV{ID_MM_DEVICE_IGNORE}=\"1\"", "ENV{SOMETHING_ELSE}=\"1\"");
                 f.write(kRules, text);
             },
             "modemmanager", Level::Warning, "ModemManager is running (process 700) and no udev rule tells it",
             kInstall},
        Case{"ModemManagerNotRunning", [](FakeRoot& f) { fs::remove_all(f.path("proc/700")); }, "modemmanager",
             Level::Ok, "ModemManager is not running.", ""},
        Case{"BrlttyRuleMatchingByProduct",
             [](FakeRoot& f) {
                 // brltty's rules name devices as `%x`, without padding, in PRODUCT; this rule
                 // replaces the default one for another bridge with one for this table.
                 char line[96];
                 std::snprintf(line, sizeof line, "ENV{PRODUCT}==\"%x/%x/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"bm\"\n",
                               kTableVendorId, kTableProductId);
                 f.write("usr/lib/udev/rules.d/85-brltty.rules", line);
             },
             "brltty", Level::Problem, "its rule /usr/lib/udev/rules.d/85-brltty.rules matches " + kIds,
             "sudo apt-get remove brltty"},
        Case{"BrlttyRuleMatchingByAttributes",
             [](FakeRoot& f) {
                 // A rule in `/lib/udev/rules.d` that matches by ATTRS counts as well, and its fix
                 // names the brltty udev service.
                 f.write("lib/udev/rules.d/85-brltty.rules", "ACTION==\"add\", ATTRS{idVendor}==\""
                                                                 + hex4(kTableVendorId) + "\", ATTRS{idProduct}==\""
                                                                 + hex4(kTableProductId) + "\", RUN+=\"brltty\"\n");
             },
             "brltty", Level::Problem, "85-brltty.rules matches", "brltty-udev.service"},
        Case{"BrlttyRuleCommentedOut",
             [](FakeRoot& f) {
                 // A matching line that is commented out does not count as a rule.
                 f.write("usr/lib/udev/rules.d/85-brltty.rules", "# ATTRS{idVendor}==\"" + hex4(kTableVendorId)
                                                                     + "\", ATTRS{idProduct}==\""
                                                                     + hex4(kTableProductId) + "\"\n");
             },
             "brltty", Level::Ok, "none of its rules matches", ""},
        Case{"NoMatchingDevice", [](FakeRoot& f) { fs::remove_all(f.path("sys/bus/usb/devices/1-2")); }, "devices",
             Level::Warning,
             "No USB device " + kIds
                 + " is present. lsusb would show:\nBus 001 Device 001: ID 1d6b:0002 Linux Foundation 2.0 root hub",
             "plug the table in"}),
    [](const auto& info) { return std::string(info.param.name); });

// With nothing changed, every check is Ok with no fix, in the order the doctor runs them.
TEST(LinuxDoctor, AllWellIsAllOkInAFixedOrder)
{
    FakeRoot fake;
    std::vector<std::string> checks;
    for (const DoctorFinding& finding : fake.run()) {
        checks.push_back(finding.check);
        EXPECT_EQ(finding.level, Level::Ok) << finding.check << ": " << finding.seen;
        EXPECT_EQ(finding.fix, "") << finding.check;
    }
    EXPECT_EQ(checks, (std::vector<std::string>{"udev-rule", "udev-rule-loaded", "device-node", "kernel-driver",
                                                "port-holder", "modemmanager", "brltty", "devices"}));
}

TEST(LinuxDoctor, AnEmptyRootIsReadWithoutFailing)
{
    // The folder is never created, so every read under this root fails.
    const fs::path empty = fs::temp_directory_path() / "tabrix-doctor-nothing-here";
    const auto findings = LinuxDoctor(SystemRoot(empty), kTableVendorId, kTableProductId).run();
    ASSERT_FALSE(findings.empty());
    // Even with nothing to read, the first check reports a problem and the last check, `devices`,
    // says it found no USB devices at all.
    EXPECT_EQ(findings.front().level, Level::Problem);
    EXPECT_EQ(findings.back().check, "devices");
    EXPECT_NE(findings.back().seen.find("no USB devices at all"), std::string::npos);
}

TEST(SystemRoot, MapsSystemPathsUnderItAndBack)
{
    const SystemRoot root("/tmp/fake");
    // Absolute system paths are placed under the root, and `shown` takes the root off again for
    // messages.
    EXPECT_EQ(root("/dev/bus/usb"), fs::path("/tmp/fake/dev/bus/usb"));
    EXPECT_EQ(root.shown(root("/etc/udev/rules.d/x.rules")), "/etc/udev/rules.d/x.rules");
    // A path outside the root is shown unchanged.
    EXPECT_EQ(root.shown("/elsewhere/file"), "/elsewhere/file");
    // A default `SystemRoot` maps each path to itself, so the doctor reads the real system.
    EXPECT_EQ(SystemRoot()("/proc"), fs::path("/proc"));
}

} // namespace
