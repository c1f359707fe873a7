// The window's update history: where the update thread records its attempts and what the
// history dialog reads. Chosen before the first update (tabrix-updater's --history and
// --no-history over the environment's TABRIX_HISTORY). A log lives for the program's whole run
// and is never destroyed, as an update may end while the program exits.
#pragma once

#include "history/HistoryLog.h"

namespace WindowHistory {

/// Sets the history's settings; updates started from now on are recorded as they say.
void Configure(const Kalder::Tabrix::History::HistorySettings& xSettings);
/// The settings in force: those configured last, else the environment's.
Kalder::Tabrix::History::HistorySettings Settings();
/// The log of the settings in force; null when no history is kept (--no-history, a build
/// without SQLite).
Kalder::Tabrix::History::HistoryLog* Log();

} // namespace WindowHistory
