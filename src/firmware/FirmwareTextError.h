// A fault of a firmware text with where it lies: the line (and the address) that the message
// itself does not name. The message stays the reader's or the map's own; the context is for a
// program to show beside it. Thrown by FirmwareParser and FlashMemoryMap::loadText.
#pragma once

#include "utilities/TabrixException.h"

#include <string>

namespace Kalder::DeviceDriver::Tabrix::Firmware {

class FirmwareTextError : public TabrixException {
public:
    FirmwareTextError(std::uint32_t code, const std::string& message, std::string context)
        : TabrixException(code, message), mContext(std::move(context))
    {
    }

    /// Where the fault lies, for example "line 12" or "line 12, 16 bytes at address 0x1E000".
    const std::string& context() const noexcept { return mContext; }

private:
    std::string mContext;
};

} // namespace Kalder::DeviceDriver::Tabrix::Firmware
