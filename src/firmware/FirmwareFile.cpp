#include "firmware/FirmwareFile.h"

#include "utilities/TabrixException.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace Kalder::DeviceDriver::Tabrix::Firmware {

namespace {

[[noreturn]] void refuseSize(const std::string& size)
{
    throw TabrixException(FirmwareFile::kErrTooLarge,
                          boost::format("Table firmware file too large: %1% bytes, a firmware file holds at most %2%") %
                              size % FirmwareFile::kMaxSize);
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
    if (!error && std::filesystem::is_regular_file(path, error) && size > kMaxSize)
        refuseSize(std::to_string(size));

    std::string bytes(kMaxSize + 1, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (file.bad())
        throw TabrixException(kErrTooLarge, boost::format("Table firmware file cannot be read: %1%") %
                                                (errno != 0 ? std::strerror(errno) : "read error"));
    const auto got = static_cast<std::size_t>(file.gcount());
    if (got > kMaxSize)
        refuseSize("more than " + std::to_string(kMaxSize));
    bytes.resize(got);
    return bytes;
}

} // namespace Kalder::DeviceDriver::Tabrix::Firmware
