// The bench of several tables at once: `tabrix-fwupdate update --all` of 1, 2, 4, 8 ... tables served
// by one tabrix-sim process at a real table's speed, as whole processes; the wall time of each count
// against that of one table, and the CPU time of the updater's process and of the simulator's.
#pragma once

#include <vector>

/// Runs the bench for each count (the first should be 1, the base of the ratio); prints the figures.
/// Returns 0, or 1 when a run could not be made or did not update every table.
int benchTables(const std::vector<int>& counts);
