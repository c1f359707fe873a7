// Several tables at once: update --all updates every table present, each on its own thread;
// watch --update is a station that updates each table as it is plugged in. Both show and sum up
// the tables through StationDisplay and end with the exit status of StationDisplay::summary.
#pragma once

#include "CommandLine.h"
#include "terminal/Output.h"

namespace Kalder::Tabrix::Cli {

int runUpdateAll(const CommandLine& line, const Output& output);
int runWatchUpdate(const CommandLine& line, const Output& output);

} // namespace Kalder::Tabrix::Cli
