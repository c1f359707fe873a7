#include "doctor/linux/LinuxDoctor.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#ifdef TABRIX_WITH_LIBUSB
#include <libusb.h>
#endif

namespace Kalder::DeviceDriver::Tabrix::USB {

namespace fs = std::filesystem;
using Level = DoctorFinding::Level;

namespace {

/// The folders udev reads rules from, the one that wins a name first.
constexpr const char* kRuleFolders[] = {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/local/lib/udev/rules.d",
                                        "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};
/// Where a rule file put in the wrong place is looked for.
constexpr const char* kRuleSearchFolders[] = {"/etc/udev", "/usr/local/lib/udev", "/usr/lib/udev",
                                              "/lib/udev", "/run/udev/rules.d",   "/etc"};

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string idHex(std::uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

bool isDecimal(const std::string& text)
{
    return !text.empty() && text.size() < 10
           && std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

/// The rule lines of a rules file: without comments and blank lines.
std::vector<std::string> ruleLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] != '#')
            lines.push_back(line);
    }
    return lines;
}

/// The values a rules text compares the key with (ATTR{key}=="v" or ATTRS{key}=="v"), in lower case.
std::set<std::string> comparedValues(const std::string& text, const std::string& key)
{
    std::set<std::string> values;
    const std::regex pattern("ATTRS?\\{" + key + "\\}==\"([^\"]*)\"");
    for (const std::string& line : ruleLines(text))
        for (std::sregex_iterator it(line.begin(), line.end(), pattern), end; it != end; ++it)
            values.insert(lowerCase((*it)[1].str()));
    return values;
}

std::string joinedText(const std::vector<std::string>& items, const std::string& separator)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

std::string permText(unsigned perm)
{
    return std::string(perm & 4 ? "r" : "-") + (perm & 2 ? "w" : "-") + (perm & 1 ? "x" : "-");
}

/// Names by number from a passwd or group file ("name:x:number:...").
std::map<unsigned, std::string> namesByNumber(const fs::path& file)
{
    std::map<unsigned, std::string> names;
    std::istringstream in(SystemRoot::readText(file).value_or(""));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ':');)
            fields.push_back(field);
        if (fields.size() >= 3 && isDecimal(fields[2]))
            names.emplace(static_cast<unsigned>(std::stoul(fields[2])), fields[0]);
    }
    return names;
}

std::string nameOf(const std::map<unsigned, std::string>& names, unsigned number)
{
    const auto it = names.find(number);
    return it != names.end() ? it->second : std::to_string(number);
}

/// One entry of a POSIX access list as the kernel stores it (system.posix_acl_access).
struct AclEntry {
    enum Tag : unsigned { UserObj = 0x01, User = 0x02, GroupObj = 0x04, Group = 0x08, Mask = 0x10, Other = 0x20 };
    unsigned tag = 0;
    unsigned perm = 0;
    unsigned id = 0;
};

std::vector<AclEntry> accessList(const fs::path& node)
{
    std::vector<AclEntry> entries;
    unsigned char buffer[1024];
    const ssize_t size = ::getxattr(node.c_str(), "system.posix_acl_access", buffer, sizeof buffer);
    if (size < 4 || (size - 4) % 8 != 0)
        return entries;
    const auto u16 = [&](std::size_t at) { return unsigned(buffer[at]) | unsigned(buffer[at + 1]) << 8; };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (u32(0) != 2)
        return entries;
    for (std::size_t at = 4; at + 8 <= static_cast<std::size_t>(size); at += 8)
        entries.push_back({u16(at), u16(at + 2) & 7, u32(at + 4)});
    return entries;
}

