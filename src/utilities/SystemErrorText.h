// The operating system's own words for an error number, for messages that say why a system call
// failed: the C library's on POSIX; on Windows the system's message table (Win32 and Winsock
// errors alike), as UTF-8 on one line. Free functions, no state.
#pragma once

#include <string>

namespace Kalder::Utilities {

/// "No such file or directory", "No connection could be made because the target machine actively
/// refused it."; "error N" for a number the system has no words for.
std::string systemErrorText(unsigned long code);

} // namespace Kalder::Utilities
