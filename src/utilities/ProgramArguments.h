// The arguments a console program was started with, as UTF-8 text. On Windows they are read as
// the wide command line (the narrow argv holds them in the ANSI code page, where a name such as
// прошивка.txf is lost as "????????.txf"). The console's output code page is ConsoleOutputCodePage's.
#pragma once

#include <string>
#include <vector>

namespace Kalder::Utilities {

/// argv as UTF-8; on Windows from the process's wide command line.
std::vector<std::string> programArguments(int argc, char* argv[]);

} // namespace Kalder::Utilities
