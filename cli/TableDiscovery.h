// Finds the device paths of the tables present, through plug-and-play enumeration: real tables
// on USB and any further device source (the simulated tables of --simulate).
#pragma once

#include <string>
#include <vector>

std::vector<std::string> presentTables();