/// The ids of the processes named exactly `name` (<proc>/<pid>/comm).
std::vector<int> processesNamed(const fs::path& proc, const std::string& name)
{
    std::vector<int> pids;
    std::error_code error;
    for (fs::directory_iterator it(proc, error), end; !error && it != end; it.increment(error)) {
        const std::string pid = it->path().filename().string();
        if (isDecimal(pid) && SystemRoot::firstLine(it->path() / "comm") == name)
            pids.push_back(std::stoi(pid));
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

/// The line lsusb shows for the device in a sysfs folder ("Bus 001 Device 002: ID 0403:6001 FTDI ...").
std::string lsusbLine(const fs::path& folder, int bus, int address)
{
    char head[64];
    std::snprintf(head, sizeof head, "Bus %03d Device %03d: ID %s:%s", bus, address,
                  lowerCase(SystemRoot::firstLine(folder / "idVendor")).c_str(),
                  lowerCase(SystemRoot::firstLine(folder / "idProduct")).c_str());
    std::string line = head;
    for (const char* text : {"manufacturer", "product"}) {
        const std::string value = SystemRoot::firstLine(folder / text);
        if (!value.empty())
            line += " " + value;
    }
    return line;
}

} // namespace

struct LinuxDoctor::Rule {
    fs::path file;                      ///< the rule file udev uses, empty when none
    std::vector<fs::path> misplaced;    ///< files of the rule's name that udev does not read
    bool namesIds = false;              ///< the rule compares idVendor and idProduct with this build's IDs
    std::string otherIds;               ///< the IDs it names instead ("1234:5678")
    bool grantsAccess = false;          ///< TAG+="uaccess"
    bool ignoredByModemManager = false; ///< ENV{ID_MM_DEVICE_IGNORE}="1"

    bool inPlace() const { return !file.empty() && namesIds && grantsAccess; }
};

struct LinuxDoctor::Device {
    std::string sysName; ///< "1-2.4"
    fs::path sysFolder;
    int bus = 0;
    int address = 0;
    std::string deviceNumbers; ///< "189:1"
    std::string configuration; ///< "1"
    std::string serial;
    std::string lsusbLine;

    std::string node() const
    {
        char text[32];
        std::snprintf(text, sizeof text, "/dev/bus/usb/%03d/%03d", bus, address);
        return text;
    }
};

struct LinuxDoctor::Identity {
    unsigned uid = 0;
    unsigned gid = 0;
    std::set<unsigned> groups;
    std::string name;
};

LinuxDoctor::LinuxDoctor(SystemRoot root, std::uint16_t vendorId, std::uint16_t productId)
    : mRoot(std::move(root)), mVendorId(vendorId), mProductId(productId)
{
}

std::string LinuxDoctor::idText() const
{
    return idHex(mVendorId) + ":" + idHex(mProductId);
}

std::string LinuxDoctor::installCommand() const
{
    return "sudo ./scripts/install-udev-rule.sh " + idHex(mVendorId) + " " + idHex(mProductId)
           + " (in the updater's source folder; the tabrix-updater package installs the rule itself), then "
             "unplug the table and plug it in again";
}

std::string LinuxDoctor::reloadCommand() const
{
    return "sudo udevadm control --reload-rules && sudo udevadm trigger --subsystem-match=usb --attr-match=idVendor="
           + idHex(mVendorId) + " --attr-match=idProduct=" + idHex(mProductId);
}

LinuxDoctor::Rule LinuxDoctor::findRule() const
{
    Rule rule;
    std::set<fs::path> readFolders;
    for (const char* folder : kRuleFolders) {
        readFolders.insert(mRoot(folder).lexically_normal());
        std::error_code error;
        if (rule.file.empty() && fs::is_regular_file(mRoot(folder) / kRuleFileName, error))
            rule.file = mRoot(folder) / kRuleFileName;
    }
    // A file of the rule's name (or a near one) that udev does not read: another folder or suffix.
    const std::string stem = fs::path(kRuleFileName).stem().string();
    std::set<fs::path> seen;
    for (const char* folder : kRuleSearchFolders) {
        std::error_code error;
        fs::recursive_directory_iterator it(mRoot(folder), fs::directory_options::skip_permission_denied, error);
        for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
            if (it.depth() >= 2 || it->path().filename() == "data")
                it.disable_recursion_pending();
            const fs::path path = it->path().lexically_normal();
            std::error_code kindError;
            if (path.filename().string().rfind(stem, 0) != 0 || !it->is_regular_file(kindError))
                continue;
            const bool read = readFolders.count(path.parent_path()) > 0 && path.filename() == kRuleFileName;
            if (!read && seen.insert(path).second)
                rule.misplaced.push_back(path);
        }
    }
    if (rule.file.empty())
        return rule;
    const std::string text = SystemRoot::readText(rule.file).value_or("");
    const std::set<std::string> vendors = comparedValues(text, "idVendor");
    const std::set<std::string> products = comparedValues(text, "idProduct");
    rule.namesIds = vendors.count(idHex(mVendorId)) > 0 && products.count(idHex(mProductId)) > 0;
    if (!rule.namesIds && !vendors.empty() && !products.empty())
        rule.otherIds = *vendors.begin() + ":" + *products.begin();
    for (const std::string& line : ruleLines(text)) {
        rule.grantsAccess = rule.grantsAccess || line.find("TAG+=\"uaccess\"") != std::string::npos;
        rule.ignoredByModemManager =
            rule.ignoredByModemManager || line.find("ENV{ID_MM_DEVICE_IGNORE}=\"1\"") != std::string::npos;
    }
    return rule;
}

