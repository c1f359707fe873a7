/*
 * Builds update messages from catalogue entries, fills their %1 to %9 markers, turns an exception
 * into a detail text and composes UpdateError's what() text from a message. Both plain and escaped
 * filling go through fill, so they follow the same marker rule.
 */
#include "updater/core/UpdateMessage.h"

#include "utilities/KalderException.h"
#include "utilities/VisibleText.h"

#include <cstdio>
#include <utility>

namespace Kalder::Tabrix {

UpdateMessage UpdateMessage::from(const MessageText& entry, std::vector<std::string> values, std::string detail)
{
    return {entry.context, entry.caption, entry.text, std::move(values), std::move(detail)};
}

std::string UpdateMessage::fill(std::string_view pattern, const std::vector<std::string>& values)
{
    std::string result;
    result.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Only one digit from 1 to 9 forms a marker: fill("%1 of %2", {"a","b"}) gives "a of b",
        // "%3" with two values stays "%3", and "%10" gives "a0".
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const auto index = static_cast<std::size_t>(pattern[i + 1] - '1');
            if (index < values.size()) {
                result += values[index];
                // Skips the digit, and the value is appended without being scanned again, so a
                // "%1" inside a value stays as it is.
                ++i;
                continue;
            }
        }
        result += pattern[i];
    }
    return result;
}

std::string UpdateMessage::visibleFilledText() const
{
    std::vector<std::string> shown;
    shown.reserve(values.size());
    for (const std::string& value : values)
        shown.push_back(Kalder::Utilities::visibleText(value));
    return fill(text, shown);
}

std::string UpdateMessage::detailOf(const Kalder::Utilities::KalderException& cause)
{
    char code[16];
    // The cast to 32 bits limits the code to eight hex digits, which fit the 16-byte buffer with
    // its terminator.
    std::snprintf(code, sizeof code, "%x", static_cast<std::uint32_t>(cause.code()));
    return std::string(cause.what()) + " (0x" + code + ")";
}

namespace {

// Separators go only between non-empty parts: caption "Failed", text "x" and detail "d" give
// "Failed: x d", and an empty caption gives "x d". The text is filled unescaped.
std::string whatOf(const UpdateMessage& message)
{
    std::string what = message.caption;
    const std::string text = message.filledText();
    if (!text.empty())
        what += (what.empty() ? "" : ": ") + text;
    if (!message.detail.empty())
        what += (what.empty() ? "" : " ") + message.detail;
    return what;
}

} // namespace

// The base is built from message before mMessage moves it, because the base class is always
// initialised before the members.
UpdateError::UpdateError(Reason reason, UpdateMessage message)
    : std::runtime_error(whatOf(message)), mReason(reason), mMessage(std::move(message))
{
}

} // namespace Kalder::Tabrix
