// The bench of the update history: what an attempt's record costs in writes on the log's thread
// (its start, which waits for the disk, its table and its ending, each one transaction), what it
// adds to whole updates of a simulated table against updates without a record, and how long the
// history command's query by serial number takes in a file of many records.
#pragma once

#include <string>

/// Runs the bench in a history file in folder (created and removed): writes records, then rounds
/// updates with and rounds without a record; prints the figures. Returns 0, or 1 when the history
/// could not be written, an update failed or the query found other records than were written.
int benchHistory(const std::string& folder, int records, int writes, int rounds);
