#include "history/WriterPriority.h"

#include <pthread.h>
#include <sched.h>

namespace Kalder::Tabrix::History {

void lowerThreadPriority()
{
    // A batch thread keeps its fair share of the processor but never preempts a running thread
    // when it wakes: the update that hands it a record runs on undisturbed.
    sched_param parameters{};
    parameters.sched_priority = 0;
    ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &parameters);
}

} // namespace Kalder::Tabrix::History
