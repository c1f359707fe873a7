#include "usb/UsbDevicePath.h"

#include <boost/format.hpp>

#include <cctype>

namespace Kalder::DeviceDriver::Tabrix::USB {

namespace {

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> pieces(1);
    for (char c : text) {
        if (c == separator) {
            pieces.emplace_back();
        } else {
            pieces.back().push_back(c);
        }
    }
    return pieces;
}

std::optional<std::uint16_t> hex4(const std::string& text)
{
    if (text.size() != 4) {
        return std::nullopt;
    }
    std::uint16_t value = 0;
    for (char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            return std::nullopt;
        }
        value = static_cast<std::uint16_t>((value << 4) | digit);
    }
    return value;
}

// A decimal number 1..255 without sign or leading zeros.
std::optional<std::uint8_t> smallNumber(const std::string& text)
{
    if (text.empty() || text.size() > 3 || text[0] == '0') {
        return std::nullopt;
    }
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

} // namespace

std::string UsbDevicePath::format() const
{
    std::string text =
        (boost::format("%1%#vid_%2$04x&pid_%3$04x#%4%-") % kScheme % vendorId % productId % static_cast<unsigned>(bus))
            .str();
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (i > 0) {
            text.push_back('.');
        }
        text += std::to_string(static_cast<unsigned>(ports[i]));
    }
    return text;
}

std::optional<UsbDevicePath> UsbDevicePath::parse(const std::string& path)
{
    std::string lower = path;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const std::vector<std::string> pieces = split(lower, '#');
    if (pieces.size() != 3 || pieces[0] != kScheme) {
        return std::nullopt;
    }

    const std::string& ids = pieces[1];
    if (ids.size() != 17 || ids.compare(0, 4, "vid_") != 0 || ids.compare(8, 5, "&pid_") != 0) {
        return std::nullopt;
    }
    const auto vendorId = hex4(ids.substr(4, 4));
    const auto productId = hex4(ids.substr(13, 4));
    if (!vendorId || !productId) {
        return std::nullopt;
    }

    const std::string& location = pieces[2];
    const std::size_t dash = location.find('-');
    if (dash == std::string::npos) {
        return std::nullopt;
    }
    const auto bus = smallNumber(location.substr(0, dash));
    if (!bus) {
        return std::nullopt;
    }
    UsbDevicePath result;
    result.vendorId = *vendorId;
    result.productId = *productId;
    result.bus = *bus;
    for (const std::string& port : split(location.substr(dash + 1), '.')) {
        const auto number = smallNumber(port);
        if (!number || result.ports.size() == kMaxPorts) {
            return std::nullopt;
        }
        result.ports.push_back(*number);
    }
    return result;
}

} // namespace Kalder::DeviceDriver::Tabrix::USB
