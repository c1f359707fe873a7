/*
 * Formats a UsbDevicePath as a DevicePath whose rest is "<bus>-<port>.<port>…", and parses such
 * text back. Parsing accepts only the exact form that format writes, with bus and ports each in
 * 1..255.
 */
#include "usb/UsbDevicePath.h"

#include "usb/DevicePath.h"

namespace Kalder::DeviceDriver::Tabrix::USB {

namespace {

// Keeps empty pieces: "1..4" gives "1", "" and "4", and "" gives one empty piece. This is why
// parse rejects doubled, leading or trailing dots and an empty port chain.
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

// A decimal number 1..255 without sign or leading zeros.
std::optional<std::uint8_t> smallNumber(const std::string& text)
{
    // "0" and "007" fail on the leading zero, "1000" fails on the length, and "256" fails on the
    // range check below.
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
    // Bus 1 with ports 1 and 4 gives "1-1.4"; a device with no ports gives "1-", which parse
    // rejects.
    std::string location = std::to_string(static_cast<unsigned>(bus)) + "-";
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (i > 0) {
            location.push_back('.');
        }
        location += std::to_string(static_cast<unsigned>(ports[i]));
    }
    return DevicePath::of(kScheme, vendorId, productId, std::move(location)).format();
}

std::optional<UsbDevicePath> UsbDevicePath::parse(const std::string& path)
{
    const std::string lower = DevicePath::normalized(path);
    // Only the form format() writes: four digits per ID, no empty pieces, nothing after the IDs but the location.
    const auto parsed = DevicePath::parse(lower);
    // The vendor and product range checks guard the 16-bit casts below.
    if (!parsed || !parsed->prefix.empty() || parsed->scheme != kScheme || parsed->vendorId > 0xffff
        || parsed->productId > 0xffff || parsed->format() != lower) {
        return std::nullopt;
    }

    const std::string& location = parsed->rest;
    const std::size_t dash = location.find('-');
    if (dash == std::string::npos) {
        return std::nullopt;
    }
    // For "1-1.4" the bus text is "1", and the chain "1.4" gives ports 1 and 4.
    const auto bus = smallNumber(location.substr(0, dash));
    if (!bus) {
        return std::nullopt;
    }
    UsbDevicePath result;
    result.vendorId = static_cast<std::uint16_t>(parsed->vendorId);
    result.productId = static_cast<std::uint16_t>(parsed->productId);
    result.bus = *bus;
    for (const std::string& port : split(location.substr(dash + 1), '.')) {
        const auto number = smallNumber(port);
        // The size check comes before the push, so an eighth port fails the whole parse instead of
        // being dropped.
        if (!number || result.ports.size() == kMaxPorts) {
            return std::nullopt;
        }
        result.ports.push_back(*number);
    }
    return result;
}

} // namespace Kalder::DeviceDriver::Tabrix::USB
