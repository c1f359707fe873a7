/*
 * Finds a USB interface's serial ports through sysfs and the processes holding them through /proc.
 * interfaceFolder builds the sysfs name, and portsOf lists the tty entries under that folder.
 * inUse maps those entries to nodes under the dev root and asks holders whether any process has
 * one open. Folders that cannot be read are skipped, not reported.
 */
#include "usb/linux/LinuxTtyUsage.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

namespace Kalder::DeviceDriver::Tabrix::USB {

namespace fs = std::filesystem;

namespace {

bool isTtyName(const std::string& name)
{
    // The length check leaves out the bare "tty" folder, which holds the CDC ACM ports one level
    // down and is scanned on its own.
    return name.rfind("tty", 0) == 0 && name.size() > 3;
}

bool allDigits(const std::string& text)
{
    return !text.empty()
           && std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

} // namespace

fs::path LinuxTtyUsage::interfaceFolder(const Roots& roots, std::uint8_t bus, const std::vector<std::uint8_t>& ports,
                                        int configuration, int interface)
{
    // Bus 1, ports {2, 3}, configuration 1 and interface 0 give "1-2.3:1.0".
    std::string name = std::to_string(bus) + "-";
    for (std::size_t i = 0; i < ports.size(); ++i)
        name += (i > 0 ? "." : "") + std::to_string(ports[i]);
    name += ":" + std::to_string(configuration) + "." + std::to_string(interface);
    return roots.sys / "bus" / "usb" / "devices" / name;
}

std::vector<std::string> LinuxTtyUsage::portsOf(const fs::path& interfaceFolder)
{
    std::vector<std::string> ports;
    std::error_code error;
    for (const fs::path& folder : {interfaceFolder, interfaceFolder / "tty"}) {
        // A missing or unreadable folder sets error and ends this folder's scan; clearing it below
        // lets the second folder still be scanned.
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (isTtyName(name) && it->is_directory(error))
                ports.push_back(name);
        }
        error.clear();
    }
    // Sorted so the result does not depend on the order of the directory listing.
    std::sort(ports.begin(), ports.end());
    return ports;
}

bool LinuxTtyUsage::inUse(const Roots& roots, const fs::path& interfaceFolder)
{
    std::vector<fs::path> nodes;
    for (const std::string& port : portsOf(interfaceFolder))
        nodes.push_back(roots.dev / port);
    // With no ports, /proc is not scanned at all.
    return !nodes.empty() && !holders(roots, nodes).empty();
}

std::vector<LinuxTtyUsage::Holder> LinuxTtyUsage::holders(const Roots& roots, const std::vector<fs::path>& nodes)
{
    std::vector<Holder> found;
    if (nodes.empty())
        return found;
    std::error_code error;
    for (fs::directory_iterator process(roots.proc, error), end; !error && process != end; process.increment(error)) {
        const std::string pid = process->path().filename().string();
        // Only numeric entries are processes; allowing at most nine digits keeps stoi below the
        // int limit.
        if (!allDigits(pid) || pid.size() > 9)
            continue;
        // Another user's process refuses the listing; it is skipped, not taken as holding the port.
        std::error_code fdError;
        for (fs::directory_iterator fd(process->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd;
             fd.increment(fdError)) {
            std::error_code linkError;
            const fs::path target = fs::read_symlink(fd->path(), linkError);
            // Targets are compared as exact paths, so nodes must be spelled as the kernel's link
            // shows them, e.g. <dev>/ttyUSB0.
            if (linkError || std::find(nodes.begin(), nodes.end(), target) == nodes.end())
                continue;
            std::string name;
            std::getline(std::ifstream(process->path() / "comm"), name);
            found.push_back({std::stoi(pid), name, target});
            // Each process appears once, however many of the nodes it holds; a comm file that
            // cannot be read leaves the name empty.
            break;
        }
    }
    return found;
}

} // namespace Kalder::DeviceDriver::Tabrix::USB
