#include "firmware/FirmwareFile.h"

#include "utilities/TabrixException.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace Kalder::DeviceDriver::Tabrix::Firmware {

namespace {

[[noreturn]] void refuseSize(const std::string& size)
{
    throw FirmwareFileTooLarge(
        FirmwareFile::kErrTooLarge,
        boost::format("Table firmware file too large: %1% bytes, a firmware file holds at most %2%") % size
            % FirmwareFile::kMaxSize);
}

} // namespace

std::optional<std::string> FirmwareFile::read(const std::filesystem::path& path, std::string& whyNot)
{
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        whyNot = "Is a directory";
        return std::nullopt;
    }
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        whyNot = errno != 0 ? std::strerror(errno) : "Cannot be opened";
        return std::nullopt;
    }
    // A regular file tells its size up front; anything else is read up to one byte past the cap.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    const bool sizeKnown = !error && std::filesystem::is_regular_file(path, error);
    if (sizeKnown && size > kMaxSize)
        refuseSize(std::to_string(size));

    // Read piece by piece, so that a file costs what it holds rather than the cap; a known size
    // (and the byte past it, to see the end) sizes the buffer once.
    std::string bytes;
    if (sizeKnown)
        bytes.reserve(static_cast<std::size_t>(size) + 1);
    std::array<char, 64 * 1024> piece;
    while (bytes.size() <= kMaxSize) {
        const std::size_t wanted = std::min<std::size_t>(piece.size(), kMaxSize + 1 - bytes.size());
        file.read(piece.data(), static_cast<std::streamsize>(wanted));
        if (file.bad())
            throw TabrixException(kErrTooLarge, boost::format("Table firmware file cannot be read: %1%")
                                                    % (errno != 0 ? std::strerror(errno) : "read error"));
        const auto got = static_cast<std::size_t>(file.gcount());
        bytes.append(piece.data(), got);
        if (got < wanted)
            break;
    }
    if (bytes.size() > kMaxSize)
        refuseSize("more than " + std::to_string(kMaxSize));
    return bytes;
}

std::string FirmwareFile::failureText(const std::filesystem::path& path, const std::string& whyNot)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // A symbolic link counts as there unless its target is missing: a loop of links is there.
    bool missing = fs::symlink_status(path, error).type() == fs::file_type::not_found;
    if (!missing && fs::is_symlink(fs::symlink_status(path, error)))
        missing = fs::status(path, error).type() == fs::file_type::not_found;
    if (missing)
        return "Firmware file not found.";
    return "Firmware file not found. The file is there but cannot be read: " + whyNot + ".";
}

} // namespace Kalder::DeviceDriver::Tabrix::Firmware
