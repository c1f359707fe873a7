// Small pieces that the commands of tabrix-fwupdate share: an error code as text, the yes/no
// question on the terminal, and reading and checking the firmware image to be written.
#pragma once

#include "updater/core/TableVersions.h"
#include "updater/core/UpdateCore.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace Kalder::Tabrix::Cli {

class Interruption;
class Output;

/// An error code as the commands show it beside a message: "0x5003085".
std::string codeText(std::int32_t code);

/// The text of a failure (an exception's, a message's detail) for the terminal, control characters
/// escaped (visibleText). A replay's difference from its recording keeps its line breaks: its lines
/// set both sides' bytes under each other, and it escapes what it quotes of the recording.
std::string failureText(const std::string& text);

/// Whether the table runs a firmware: one that holds only its bootloader reports firmware 0.
bool hasFirmware(const TableVersions& versions);
/// "firmware 1.05", or "no working firmware (only its bootloader runs)": never a version 0.00.
std::string firmwareText(const TableVersions& versions);
/// The firmware version for JSON: "1.05", or null for a table without working firmware.
nlohmann::json firmwareValue(const TableVersions& versions);

/// A message in one line: "caption: text", the text's blank lines as blanks and its line breaks as
/// commas. The values are as given (escape them for a terminal when showing the line).
std::string oneLine(const UpdateMessage& message);

/// What an update left the table running, from the table's own report afterwards: "now firmware
/// 1.07", or why that is not known (the table could not be read, or reported no version).
std::string firmwareAfterText(const UpdateCore::Outcome& outcome);
/// The same for JSON: "readBack", "firmwareAfter" (null unless read back) and, when the read
/// failed, "readBackFailure".
void addFirmwareAfter(nlohmann::json& object, const UpdateCore::Outcome& outcome);

/// Asks "question [y/N] " on the terminal and waits for the answer: true for one that begins with y
/// or Y. When the wait ends without an answer, a signal having come gives answerOnSignal (the
/// caller then finds the signal), anything else no.
bool confirmed(const std::string& question, const Output& output, const Interruption& interruption,
               bool answerOnSignal);

/// The firmware image's text: the built-in image for an empty fileName, or the file's content. On
/// failure reports it under caption, with the system's reason, and returns nothing. A signal ends
/// the wait for a file that delivers nothing (a pipe, a FIFO without a writer): Interruption::
/// Interrupted is thrown, nothing having been written.
std::optional<std::string> readFirmware(const std::string& fileName, const std::string& caption, const Output& output,
                                        const Interruption& interruption);

/// The updater's own checks of an image, without a table (its size, the reader and the content
/// rules); on failure reports it, naming the image and the place of the fault, and returns null.
UpdateCore::CheckedImage checkImage(const std::string& image, const std::string& name, const Output& output);

} // namespace Kalder::Tabrix::Cli
