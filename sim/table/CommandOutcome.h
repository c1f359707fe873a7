// What a command handler decided for one command frame: the answer, when it goes out, and what
// the table does afterwards. Built by FirmwareCommands and BootloaderCommands, acted on by SimTable.
#pragma once

#include "sim/table/SimTiming.h"

#include <optional>
#include <string>

namespace Kalder::DeviceDriver::Tabrix::Sim {

struct CommandOutcome {
    std::string answer;        ///< the answer frame; empty: the command is not answered
    Duration delay{};          ///< processing time before the answer goes out (nominal, speed 1)
    std::string result;        ///< second frame of an accepted ("!") command
    Duration resultDelay{};    ///< from the first answer to the result (nominal)
    bool restart = false;      ///< the table restarts once the answer is sent
    bool flashChanged = false; ///< flash contents changed (persist them)

    static CommandOutcome reply(std::string frame, Duration processing)
    {
        CommandOutcome outcome;
        outcome.answer = std::move(frame);
        outcome.delay = processing;
        return outcome;
    }
};

/// Splits a frame body into command letters and request text: "r" is the one one-letter command.
inline std::pair<std::string, std::string> splitCommand(const std::string& body)
{
    const std::size_t letters = !body.empty() && body[0] == 'r' ? 1 : std::min<std::size_t>(2, body.size());
    return {body.substr(0, letters), body.substr(letters)};
}

} // namespace Kalder::DeviceDriver::Tabrix::Sim
