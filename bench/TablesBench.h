// The bench of several tables at once: `tabrix-fwupdate update --all` of 1, 8, 32, 64 ... tables
// served by one tabrix-sim process at a real table's speed, as whole processes; the wall time of
// each count against that of one table, and what the updater costs: its CPU time, wake-ups, peak
// memory and threads, with the simulated bridges' share (they run inside the updater's process, a
// real bridge in the USB host) taken apart from the product's, and the simulator's CPU time. Also
// the idle station: `tabrix-fwupdate watch --update` with no table at all.
#pragma once

#include <vector>

/// Runs the bench for each count (the first should be 1, the base of the ratio); prints the figures
/// and the goals. Returns 0, or 1 when a run could not be made or did not update every table.
int benchTables(const std::vector<int>& counts);

/// Runs the station with no table for the given seconds; prints its wake-ups. Returns 0, or 1
/// when it could not be run.
int benchIdleStation(int seconds);
