// Text from a device (a USB serial number, a product string) made safe for a terminal: control
// characters and broken UTF-8 are shown as escapes instead of reaching the terminal, where an
// escape sequence could move the cursor, recolour or retitle it. Plain printable text passes as is.
#pragma once

#include <string>
#include <string_view>

namespace Kalder::Utilities {

/// The text with every control character written visibly: "\t", "\n", "\r", "\x1b" for other C0
/// controls and DEL, "\u009b" for C1 controls, and "\xff" for each byte that is not part of
/// well-formed UTF-8. A backslash is printable and passes as it is, so that a Windows path shown
/// (\\?\usb#..., C:\temp\new.txf) can be copied back into a command; the price is that a text
/// holding a backslash and an escape's letters reads like that escape.
std::string visibleText(std::string_view text);

/// Text from a file or a device cut to be quoted in a message: at most limit bytes (cut where a
/// UTF-8 character begins), then "..." and the whole length, so that a line of a megabyte makes
/// a message of a line. Text of limit bytes or fewer is returned as it is.
std::string shortenedText(std::string_view text, std::size_t limit);

/// The text shown visibly (visibleText) and, past limit bytes of it, shortened (shortenedText):
/// for text that a terminal shows inside a message.
std::string visibleText(std::string_view text, std::size_t limit);

} // namespace Kalder::Utilities
