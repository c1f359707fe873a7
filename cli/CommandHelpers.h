// Small pieces that the commands of tabrix-fwupdate share: an error code as text, the yes/no
// question on the terminal, and reading and checking the firmware image to be written.
#pragma once

#include "updater/core/UpdateCore.h"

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

/// Asks "question [y/N] " on the terminal and waits for the answer: true for one that begins with y
/// or Y. When the wait ends without an answer, a signal having come gives answerOnSignal (the
/// caller then finds the signal), anything else no.
bool confirmed(const std::string& question, const Output& output, const Interruption& interruption,
               bool answerOnSignal);

/// The firmware image's text: the built-in image for an empty fileName, or the file's content. On
/// failure reports it under caption, with the system's reason, and returns nothing.
std::optional<std::string> readFirmware(const std::string& fileName, const std::string& caption, const Output& output);

/// The updater's own checks of an image, without a table (its size, the reader and the content
/// rules); on failure reports it, naming the image and the place of the fault, and returns null.
UpdateCore::CheckedImage checkImage(const std::string& image, const std::string& name, const Output& output);

} // namespace Kalder::Tabrix::Cli
