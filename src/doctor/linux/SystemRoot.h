// Where the doctor's Linux checks read the system: "/" on a real computer. Tests hand in a folder
// that stands in for it (its sys, dev, proc, run, etc and lib trees), so every fact the checks
// use comes through here and a fake tree shows each finding.
#pragma once

#include "usb/linux/LinuxTtyUsage.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Kalder::DeviceDriver::Tabrix::USB {

class SystemRoot {
public:
    explicit SystemRoot(std::filesystem::path root = "/") : mRoot(std::move(root)) {}

    /// The path under this root of an absolute system path ("/dev/bus/usb" -> <root>/dev/bus/usb).
    std::filesystem::path operator()(std::string_view absolute) const;
    /// The system path that a path under this root stands for (<root>/dev/x -> /dev/x), for messages.
    std::string shown(const std::filesystem::path& path) const;
    /// The sysfs, proc and dev folders under this root, for the tty checks.
    LinuxTtyUsage::Roots ttyRoots() const;
    /// A file's text (at most 1 MiB), nothing when it cannot be read.
    static std::optional<std::string> readText(const std::filesystem::path& path);
    /// The first line of a file without its line end, empty when it cannot be read.
    static std::string firstLine(const std::filesystem::path& path);

private:
    std::filesystem::path mRoot;
};

} // namespace Kalder::DeviceDriver::Tabrix::USB
