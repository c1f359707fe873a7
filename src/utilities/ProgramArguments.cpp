/*
 * Returns the program's arguments as UTF-8 strings, converting the Windows wide command line and
 * otherwise copying argv.
 */
#include "utilities/ProgramArguments.h"

#ifdef _WIN32
#include "utilities/WideText.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>
#endif

namespace Kalder::Utilities {

std::vector<std::string> programArguments(int argc, char* argv[])
{
#ifdef _WIN32
    int count = 0;
    // On Windows, argc and argv are used only when splitting fails. The list comes from the whole
    // wide command line, program name first.
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        std::vector<std::string> arguments;
        arguments.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            arguments.push_back(narrowToUtf8(wide[i]));
        }
        // The array from CommandLineToArgvW must be released with LocalFree, done here after the
        // strings are copied out.
        LocalFree(wide);
        return arguments;
    }
#endif
    return std::vector<std::string>(argv, argv + argc);
}

} // namespace Kalder::Utilities