std::vector<LinuxDoctor::Device> LinuxDoctor::findDevices() const
{
    std::vector<Device> devices;
    std::error_code error;
    for (fs::directory_iterator it(mRoot("/sys/bus/usb/devices"), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.find(':') != std::string::npos)
            continue; // an interface, not a device
        const fs::path folder = it->path();
        const std::string vendor = lowerCase(SystemRoot::firstLine(folder / "idVendor"));
        const std::string product = lowerCase(SystemRoot::firstLine(folder / "idProduct"));
        const std::string bus = SystemRoot::firstLine(folder / "busnum");
        const std::string address = SystemRoot::firstLine(folder / "devnum");
        if (vendor.empty() || !isDecimal(bus) || !isDecimal(address))
            continue;
        Device device;
        device.sysName = name;
        device.sysFolder = folder;
        device.bus = std::stoi(bus);
        device.address = std::stoi(address);
        device.deviceNumbers = SystemRoot::firstLine(folder / "dev");
        device.configuration = SystemRoot::firstLine(folder / "bConfigurationValue");
        device.serial = SystemRoot::firstLine(folder / "serial");
        device.lsusbLine = lsusbLine(folder, device.bus, device.address);
        if (vendor == idHex(mVendorId) && product == idHex(mProductId))
            devices.push_back(device);
    }
    std::sort(devices.begin(), devices.end(), [](const Device& a, const Device& b) {
        return std::pair(a.bus, a.address) < std::pair(b.bus, b.address);
    });
    return devices;
}

LinuxDoctor::Identity LinuxDoctor::identity() const
{
    Identity user;
    user.uid = ::geteuid();
    user.gid = ::getegid();
    std::istringstream in(SystemRoot::readText(mRoot("/proc/self/status")).value_or(""));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        unsigned value = 0;
        if (key == "Uid:" && fields >> value && fields >> value)
            user.uid = value;
        else if (key == "Gid:" && fields >> value && fields >> value)
            user.gid = value;
        else if (key == "Groups:")
            while (fields >> value)
                user.groups.insert(value);
    }
    user.groups.insert(user.gid);
    user.name = nameOf(namesByNumber(mRoot("/etc/passwd")), user.uid);
    return user;
}

