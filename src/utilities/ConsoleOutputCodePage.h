// The console's output code page set to UTF-8 while a console program runs, and given back as it
// was when the program ends: the code page belongs to the console, which outlives the program, and
// a batch file or another program run in it after this one expects the console's own page again.
// Owned by a console program's main(); nothing happens where there is no Windows console.
#pragma once

namespace Kalder::Utilities {

class ConsoleOutputCodePage {
public:
    ConsoleOutputCodePage();
    ~ConsoleOutputCodePage();
    ConsoleOutputCodePage(const ConsoleOutputCodePage&) = delete;
    ConsoleOutputCodePage& operator=(const ConsoleOutputCodePage&) = delete;

private:
    [[maybe_unused]] unsigned int mPrevious = 0; // 0: nothing to give back (used on Windows only)
};

} // namespace Kalder::Utilities
