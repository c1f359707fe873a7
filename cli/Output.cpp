/*
 * Writes each result either as a readable line or as a compact JSON object, as the flag given at
 * construction decides. Every call flushes stdout, even when it printed nothing. In text mode,
 * failures go to stderr only after stdout is flushed, so the two streams keep their order when
 * they are joined.
 */
#include "Output.h"

#include <cstdio>

void Output::line(const std::string& text) const
{
    if (!mJson)
        std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

void Output::object(const nlohmann::json& object) const
{
    // Text from a table need not be UTF-8: broken sequences become U+FFFD rather than an exception.
    if (mJson)
        std::printf("%s\n", object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    std::fflush(stdout);
}

void Output::error(const std::string& caption, const std::string& text, const std::string& detail) const
{
    if (mJson) {
        object({{"event", "error"}, {"caption", caption}, {"text", text}, {"detail", detail}});
        return;
    }
    std::string message = caption;
    if (!text.empty())
        message += (message.empty() ? "" : ": ") + text;
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", message.c_str());
    if (!detail.empty())
        std::fprintf(stderr, "  %s\n", detail.c_str());
}