std::vector<DoctorFinding> LinuxDoctor::run() const
{
    const Rule rule = findRule();
    const std::vector<Device> devices = findDevices();
    const Identity user = identity();
    std::vector<DoctorFinding> findings{ruleFinding(rule)};
    if (devices.empty())
        findings.push_back({"udev-rule-loaded", Level::Warning,
                            "No table is present, so whether udev applied the rule cannot be seen.", ""});
    for (const Device& device : devices) {
        findings.push_back(loadedFinding(rule, device));
        findings.push_back(nodeFinding(rule, device, user));
        findings.push_back(driverFinding(device));
        findings.push_back(holderFinding(rule, device, user));
    }
    findings.push_back(modemManagerFinding(rule));
    findings.push_back(brlttyFinding());
    findings.push_back(devicesFinding(devices));
    return findings;
}

DoctorFinding LinuxDoctor::ruleFinding(const Rule& rule) const
{
    DoctorFinding finding{"udev-rule", Level::Problem, "", installCommand()};
    std::vector<std::string> misplaced;
    for (const fs::path& path : rule.misplaced)
        misplaced.push_back(mRoot.shown(path));
    const std::string where = joinedText(misplaced, ", ");
    if (rule.file.empty()) {
        std::vector<std::string> folders(std::begin(kRuleFolders), std::end(kRuleFolders));
        finding.seen =
            std::string("No ") + kRuleFileName + " in a folder udev reads (" + joinedText(folders, ", ") + ").";
        if (!misplaced.empty())
            finding.seen += " Found " + where + ", where udev does not read it.";
        return finding;
    }
    const std::string file = mRoot.shown(rule.file);
    if (!rule.namesIds) {
        finding.seen =
            file + (rule.otherIds.empty() ? " names no vendor and product ID" : " names the device " + rule.otherIds)
            + ", not this build's " + idText() + ".";
        return finding;
    }
    if (!rule.grantsAccess) {
        finding.seen = file + " names " + idText() + " but does not give the user access (TAG+=\"uaccess\").";
        return finding;
    }
    finding.level = Level::Ok;
    finding.fix.clear();
    finding.seen = file + " names " + idText() + " and gives the user at the computer access.";
    if (!misplaced.empty()) {
        finding.level = Level::Warning;
        finding.seen += " Another copy, which udev does not read: " + where + ".";
        finding.fix = "sudo rm " + misplaced.front();
    }
    return finding;
}

DoctorFinding LinuxDoctor::loadedFinding(const Rule& rule, const Device& device) const
{
    DoctorFinding finding{"udev-rule-loaded", Level::Problem, "", rule.inPlace() ? reloadCommand() : installCommand()};
    const fs::path record = mRoot("/run/udev/data") / ("c" + device.deviceNumbers);
    const auto text = SystemRoot::readText(record);
    bool tagged = false;
    std::istringstream in(text.value_or(""));
    for (std::string line; std::getline(in, line);)
        tagged = tagged || line == "G:uaccess" || line == "Q:uaccess";
    // udev keeps this file while events wait or run (a device just plugged in, a trigger after
    // the rules were reloaded): a record without the tag may only be one udev has not redone yet.
    const fs::path queue = mRoot("/run/udev/queue");
    std::error_code error;
    if (!tagged && rule.inPlace() && fs::exists(queue, error)) {
        finding.level = Level::Warning;
        finding.seen = "udev is still working through device events (" + mRoot.shown(queue)
                       + " exists): whether it applied the rule to the device " + device.sysName
                       + " cannot be seen yet.";
        finding.fix = "wait until udev is done (udevadm settle), then run doctor again";
        return finding;
    }
    if (device.deviceNumbers.empty() || !text) {
        finding.seen = "udev keeps no record of the device " + device.sysName + " (" + mRoot.shown(record)
                       + "): " + (rule.inPlace() ? "is systemd-udevd running?" : "no rule gave it anything.");
        if (rule.inPlace())
            finding.fix = "sudo systemctl start systemd-udevd, then " + reloadCommand();
        return finding;
    }
    if (tagged) {
        finding.level = Level::Ok;
        finding.fix.clear();
        finding.seen = "udev gave the device " + device.sysName + " the rule's tag uaccess.";
    } else {
        finding.seen = "The device " + device.sysName + " does not carry the rule's tag uaccess: udev has not "
                       + (rule.inPlace() ? "applied the rule since it was installed." : "got a rule that gives it.");
    }
    return finding;
}

