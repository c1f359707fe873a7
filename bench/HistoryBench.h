// The bench of the update history: what writing an attempt's record costs an update (its start,
// its table and its ending, each one transaction that reaches the disk), and how long the history
// command's query by serial number takes in a file of many records.
#pragma once

#include <string>

/// Runs the bench in a history file in folder (created and removed); prints the figures. Returns 0,
/// or 1 when the history could not be written or the query found other records than were written.
int benchHistory(const std::string& folder, int records, int writes);
