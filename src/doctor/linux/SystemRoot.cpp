/*
 * Maps absolute system paths under a chosen root and back for messages, and reads small text
 * files; the Linux checks read the system only through these.
 */
#include "doctor/linux/SystemRoot.h"

#include <fstream>
#include <iterator>

namespace Kalder::DeviceDriver::Tabrix::USB {

namespace fs = std::filesystem;

fs::path SystemRoot::operator()(std::string_view absolute) const
{
    // Leading slashes are dropped because path / "/dev" would replace the root; e.g. root "/tmp/r"
    // and "/dev/bus/usb" give "/tmp/r/dev/bus/usb", and "/" alone gives the root.
    while (!absolute.empty() && absolute.front() == '/')
        absolute.remove_prefix(1);
    return absolute.empty() ? mRoot : mRoot / absolute;
}

std::string SystemRoot::shown(const fs::path& path) const
{
    const fs::path relative = path.lexically_relative(mRoot);
    // A path outside the root, whose relative form is empty or climbs with "..", is shown
    // unchanged.
    if (relative.empty() || relative.native().rfind("..", 0) == 0)
        return path.string();
    // The root itself is shown as "/".
    return relative == "." ? "/" : "/" + relative.string();
}

LinuxTtyUsage::Roots SystemRoot::ttyRoots() const
{
    return {(*this)("/sys"), (*this)("/proc"), (*this)("/dev")};
}

std::optional<std::string> SystemRoot::readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    // gcount picks up the last, partial chunk; text larger than 1 MiB yields nothing instead of a
    // truncated text.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > (1u << 20))
            return std::nullopt;
    }
    return text;
}

std::string SystemRoot::firstLine(const fs::path& path)
{
    std::string line;
    std::ifstream in(path);
    // On an unopenable file getline fails and line stays empty.
    std::getline(in, line);
    return line;
}

} // namespace Kalder::DeviceDriver::Tabrix::USB
