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

    /// Gives the console its page back at once, for a program about to end without returning from
    /// main() (a console handler's ExitProcess). Safe from any thread; the destructor then does nothing.
    static void restoreNow() noexcept;
};

} // namespace Kalder::Utilities
