/*
 * Drops the calling thread to below-normal priority on Windows, ignoring failure.
 */
#include "history/WriterPriority.h"

#include <windows.h>

namespace Kalder::Tabrix::History {

void lowerThreadPriority()
{
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

} // namespace Kalder::Tabrix::History
