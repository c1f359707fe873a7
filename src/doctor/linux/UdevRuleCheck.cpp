/*
 * Finds the table's udev rule file and judges it against what udev applied. findUdevRule takes the
 * exact file name from the first of kUdevRuleFolders that has it, scans other folders for files
 * that start with the rule's stem but that udev would not read, and parses the chosen file for the
 * table's IDs, the uaccess tag and ModemManager's ignore flag. udevRuleFinding turns that UdevRule
 * into a verdict, and udevRuleLoadedFinding checks udev's run-time record of a present device for
 * the tag. Every path comes through the SystemRoot.
 */
#include "doctor/linux/UdevRuleCheck.h"

#include <regex>
#include <set>
#include <sstream>

namespace Kalder::DeviceDriver::Tabrix::USB {

namespace fs = std::filesystem;
using Level = DoctorFinding::Level;

namespace {

/// Where a rule file put in the wrong place is looked for.
constexpr const char* kRuleSearchFolders[] = {"/etc/udev", "/usr/local/lib/udev", "/usr/lib/udev",
                                              "/lib/udev", "/run/udev/rules.d",   "/etc"};

/// The values a rules text compares the key with (ATTR{key}=="v" or ATTRS{key}=="v"), in lower case.
std::set<std::string> comparedValues(const std::string& text, const std::string& key)
{
    std::set<std::string> values;
    // Matches both ATTR and ATTRS; the key goes into the pattern as is, so it must hold no regex
    // characters. E.g. ATTRS{idVendor}=="ABCD" yields "abcd".
    const std::regex pattern("ATTRS?\\{" + key + "\\}==\"([^\"]*)\"");
    for (const std::string& line : ruleLines(text))
        for (std::sregex_iterator it(line.begin(), line.end(), pattern), end; it != end; ++it)
            values.insert(lowerCase((*it)[1].str()));
    return values;
}

} // namespace

UdevRule findUdevRule(const SystemRoot& root, const TableIds& table)
{
    UdevRule rule;
    std::set<fs::path> readFolders;
    for (const char* folder : kUdevRuleFolders) {
        // Normalised so the lexically normal paths found below compare equal to them.
        readFolders.insert(root(folder).lexically_normal());
        std::error_code error;
        // The first folder in list order that holds the file wins; later copies in read folders
        // are neither used nor reported as misplaced.
        if (rule.file.empty() && fs::is_regular_file(root(folder) / kUdevRuleFileName, error))
            rule.file = root(folder) / kUdevRuleFileName;
    }
    // A file of the rule's name (or a near one) that udev does not read: another folder or suffix.
    const std::string stem = fs::path(kUdevRuleFileName).stem().string();
    // Folders overlap (/etc holds /etc/udev), so a file reached twice is reported once.
    std::set<fs::path> seen;
    for (const char* folder : kRuleSearchFolders) {
        std::error_code error;
        // skip_permission_denied and the error_code let an unreadable or missing folder end its
        // own scan without throwing.
        fs::recursive_directory_iterator it(root(folder), fs::directory_options::skip_permission_denied, error);
        for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
            // Entries at depth 2 are still visited but not entered, and folders named data are not
            // entered, which bounds the scan to three levels.
            if (it.depth() >= 2 || it->path().filename() == "data")
                it.disable_recursion_pending();
            const fs::path path = it->path().lexically_normal();
            std::error_code kindError;
            // Only regular files whose name begins with the stem count, e.g. <stem>.rules.bak as
            // well as the exact name.
            if (path.filename().string().rfind(stem, 0) != 0 || !it->is_regular_file(kindError))
                continue;
            // A file counts as read only when it has the exact name and sits in a folder udev
            // reads; a near name in a read folder is still misplaced.
            const bool read = readFolders.count(path.parent_path()) > 0 && path.filename() == kUdevRuleFileName;
            if (!read && seen.insert(path).second)
                rule.misplaced.push_back(path);
        }
    }
    // Without a file, namesIds, otherIds, grantsAccess and ignoredByModemManager keep their
    // defaults.
    if (rule.file.empty())
        return rule;
    // An unreadable file, or one over 1 MiB, is parsed as empty and so names no IDs.
    const std::string text = SystemRoot::readText(rule.file).value_or("");
    const std::set<std::string> vendors = comparedValues(text, "idVendor");
    const std::set<std::string> products = comparedValues(text, "idProduct");
    // The vendor and product may be compared on different lines; any compared vendor plus any
    // compared product is enough.
    rule.namesIds = vendors.count(idHex(table.vendorId)) > 0 && products.count(idHex(table.productId)) > 0;
    if (!rule.namesIds && !vendors.empty() && !products.empty())
        rule.otherIds = *vendors.begin() + ":" + *products.begin();
    for (const std::string& line : ruleLines(text)) {
        // A plain substring test on each rule line; a line elsewhere in the file with the tag also
        // counts.
        rule.grantsAccess = rule.grantsAccess || line.find("TAG+=\"uaccess\"") != std::string::npos;
        rule.ignoredByModemManager =
            rule.ignoredByModemManager || line.find("ENV{ID_MM_DEVICE_IGNORE}=\"1\"") != std::string::npos;
    }
    return rule;
}

