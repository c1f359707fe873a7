/*
 * Builds the texts the Linux checks print (IDs, fix commands, device node and interface names) and
 * the small parsers they share for passwd and group files and udev rules files. The IDs in these
 * texts are written as four lower-case hex digits through idHex, so they compare with the way udev
 * and lsusb write them.
 */
#include "doctor/linux/DoctorFacts.h"

#include "doctor/linux/SystemRoot.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

namespace Kalder::DeviceDriver::Tabrix::USB {

std::string TableIds::text() const
{
    return idHex(vendorId) + ":" + idHex(productId);
}

std::string TableIds::installCommand() const
{
    return "sudo ./scripts/install-udev-rule.sh " + idHex(vendorId) + " " + idHex(productId)
           + " (in the updater's source folder; the tabrix-updater package installs the rule itself), then "
             "unplug the table and plug it in again";
}

std::string TableIds::reloadCommand() const
{
    return "sudo udevadm control --reload-rules && sudo udevadm trigger --subsystem-match=usb --attr-match=idVendor="
           + idHex(vendorId) + " --attr-match=idProduct=" + idHex(productId);
}

std::string TableDevice::node() const
{
    char text[32];
    // Bus 1 and address 5 give /dev/bus/usb/001/005.
    std::snprintf(text, sizeof text, "/dev/bus/usb/%03d/%03d", bus, address);
    return text;
}

std::string TableDevice::interfaceName() const
{
    // An unknown configuration counts as 1: sysName 1-2.4 with no configuration gives 1-2.4:1.0.
    return sysName + ":" + (configuration.empty() ? "1" : configuration) + ".0";
}

std::string lowerCase(std::string text)
{
    // Each char goes through unsigned char first, as std::tolower requires for bytes above 127.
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
    // At most nine digits, so the value always fits an int and std::stoi or std::stoul cannot
    // overflow.
    return !text.empty() && text.size() < 10
           && std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

std::string joinedText(const std::vector<std::string>& items, const std::string& separator)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

std::map<unsigned, std::string> namesByNumber(const std::filesystem::path& file)
{
    std::map<unsigned, std::string> names;
    std::istringstream in(SystemRoot::readText(file).value_or(""));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ':');)
            fields.push_back(field);
        // Lines with fewer than three fields or a non-numeric third field are skipped. For a
        // repeated number, emplace keeps the first name.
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

std::vector<std::string> ruleLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto first = line.find_first_not_of(" \t");
        // A line is kept unchanged when its first non-blank character is not #; blank and
        // whitespace-only lines are dropped.
        if (first != std::string::npos && line[first] != '#')
            lines.push_back(line);
    }
    return lines;
}

} // namespace Kalder::DeviceDriver::Tabrix::USB
