// Finds the device paths of the tables present, through plug-and-play enumeration: real tables
// on USB and any further device source (the simulated tables of --simulate).
#pragma once

#include <string>
#include <vector>

namespace Kalder::Tabrix::Cli {

std::vector<std::string> presentTables();

} // namespace Kalder::Tabrix::Cli