DoctorFinding udevRuleFinding(const SystemRoot& root, const TableIds& table, const UdevRule& rule)
{
    // Starts as a Problem with the install command; only the fully passing path clears both.
    DoctorFinding finding{"udev-rule", Level::Problem, "", table.installCommand()};
    std::vector<std::string> misplaced;
    for (const fs::path& path : rule.misplaced)
        misplaced.push_back(root.shown(path));
    const std::string where = joinedText(misplaced, ", ");
    // The checks run in order: no file, wrong IDs, no access; only then Ok, or a warning when
    // misplaced copies also exist.
    if (rule.file.empty()) {
        std::vector<std::string> folders(std::begin(kUdevRuleFolders), std::end(kUdevRuleFolders));
        finding.seen =
            std::string("No ") + kUdevRuleFileName + " in a folder udev reads (" + joinedText(folders, ", ") + ").";
        if (!misplaced.empty())
            finding.seen += " Found " + where + ", where udev does not read it.";
        return finding;
    }
    const std::string file = root.shown(rule.file);
    if (!rule.namesIds) {
        finding.seen =
            file + (rule.otherIds.empty() ? " names no vendor and product ID" : " names the device " + rule.otherIds)
            + ", not this build's " + table.text() + ".";
        return finding;
    }
    if (!rule.grantsAccess) {
        finding.seen = file + " names " + table.text() + " but does not give the user access (TAG+=\"uaccess\").";
        return finding;
    }
    finding.level = Level::Ok;
    finding.fix.clear();
    finding.seen = file + " names " + table.text() + " and gives the user at the computer access.";
    if (!misplaced.empty()) {
        finding.level = Level::Warning;
        finding.seen += " Another copy, which udev does not read: " + where + ".";
        // Only the first misplaced copy goes into the fix command.
        finding.fix = "sudo rm " + misplaced.front();
    }
    return finding;
}

DoctorFinding udevRuleLoadedFinding(const SystemRoot& root, const TableIds& table, const UdevRule& rule,
                                    const TableDevice& device)
{
    DoctorFinding finding{"udev-rule-loaded", Level::Problem, "",
                          rule.inPlace() ? table.reloadCommand() : table.installCommand()};
    // udev's record is named "c" plus the major:minor numbers from the device's dev file, e.g.
    // "189:1" gives /run/udev/data/c189:1.
    const fs::path record = root("/run/udev/data") / ("c" + device.deviceNumbers);
    const auto text = SystemRoot::readText(record);
    bool tagged = false;
    std::istringstream in(text.value_or(""));
    // The tag may appear on a G: or a Q: line of the record.
    for (std::string line; std::getline(in, line);)
        tagged = tagged || line == "G:uaccess" || line == "Q:uaccess";
    // udev keeps this file while events wait or run (a device just plugged in, a trigger after
    // the rules were reloaded): a record without the tag may only be one udev has not redone yet.
    const fs::path queue = root("/run/udev/queue");
    std::error_code error;
    // Pending events are tested before a missing record, so a device udev is still handling gets a
    // warning rather than a problem; this applies only when the rule is in place.
    if (!tagged && rule.inPlace() && fs::exists(queue, error)) {
        finding.level = Level::Warning;
        finding.seen = "udev is still working through device events (" + root.shown(queue)
                       + " exists): whether it applied the rule to the device " + device.sysName
                       + " cannot be seen yet.";
        finding.fix = "wait until udev is done (udevadm settle), then run doctor again";
        return finding;
    }
    // Empty device numbers would give the bare name "c", so they count as no record.
    if (device.deviceNumbers.empty() || !text) {
        finding.seen = "udev keeps no record of the device " + device.sysName + " (" + root.shown(record)
                       + "): " + (rule.inPlace() ? "is systemd-udevd running?" : "no rule gave it anything.");
        if (rule.inPlace())
            finding.fix = "sudo systemctl start systemd-udevd, then " + table.reloadCommand();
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

DoctorFinding udevRuleLoadedWithoutTable()
{
    // A warning, not a problem: nothing can be judged without a device.
    return {"udev-rule-loaded", Level::Warning, "No table is present, so whether udev applied the rule cannot be seen.",
            ""};
}

} // namespace Kalder::DeviceDriver::Tabrix::USB
