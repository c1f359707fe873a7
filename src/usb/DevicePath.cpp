/*
 * Reads and writes device-path text of the form scheme, IDs and rest, split on '#'. It compares
 * paths and schemes with ASCII-only case folding and filters path lists by their vendor and
 * product IDs. parse and format share one layout, so formatted paths read back to the same value.
 */
#include "usb/DevicePath.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cctype>
#include <climits>
#include <string_view>

namespace Kalder::DeviceDriver::Tabrix::USB {

namespace {

// An ASCII letter in lower case; any other byte as it is, whatever the locale (a path is UTF-8).
char lowerChar(char c)
{
    // Only A to Z changes, so UTF-8 bytes of 0x80 and above never go through a locale-dependent
    // tolower.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether text begins with "\\?\" or "\\.\", the start of a Windows device-interface path.
bool hasWindowsPrefix(std::string_view text)
{
    return text.size() >= 4 && text[0] == '\\' && text[1] == '\\' && (text[2] == '?' || text[2] == '.')
           && text[3] == '\\';
}

// One to eight hexadecimal digits at the start of text, in either case, consumed; the value must fit an int.
std::optional<int> readHex(std::string_view& text)
{
    std::size_t length = 0;
    unsigned long value = 0;
    while (length < text.size() && std::isxdigit(static_cast<unsigned char>(text[length]))) {
        // A ninth digit rejects: "123456789" gives nullopt.
        if (length == 8) {
            return std::nullopt;
        }
        const char c = lowerChar(text[length]);
        const unsigned digit =
            (c >= '0' && c <= '9') ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(c - 'a' + 10);
        value = value * 16 + digit;
        ++length;
    }
    // "7fffffff" is read, but "80000000" or no digit at all gives nullopt, and text is then left
    // untouched.
    if (length == 0 || value > static_cast<unsigned long>(INT_MAX)) {
        return std::nullopt;
    }
    text.remove_prefix(length);
    return static_cast<int>(value);
}

// The prefix, in either case.
bool consume(std::string_view& text, std::string_view prefix)
{
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // Only text is lowered, so the prefix must be written in lower case: "VID_" matches
        // "vid_".
        if (lowerChar(text[i]) != prefix[i]) {
            return false;
        }
    }
    text.remove_prefix(prefix.size());
    return true;
}

// The next non-empty '#' piece of text, consumed with the '#' that ends it; empty when there is none.
std::string_view nextPiece(std::string_view& text)
{
    while (!text.empty()) {
        const std::size_t end = text.find('#');
        const std::string_view piece = text.substr(0, end);
        // With no '#' left, the rest becomes empty. Empty pieces are skipped, so "##usb" yields
        // "usb".
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!piece.empty()) {
            return piece;
        }
    }
    return {};
}

} // namespace

DevicePath DevicePath::of(std::string scheme, int vendorId, int productId, std::string rest)
{
    DevicePath path;
    path.scheme = std::move(scheme);
    path.vendorId = vendorId;
    path.productId = productId;
    path.rest = std::move(rest);
    return path;
}

std::string DevicePath::format() const
{
    // Width four, zero-padded hex: vendorId 0x1 gives "0001", and wider values print all their
    // digits.
    std::string text = (boost::format("%1%%2%#vid_%3$04x&pid_%4$04x") % prefix % scheme % vendorId % productId).str();
    if (!rest.empty()) {
        text.push_back('#');
        text += rest;
    }
    return text;
}

std::optional<DevicePath> DevicePath::parse(const std::string& path)
{
    std::string_view text(path);
    DevicePath result;
    // A prefix followed directly by '#' is not split off and stays part of the first piece.
    if (hasWindowsPrefix(text) && text.size() > 4 && text[4] != '#') {
        result.prefix = std::string(text.substr(0, 4));
        text.remove_prefix(4);
    }
    const std::string_view scheme = nextPiece(text);
    std::string_view ids = nextPiece(text);
    if (scheme.empty() || ids.empty()) {
        return std::nullopt;
    }
    std::optional<int> vendor;
    std::optional<int> product;
    // Short-circuit stops at the first failure. Anything after the product digits in this piece,
    // such as "&mi_00", is ignored.
    if (!consume(ids, "vid_") || !(vendor = readHex(ids)) || !consume(ids, "&pid_") || !(product = readHex(ids))) {
        return std::nullopt;
    }
    result.scheme = std::string(scheme);
    result.vendorId = *vendor;
    result.productId = *product;
    // This is the text after the IDs piece's '#', including any later '#'.
    result.rest = std::string(text);
    return result;
}

std::string DevicePath::normalized(std::string path)
{
    for (char& c : path) {
        c = lowerChar(c);
    }
    return path;
}

bool DevicePath::sameTable(std::string_view a, std::string_view b)
{
    // Both ranges are given, so paths of different length compare unequal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return lowerChar(x) == lowerChar(y); });
}

std::string DevicePath::schemeOf(const std::string& path)
{
    // Unlike parse, an empty first piece is not skipped: "#usb#x" gives "".
    const std::size_t start = hasWindowsPrefix(path) ? 4 : 0;
    const std::size_t end = path.find('#', start);
    return path.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool DevicePath::hasScheme(const std::string& path, std::string_view scheme)
{
    return sameTable(schemeOf(path), scheme);
}

std::vector<std::string> DevicePath::withIds(const std::vector<std::string>& paths, int vendorId, int productId)
{
    std::vector<std::string> found;
    for (const std::string& path : paths) {
        const auto parsed = parse(path);
        // The original text is kept, not its normal form, in input order.
        if (parsed && parsed->vendorId == vendorId && parsed->productId == productId) {
            found.push_back(path);
        }
    }
    return found;
}

} // namespace Kalder::DeviceDriver::Tabrix::USB
