// The commands of tabrix-fwupdate. Each returns the program's exit code (ExitCode.h).
// They run the update core (updater/core/UpdateCore.h) for every rule: the update decision, the image
// checks and the download are those of the desktop application.
#pragma once

#include "CommandLine.h"
#include "terminal/Output.h"

namespace Kalder::Tabrix::Cli {

int runList(const CommandLine& line, const Output& output);
int runInfo(const CommandLine& line, const Output& output);
int runCheck(const CommandLine& line, const Output& output);
int runUpdate(const CommandLine& line, const Output& output);
int runWatch(const CommandLine& line, const Output& output);

} // namespace Kalder::Tabrix::Cli
