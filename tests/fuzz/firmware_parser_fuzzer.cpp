// Feeds arbitrary text to the firmware reader: it must end in records or in its own exception.
#include "firmware/FirmwareParser.h"
#include "utilities/TabrixException.h"

#include <array>
#include <cstdlib>

using Kalder::DeviceDriver::Tabrix::TabrixException;
using Kalder::DeviceDriver::Tabrix::Firmware::FirmwareParser;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FirmwareParser parser(std::string(reinterpret_cast<const char*>(data), size));
    std::array<std::uint8_t, FirmwareParser::kMaxRecordBytes> buffer{};
    std::uint32_t address = 0;
    std::uint32_t count = 0;
    try {
        while (parser.nextDataRecord(address, buffer, count))
            if (count > buffer.size())
                std::abort();
    } catch (const TabrixException& e) {
        if (e.code() != FirmwareParser::kFormatError)
            std::abort();
    }
    return 0;
}