DoctorFinding LinuxDoctor::nodeFinding(const Rule& rule, const Device& device, const Identity& user) const
{
    DoctorFinding finding{"device-node", Level::Problem, "", ""};
    const std::string node = device.node();
    struct stat facts {};
    if (::stat(mRoot(node).c_str(), &facts) != 0) {
        finding.seen = node + " does not exist: " + std::strerror(errno) + ".";
        finding.fix = "sudo systemctl start systemd-udevd, then unplug the table and plug it in again";
        return finding;
    }
    const auto users = namesByNumber(mRoot("/etc/passwd"));
    const auto groups = namesByNumber(mRoot("/etc/group"));
    const unsigned mode = facts.st_mode & 07777;
    const std::vector<AclEntry> acl = accessList(mRoot(node));

    // The POSIX access check for read and write, as the kernel makes it.
    constexpr unsigned rw = 6;
    bool canOpen = false;
    unsigned mask = 7;
    for (const AclEntry& entry : acl)
        if (entry.tag == AclEntry::Mask)
            mask = entry.perm;
    if (user.uid == 0) {
        canOpen = true;
    } else if (user.uid == facts.st_uid) {
        canOpen = ((mode >> 6) & rw) == rw;
    } else {
        std::optional<bool> byUser;
        std::optional<bool> byGroup;
        for (const AclEntry& entry : acl) {
            if (entry.tag == AclEntry::User && entry.id == user.uid)
                byUser = (entry.perm & mask & rw) == rw;
            const bool groupMatch = (entry.tag == AclEntry::GroupObj && user.groups.count(facts.st_gid))
                                    || (entry.tag == AclEntry::Group && user.groups.count(entry.id));
            if (groupMatch)
                byGroup = byGroup.value_or(false) || (entry.perm & mask & rw) == rw;
        }
        if (acl.empty() && user.groups.count(facts.st_gid))
            byGroup = ((mode >> 3) & rw) == rw;
        canOpen = byUser ? *byUser : byGroup ? *byGroup : (mode & rw) == rw;
    }

    char modeText[8];
    std::snprintf(modeText, sizeof modeText, "%04o", mode);
    std::vector<std::string> entries;
    for (const AclEntry& entry : acl) {
        if (entry.tag == AclEntry::User)
            entries.push_back("user:" + nameOf(users, entry.id) + ":" + permText(entry.perm));
        else if (entry.tag == AclEntry::Group)
            entries.push_back("group:" + nameOf(groups, entry.id) + ":" + permText(entry.perm));
    }
    finding.seen = node + ": owner " + nameOf(users, facts.st_uid) + ", group " + nameOf(groups, facts.st_gid)
                   + ", mode " + modeText + ", access list "
                   + (entries.empty() ? std::string("none") : joinedText(entries, " ")) + "; this user ("
                   + (user.name == std::to_string(user.uid) ? "" : user.name + ", ") + "uid " + std::to_string(user.uid)
                   + ") " + (canOpen ? "can open it." : "cannot open it for reading and writing.");
    if (canOpen) {
        finding.level = Level::Ok;
    } else if (!rule.inPlace()) {
        finding.fix = installCommand();
    } else {
        finding.fix = "log in at the computer itself (the rule gives access to the user at its seat), or for "
                      "this session: sudo setfacl -m u:"
                      + user.name + ":rw " + node;
    }
    return finding;
}

