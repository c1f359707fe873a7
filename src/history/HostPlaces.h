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
/// ~/.local/share/tabrix/history.sqlite) on Linux; on Windows Tabrix\history.sqlite in the user's
/// local application data folder (the known folder LocalAppData, by default
/// C:\Users\<user>\AppData\Local). Empty when neither the folder nor a home is known.
std::string defaultHistoryFile();
/// An environment variable's value as UTF-8 (on Windows read as wide text, so that a path
/// outside the ANSI code page stays whole); "" when it is not set.
std::string environmentText(const char* name);

} // namespace Kalder::Tabrix::History
