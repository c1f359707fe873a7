// The code of a failure as the command line shows it beside the message: "0x5001006".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

inline std::string codeText(std::int32_t code)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<std::uint32_t>(code));
    return text;
}