DoctorFinding LinuxDoctor::driverFinding(const Device& device) const
{
    const std::string interfaceName =
        device.sysName + ":" + (device.configuration.empty() ? "1" : device.configuration) + ".0";
    const fs::path interface = device.sysFolder.parent_path() / interfaceName;
    std::error_code error;
    const std::string driver = fs::read_symlink(interface / "driver", error).filename().string();
    std::vector<std::string> ports;
    for (const std::string& port : LinuxTtyUsage::portsOf(interface))
        ports.push_back("/dev/" + port);
    DoctorFinding finding{"kernel-driver", Level::Ok, "", ""};
    if (error || driver.empty()) {
        finding.seen = "No kernel driver is bound to the interface " + interfaceName + ".";
    } else if (driver == "usbfs") {
        finding.level = Level::Problem;
        finding.seen = "The interface " + interfaceName + " is claimed by a program through libusb (driver usbfs).";
        finding.fix = "quit the program named under port-holder (another updater or a Vela application)";
    } else {
        finding.seen = "The kernel driver " + driver + " is bound to the interface " + interfaceName
                       + (ports.empty() ? std::string() : ", its port " + joinedText(ports, ", "))
                       + "; the updater detaches it while it works.";
    }
    return finding;
}

DoctorFinding LinuxDoctor::holderFinding(const Rule& rule, const Device& device, const Identity& user) const
{
    const LinuxTtyUsage::Roots roots = mRoot.ttyRoots();
    const std::string interfaceName =
        device.sysName + ":" + (device.configuration.empty() ? "1" : device.configuration) + ".0";
    std::vector<fs::path> nodes;
    std::vector<std::string> names;
    for (const std::string& port : LinuxTtyUsage::portsOf(device.sysFolder.parent_path() / interfaceName)) {
        nodes.push_back(roots.dev / port);
        names.push_back("/dev/" + port);
    }
    nodes.push_back(mRoot(device.node()));
    names.push_back(device.node());

    DoctorFinding finding{"port-holder", Level::Ok, "", ""};
    std::vector<std::string> held;
    std::string fix;
    for (const LinuxTtyUsage::Holder& holder : LinuxTtyUsage::holders(roots, nodes)) {
        held.push_back(mRoot.shown(holder.node) + " is open in " + holder.name + " (process "
                       + std::to_string(holder.pid) + ")");
        if (!fix.empty())
            continue;
        fix = holder.name == "ModemManager" && !rule.ignoredByModemManager
                  ? installCommand()
                  : "quit " + holder.name + ", or end it: kill " + std::to_string(holder.pid);
    }
    if (!held.empty()) {
        finding.level = Level::Problem;
        finding.seen = joinedText(held, "; ") + ".";
        finding.fix = fix;
        return finding;
    }
    finding.seen = "No process holds " + joinedText(names, " or ")
                   + (user.uid == 0 ? "." : " (without root rights only this user's processes are seen).");
    return finding;
}

DoctorFinding LinuxDoctor::modemManagerFinding(const Rule& rule) const
{
    const std::vector<int> pids = processesNamed(mRoot("/proc"), "ModemManager");
    if (pids.empty())
        return {"modemmanager", Level::Ok, "ModemManager is not running.", ""};
    const std::string running = "ModemManager is running (process " + std::to_string(pids.front()) + ")";
    if (rule.inPlace() && rule.ignoredByModemManager)
        return {"modemmanager", Level::Ok,
                running + " and the udev rule tells it to leave the bridge alone (ID_MM_DEVICE_IGNORE).", ""};
    return {"modemmanager", Level::Warning,
            running
                + " and no udev rule tells it to leave the bridge alone (ID_MM_DEVICE_IGNORE): it may probe "
                  "the table as a modem and hold its port.",
            installCommand()};
}

