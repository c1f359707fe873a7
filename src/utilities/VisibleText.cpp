/*
 * Makes arbitrary bytes printable for messages. ASCII controls and DEL become backslash escapes,
 * well-formed UTF-8 is kept, and any byte that starts no valid sequence is shown as \xNN.
 * shortenedText cuts long input at a character boundary before the escaping.
 */
#include "utilities/VisibleText.h"

#include <boost/format.hpp>

#include <cstdint>

namespace Kalder::Utilities {

namespace {

// Length of the well-formed UTF-8 sequence at the start of text and its code point, or 0 when
// the bytes there are no such sequence (overlong forms, surrogates and values above U+10FFFF included).
std::size_t decodeUtf8(std::string_view text, char32_t& codePoint)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    char32_t minimum = 0;
    // Lead bytes C0, C1 and F5 and above never start a valid sequence. The minimum check below
    // rejects the other overlong forms: E0 80 80 decodes to 0, which is below 0x800.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is treated as invalid.
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        codePoint = codePoint << 6 | (byte(i) & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::string visibleText(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        const auto c = static_cast<std::uint8_t>(text.front());
        std::size_t used = 1;
        if (c == '\t') {
            shown += "\\t";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            shown += (boost::format("\\x%1$02x") % unsigned{c}).str();
        } else if (c < 0x80) {
            shown += static_cast<char>(c);
        } else {
            char32_t codePoint = 0;
            used = decodeUtf8(text, codePoint);
            // An invalid byte is escaped on its own and decoding restarts at the next byte, so one
            // bad byte does not hide the text after it.
            if (used == 0) {
                shown += (boost::format("\\x%1$02x") % unsigned{c}).str();
                used = 1;
            } else if (codePoint < 0xA0) {
                shown += (boost::format("\\u%1$04x") % static_cast<unsigned>(codePoint)).str();
            } else {
                shown.append(text.substr(0, used));
            }
        }
        text.remove_prefix(used);
    }
    return shown;
}

std::string shortenedText(std::string_view text, std::size_t limit)
{
    // The limit counts bytes. The "... (N bytes)" suffix comes on top of it and gives the full
    // size.
    if (text.size() <= limit)
        return std::string(text);
    std::size_t cut = limit;
    // Step back over continuation bytes to the start of the character that the cut would split.
    for (int step = 0; step < 3 && cut > 0 && (static_cast<std::uint8_t>(text[cut]) & 0xC0) == 0x80; ++step)
        --cut;
    return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string visibleText(std::string_view text, std::size_t limit)
{
    // Shortens before escaping, so the result can be longer than limit once escapes expand it.
    return visibleText(shortenedText(text, limit));
}

} // namespace Kalder::Utilities
