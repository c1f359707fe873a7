/*
 * Converts text between UTF-8 and UTF-16 with the Win32 code-page calls, each direction in two
 * passes: the first call measures the output, and the second fills a buffer of exactly that size.
 * Empty input, input too long for an int, or any failing or short call gives an empty string.
 */
#include "utilities/WideText.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <climits>

namespace Kalder::Utilities {

namespace {

std::string narrow(std::wstring_view text, DWORD flags)
{
    // One UTF-16 unit yields at most three UTF-8 bytes, so the quarter limit keeps the measured
    // byte count inside an int.
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX / 4)) {
        return {};
    }
    const int wide = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, flags, text.data(), wide, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return {};
    }
    std::string result(static_cast<std::size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, flags, text.data(), wide, result.data(), bytes, nullptr, nullptr) != bytes) {
        return {};
    }
    return result;
}

} // namespace

std::wstring widenUtf8(std::string_view text)
{
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    const int bytes = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, nullptr, 0);
    if (wide <= 0) {
        return {};
    }
    std::wstring result(static_cast<std::size_t>(wide), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, result.data(), wide) != wide) {
        return {};
    }
    return result;
}

std::string narrowToUtf8(std::wstring_view text)
{
    return narrow(text, 0);
}

std::string narrowToUtf8Strict(std::wstring_view text)
{
    // With this flag a lone surrogate makes the measuring call fail, so the result is empty
    // instead of holding U+FFFD.
    return narrow(text, WC_ERR_INVALID_CHARS);
}

} // namespace Kalder::Utilities
