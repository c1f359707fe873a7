#include "utilities/ConsoleOutputCodePage.h"

#include <atomic>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace Kalder::Utilities {

namespace {
// The console's own page while this program has it at UTF-8; 0 for nothing to give back. One per
// process, as the console is.
std::atomic<unsigned int> sPrevious{0};
} // namespace

ConsoleOutputCodePage::ConsoleOutputCodePage()
{
#ifdef _WIN32
    // A console shows what the program writes in its output code page; the program writes UTF-8.
    const UINT current = GetConsoleOutputCP(); // 0 without a console
    if (current != 0 && current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        sPrevious.store(current);
#endif
}

ConsoleOutputCodePage::~ConsoleOutputCodePage()
{
    restoreNow();
}

void ConsoleOutputCodePage::restoreNow() noexcept
{
    const unsigned int previous = sPrevious.exchange(0);
#ifdef _WIN32
    if (previous != 0)
        SetConsoleOutputCP(previous);
#else
    (void)previous;
#endif
}

} // namespace Kalder::Utilities
