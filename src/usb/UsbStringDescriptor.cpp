/*
 * Decodes the bytes of a USB string descriptor into ASCII text, bounded both by the bytes received
 * and by the descriptor's own length byte.
 */
#include "usb/UsbStringDescriptor.h"

#include <algorithm>

namespace Kalder::DeviceDriver::Tabrix::USB::UsbStringDescriptor {

namespace {

constexpr std::size_t kHeaderSize = 2;

} // namespace

std::string text(std::span<const std::uint8_t> received)
{
    if (received.size() < kHeaderSize) {
        return {};
    }
    const std::size_t end = std::min<std::size_t>(received.size(), received[0]);
    std::string result;
    // With a length byte of 7, the loop reads bytes 2–3 and 4–5 and stops before byte 6, dropping
    // the half character.
    for (std::size_t i = kHeaderSize; i + 1 < end; i += 2) {
        const unsigned character = received[i] | (received[i + 1] << 8);
        if (character == 0) {
            break;
        }
        result.push_back(character < 0x80 ? static_cast<char>(character) : '?');
    }
    return result;
}

} // namespace Kalder::DeviceDriver::Tabrix::USB::UsbStringDescriptor
