// The one conversion between the program's text (UTF-8) and Windows' wide text (UTF-16), both
// ways: paths and arguments cross it on their way to and from the wide Win32 calls, so that a
// name outside the ANSI code page (прошивка.txf, a device path) reaches the file it names.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace Kalder::Utilities {

#ifdef _WIN32
/// UTF-8 to UTF-16; a byte that is not part of well-formed UTF-8 becomes U+FFFD, so a broken
/// name never reaches another file than the one it would name.
std::wstring widenUtf8(std::string_view text);
/// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string narrowToUtf8(std::wstring_view text);
/// As narrowToUtf8, but empty when the text holds a lone surrogate.
std::string narrowToUtf8Strict(std::wstring_view text);
#endif

/// A file name given as UTF-8 (a command-line argument) as a path the file streams open through
/// the wide API on Windows.
inline std::filesystem::path pathFromUtf8(const std::string& text)
{
#ifdef _WIN32
    return std::filesystem::path(widenUtf8(text));
#else
    return std::filesystem::path(text);
#endif
}

} // namespace Kalder::Utilities
