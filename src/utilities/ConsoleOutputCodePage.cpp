#include "utilities/ConsoleOutputCodePage.h"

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

ConsoleOutputCodePage::ConsoleOutputCodePage()
{
#ifdef _WIN32
    // A console shows what the program writes in its output code page; the program writes UTF-8.
    const UINT current = GetConsoleOutputCP(); // 0 without a console
    if (current != 0 && current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        mPrevious = current;
#endif
}

ConsoleOutputCodePage::~ConsoleOutputCodePage()
{
#ifdef _WIN32
    if (mPrevious != 0)
        SetConsoleOutputCP(mPrevious);
#endif
}

} // namespace Kalder::Utilities