DoctorFinding LinuxDoctor::brlttyFinding() const
{
    std::string program;
    for (const char* path : {"/usr/bin/brltty", "/bin/brltty", "/usr/sbin/brltty", "/sbin/brltty"}) {
        std::error_code error;
        if (program.empty() && fs::exists(mRoot(path), error))
            program = path;
    }
    if (program.empty())
        return {"brltty", Level::Ok, "brltty is not installed.", ""};
    // brltty's rules name the bridges it claims by attribute or by the PRODUCT variable ("403/6001/...").
    char product[32];
    std::snprintf(product, sizeof product, "product}==\"%x/%x/", mVendorId, mProductId);
    const std::string vendorAttr = "idvendor}==\"" + idHex(mVendorId) + "\"";
    const std::string productAttr = "idproduct}==\"" + idHex(mProductId) + "\"";
    for (const char* folder : kRuleFolders) {
        std::error_code error;
        for (fs::directory_iterator it(mRoot(folder), error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.find("brltty") == std::string::npos || it->path().extension() != ".rules")
                continue;
            for (const std::string& line : ruleLines(SystemRoot::readText(it->path()).value_or(""))) {
                const std::string text = lowerCase(line);
                const bool matches =
                    text.find(product) != std::string::npos
                    || (text.find(vendorAttr) != std::string::npos && text.find(productAttr) != std::string::npos);
                if (matches)
                    return {"brltty", Level::Problem,
                            "brltty is installed (" + program + ") and its rule " + mRoot.shown(it->path())
                                + " matches " + idText() + ": it claims the bridge as a braille display.",
                            "sudo apt-get remove brltty (or, to keep it: sudo systemctl mask brltty-udev.service)"};
            }
        }
    }
    return {"brltty", Level::Ok, "brltty is installed (" + program + "); none of its rules matches " + idText() + ".",
            ""};
}

DoctorFinding LinuxDoctor::devicesFinding(const std::vector<Device>& devices) const
{
    if (!devices.empty()) {
        std::vector<std::string> lines;
        for (const Device& device : devices)
            lines.push_back(device.lsusbLine + (device.serial.empty() ? "" : ", serial " + device.serial));
        return {"devices", Level::Ok, joinedText(lines, "\n"), ""};
    }
    std::error_code error;
    std::vector<std::string> lines;
    for (fs::directory_iterator it(mRoot("/sys/bus/usb/devices"), error), end; !error && it != end;
         it.increment(error)) {
        const fs::path folder = it->path();
        const std::string bus = SystemRoot::firstLine(folder / "busnum");
        const std::string address = SystemRoot::firstLine(folder / "devnum");
        if (folder.filename().string().find(':') != std::string::npos || !isDecimal(bus) || !isDecimal(address))
            continue;
        lines.push_back(lsusbLine(folder, std::stoi(bus), std::stoi(address)));
    }
    std::sort(lines.begin(), lines.end());
    return {"devices", Level::Warning,
            "No USB device " + idText() + " is present. lsusb would show:"
                + (lines.empty() ? std::string(" no USB devices at all") : "\n" + joinedText(lines, "\n")),
            "plug the table in and switch it on; try another cable or USB port"};
}

DoctorFinding LinuxDoctor::libusbFinding()
{
#ifdef TABRIX_WITH_LIBUSB
    const libusb_version* version = libusb_get_version();
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", version->major, version->minor, version->micro, version->nano);
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0)
        return {"libusb", Level::Ok, std::string("libusb ") + text + ", with hot-plug events.", ""};
    return {"libusb", Level::Warning,
            std::string("libusb ") + text + " has no hot-plug events: tables that arrive later are not seen.",
            "install a libusb 1.0.16 or later (sudo apt-get install libusb-1.0-0)"};
#else
    return {"libusb", Level::Warning, "This build has no libusb: it reaches simulated and recorded tables only.",
            "build with -DTABRIX_WITH_LIBUSB=ON"};
#endif
}

} // namespace Kalder::DeviceDriver::Tabrix::USB
