// Small pieces that the commands of tabrix-fwupdate share: an error code as text and the yes/no
// question on the terminal.
#pragma once

#include <cstdint>
#include <string>

class Interruption;
class Output;

/// An error code as the commands show it beside a message: "0x5003085".
std::string codeText(std::int32_t code);

/// Asks "question [y/N] " on the terminal and waits for the answer: true for one that begins with y
/// or Y. When the wait ends without an answer, a signal having come gives answerOnSignal (the
/// caller then finds the signal), anything else no.
bool confirmed(const std::string& question, const Output& output, const Interruption& interruption,
               bool answerOnSignal);
