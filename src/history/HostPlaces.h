// What a history record says about where it was written, and where the history file lives by
// default. One implementation per platform (linux/, windows/).
#pragma once

#include <string>

namespace Kalder::Tabrix::History {

/// This computer's name ("" when the system does not say).
std::string computerName();
/// The user running the program ("" when the system does not say).
std::string userName();
/// The history file in the user's data folder: $XDG_DATA_HOME/tabrix/history.sqlite (by default
/// ~/.local/share/tabrix/history.sqlite) on Linux, %LOCALAPPDATA%\Tabrix\history.sqlite on
/// Windows. Empty when neither the folder nor a home is known.
std::string defaultHistoryFile();

} // namespace Kalder::Tabrix::History
