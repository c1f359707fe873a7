#include "notification/USBNotification.h"

#include "notification/DeviceSourceRegistry.h"
#include "notification/InterfaceClassRegistry.h"
#include "notification/NotificationService.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <optional>
#include <string_view>

namespace Kalder::Utilities::USB {

namespace {

std::string lowerCase(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// One to eight hexadecimal digits at the start of text, consumed; the value must fit an int.
std::optional<int> readHex(std::string_view& text)
{
    std::size_t length = 0;
    unsigned long value = 0;
    while (length < text.size() && std::isxdigit(static_cast<unsigned char>(text[length]))) {
        if (length == 8) {
            return std::nullopt;
        }
        const char c = text[length];
        const unsigned digit =
            (c >= '0' && c <= '9') ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(c - 'a' + 10);
        value = value * 16 + digit;
        ++length;
    }
    if (length == 0 || value > static_cast<unsigned long>(INT_MAX)) {
        return std::nullopt;
    }
    text.remove_prefix(length);
    return static_cast<int>(value);
}

bool consume(std::string_view& text, std::string_view prefix)
{
    if (!text.starts_with(prefix)) {
        return false;
    }
    text.remove_prefix(prefix.size());
    return true;
}

} // namespace

USBNotification::USBNotification() : Loggable(kLogCategory) {}

USBNotification::~USBNotification() = default;

std::shared_ptr<USBNotification> USBNotification::create()
{
    return std::make_shared<NotificationService>();
}

void USBNotification::registerInterfaceGuid(int vendorId, int productId, const InterfaceClass& interfaceClass)
{
    InterfaceClassRegistry::add(vendorId, productId, interfaceClass);
}

std::vector<InterfaceClass> USBNotification::interfaceGuidsFor(int vendorId, int productId)
{
    return InterfaceClassRegistry::classesFor(vendorId, productId);
}

std::vector<std::string> USBNotification::findDevicePaths(int vendorId, int productId)
{
    std::vector<std::string> paths;
    if (vendorId == 0 || productId == 0) {
        return paths;
    }
    for (const auto& source : DeviceSourceRegistry::all()) {
        std::vector<std::string> found;
        try {
            found = source->devicePaths(vendorId, productId);
        } catch (...) {
            // A source that breaks its promise not to throw is treated as one that cannot be reached.
            continue;
        }
        for (const std::string& path : found) {
            int foundVendor = 0;
            int foundProduct = 0;
            std::string lower = lowerCase(path);
            if (parseVidPid(lower, foundVendor, foundProduct) && foundVendor == vendorId && foundProduct == productId
                && std::find(paths.begin(), paths.end(), lower) == paths.end()) {
                paths.push_back(std::move(lower));
            }
        }
    }
    return paths;
}

bool USBNotification::parseVidPid(const std::string& path, int& vendorId, int& productId)
{
    vendorId = 0;
    productId = 0;
    // The second piece, empty pieces (from "##" or a leading '#') not counted.
    std::string_view rest(path);
    std::string_view piece;
    int index = 0;
    while (!rest.empty() && index < 2) {
        const std::size_t end = rest.find('#');
        const std::string_view current = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!current.empty()) {
            piece = current;
            ++index;
        }
    }
    if (index < 2) {
        return false;
    }
    const std::string lower = lowerCase(std::string(piece));
    std::string_view text(lower);
    std::optional<int> vendor;
    std::optional<int> product;
    if (!consume(text, "vid_") || !(vendor = readHex(text)) || !consume(text, "&pid_") || !(product = readHex(text))) {
        return false;
    }
    vendorId = *vendor;
    productId = *product;
    return true;
}

} // namespace Kalder::Utilities::USB
