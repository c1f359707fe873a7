// What the doctor's Linux checks share: the table's IDs and the commands that put its udev rule in
// place, the rule as found, a present table's device, the user running the checks, and the small
// text helpers of several checks. Each check is a free function over these facts and a SystemRoot.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::USB {

/// The rule file this program's packages and scripts/install-udev-rule.sh install.
inline constexpr const char* kUdevRuleFileName = "70-tabrix-table.rules";

/// The folders udev reads rules from, the one that wins a name first.
inline constexpr const char* kUdevRuleFolders[] = {"/etc/udev/rules.d", "/run/udev/rules.d",
                                                   "/usr/local/lib/udev/rules.d", "/usr/lib/udev/rules.d",
                                                   "/lib/udev/rules.d"};

/// The table's IDs this build looks for, and the commands a finding gives to fix its udev rule.
struct TableIds {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;

    /// "0403:6001".
    std::string text() const;
    /// Installing the rule, then plugging the table in again.
    std::string installCommand() const;
    /// Making udev read its rules again and apply them to the table.
    std::string reloadCommand() const;
};

/// The udev rule as found in the folders udev reads (and copies where it does not read them).
struct UdevRule {
    std::filesystem::path file;                   ///< the rule file udev uses, empty when none
    std::vector<std::filesystem::path> misplaced; ///< files of the rule's name that udev does not read
    bool namesIds = false;                        ///< the rule compares idVendor and idProduct with this build's IDs
    std::string otherIds;                         ///< the IDs it names instead ("1234:5678")
    bool grantsAccess = false;                    ///< TAG+="uaccess"
    bool ignoredByModemManager = false;           ///< ENV{ID_MM_DEVICE_IGNORE}="1"

    bool inPlace() const { return !file.empty() && namesIds && grantsAccess; }
};

/// A present table as sysfs shows it.
struct TableDevice {
    std::string sysName; ///< "1-2.4"
    std::filesystem::path sysFolder;
    int bus = 0;
    int address = 0;
    std::string deviceNumbers; ///< "189:1"
    std::string configuration; ///< "1"
    std::string serial;
    std::string lsusbLine;

    /// "/dev/bus/usb/001/005".
    std::string node() const;
    /// The sysfs name of its first interface in the active configuration ("1-2.4:1.0").
    std::string interfaceName() const;
};

/// The user running the checks: the effective ids and groups, and the name passwd gives them.
struct UserIdentity {
    unsigned uid = 0;
    unsigned gid = 0;
    std::set<unsigned> groups;
    std::string name;
};

std::string lowerCase(std::string text);
/// Four lower-case hexadecimal digits, as udev and lsusb write an ID ("0403").
std::string idHex(std::uint16_t value);
/// Digits only, short enough for an int.
bool isDecimal(const std::string& text);
std::string joinedText(const std::vector<std::string>& items, const std::string& separator);
/// Names by number from a passwd or group file ("name:x:number:...").
std::map<unsigned, std::string> namesByNumber(const std::filesystem::path& file);
/// The name of a number, or the number itself when the file has none.
std::string nameOf(const std::map<unsigned, std::string>& names, unsigned number);
/// The rule lines of a rules file: without comments and blank lines.
std::vector<std::string> ruleLines(const std::string& text);

} // namespace Kalder::DeviceDriver::Tabrix::USB
