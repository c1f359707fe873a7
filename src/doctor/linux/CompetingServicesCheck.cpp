/*
 * Looks for two services that take a table's USB bridge. ModemManager is found by scanning process
 * names under the root's /proc, and brltty by its program file and the udev rules files named
 * after it. Both checks read through SystemRoot, so they can be pointed at a fake system. Each
 * returns one finding, and where a fix is needed it comes from TableIds.
 */
#include "doctor/linux/CompetingServicesCheck.h"

#include <algorithm>
#include <cstdio>

namespace Kalder::DeviceDriver::Tabrix::USB {

namespace fs = std::filesystem;
using Level = DoctorFinding::Level;

namespace {

/// The ids of the processes named exactly `name` (<proc>/<pid>/comm).
std::vector<int> processesNamed(const fs::path& proc, const std::string& name)
{
    std::vector<int> pids;
    std::error_code error;
    // An unreadable proc folder or a failing step ends the scan, keeping what was found so far.
    // Only numeric entries count, and isDecimal's limit of nine digits keeps std::stoi from
    // overflowing.
    for (fs::directory_iterator it(proc, error), end; !error && it != end; it.increment(error)) {
        const std::string pid = it->path().filename().string();
        if (isDecimal(pid) && SystemRoot::firstLine(it->path() / "comm") == name)
            pids.push_back(std::stoi(pid));
    }
    // Sorted so that the message below names the lowest process id.
    std::sort(pids.begin(), pids.end());
    return pids;
}

} // namespace

DoctorFinding modemManagerFinding(const SystemRoot& root, const TableIds& table, const UdevRule& rule)
{
    const std::vector<int> pids = processesNamed(root("/proc"), "ModemManager");
    if (pids.empty())
        return {"modemmanager", Level::Ok, "ModemManager is not running.", ""};
    const std::string running = "ModemManager is running (process " + std::to_string(pids.front()) + ")";
    // A rule that is in place but lacks ID_MM_DEVICE_IGNORE still gives the warning, with the
    // install command as the fix.
    if (rule.inPlace() && rule.ignoredByModemManager)
        return {"modemmanager", Level::Ok,
                running + " and the udev rule tells it to leave the bridge alone (ID_MM_DEVICE_IGNORE).", ""};
    return {"modemmanager", Level::Warning,
            running
                + " and no udev rule tells it to leave the bridge alone (ID_MM_DEVICE_IGNORE): it may probe "
                  "the table as a modem and hold its port.",
            table.installCommand()};
}

DoctorFinding brlttyFinding(const SystemRoot& root, const TableIds& table)
{
    std::string program;
    // The program.empty() test keeps the first path found, so /usr/bin/brltty wins over the later
    // folders.
    for (const char* path : {"/usr/bin/brltty", "/bin/brltty", "/usr/sbin/brltty", "/sbin/brltty"}) {
        std::error_code error;
        if (program.empty() && fs::exists(root(path), error))
            program = path;
    }
    if (program.empty())
        return {"brltty", Level::Ok, "brltty is not installed.", ""};
    // brltty's rules name the bridges it claims by attribute or by the PRODUCT variable ("403/6001/...").
    char product[32];
    // %x writes no leading zeros, matching the PRODUCT form: vendor 0x0403 and product 0x6001 give
    // product}=="403/6001/. All three patterns are lower case because each rule line is
    // lower-cased before the search.
    std::snprintf(product, sizeof product, "product}==\"%x/%x/", table.vendorId, table.productId);
    const std::string vendorAttr = "idvendor}==\"" + idHex(table.vendorId) + "\"";
    const std::string productAttr = "idproduct}==\"" + idHex(table.productId) + "\"";
    for (const char* folder : kUdevRuleFolders) {
        std::error_code error;
        for (fs::directory_iterator it(root(folder), error), end; !error && it != end; it.increment(error)) {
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
                            "brltty is installed (" + program + ") and its rule " + root.shown(it->path()) + " matches "
                                + table.text() + ": it claims the bridge as a braille display.",
                            "sudo apt-get remove brltty (or, to keep it: sudo systemctl mask brltty-udev.service)"};
            }
        }
    }
    return {"brltty", Level::Ok,
            "brltty is installed (" + program + "); none of its rules matches " + table.text() + ".", ""};
}

} // namespace Kalder::DeviceDriver::Tabrix::USB
