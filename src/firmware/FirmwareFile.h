// Reads a firmware file from disk with a size cap: a file far larger than any firmware (a disk
// image picked by mistake, a device node) is refused before its contents are read, so that it
// costs neither time nor memory. Used by the window and the command-line tool.
#pragma once

#include "utilities/TabrixException.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace Kalder::DeviceDriver::Tabrix::Firmware {

/// A file refused for its size before its contents were read; what() names the size.
class FirmwareFileTooLarge : public TabrixException {
public:
    using TabrixException::TabrixException;
};

class FirmwareFile {
public:
    /// Far above any firmware: the table's flash holds 120 KiB, whose Intel HEX text of 16-byte
    /// records is about 350 KB; this still admits records of only 4 bytes.
    static constexpr std::uintmax_t kMaxSize = 1024 * 1024;
    static constexpr std::uint32_t kErrTooLarge = 0x5003085;

    /// The whole file as bytes. Gives nothing, with the reason in whyNot, when the file cannot be
    /// opened (missing, no permission, a folder). Throws FirmwareFileTooLarge (0x5003085 "Table
    /// firmware file too large: ...") when the file holds more than kMaxSize bytes, before reading its
    /// contents (a file whose size is not known beforehand, such as a device, is read no further
    /// than one byte past the cap), and for a read that fails part way.
    static std::optional<std::string> read(const std::filesystem::path& path, std::string& whyNot);

    /// What to tell the user when read gave nothing: "Firmware file not found." for a file that is
    /// not there, and for one that is there but cannot be read (no permission, a folder, a loop of
    /// symbolic links) "Firmware file not found. The file is there but cannot be read: <whyNot>."
    static std::string failureText(const std::filesystem::path& path, const std::string& whyNot);
};

} // namespace Kalder::DeviceDriver::Tabrix::Firmware
