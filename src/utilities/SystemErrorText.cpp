/*
 * Looks up the system's message for an error number and turns it into one line of UTF-8, falling
 * back to "error N" when the system gives no text.
 */
#include "utilities/SystemErrorText.h"

#ifdef _WIN32
#include "utilities/WideText.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <system_error>
#endif

namespace Kalder::Utilities {

std::string systemErrorText(unsigned long code)
{
    std::string text;
#ifdef _WIN32
    wchar_t* buffer = nullptr;
    // The system allocates the buffer, which is freed below with LocalFree. IGNORE_INSERTS leaves
    // placeholders such as %1 unfilled, and language 0 lets the system pick the language.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    if (length != 0 && buffer != nullptr)
        text = narrowToUtf8(std::wstring_view(buffer, length));
    if (buffer != nullptr)
        LocalFree(buffer);
#else
    text = std::system_category().message(static_cast<int>(code));
    // An "Unknown error N" answer counts as no text, so both platforms end in the same "error N"
    // form.
    if (text.rfind("Unknown error", 0) == 0)
        text.clear();
#endif
    // The message table's texts end in a line break; a text of several lines is one line here.
    for (char& c : text) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    // Line breaks became blanks above; the trailing ones are trimmed, so a message ending in
    // "\r\n" loses both.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text.empty() ? "error " + std::to_string(code) : text;
}

} // namespace Kalder::Utilities
