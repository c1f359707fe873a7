#include "CommandHelpers.h"

#include "Interruption.h"
#include "Output.h"

#include <array>
#include <cstdio>
#include <unistd.h>

std::string codeText(std::int32_t code)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<std::uint32_t>(code));
    return text;
}

bool confirmed(const std::string& question, const Output& output, const Interruption& interruption, bool answerOnSignal)
{
    output.prompt(question + " [y/N] ");
    if (!interruption.waitForInput(STDIN_FILENO))
        return answerOnSignal && interruption.signalled();
    std::array<char, 64> answer{};
    if (!std::fgets(answer.data(), answer.size(), stdin))
        return false;
    return answer[0] == 'y' || answer[0] == 'Y';
}
