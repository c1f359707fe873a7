// The history's own threads give way to the update: on a busy machine a record's write, woken by
// the update, must not take the processor from the update's thread. One implementation per
// platform (linux/, windows/).
#pragma once

namespace Kalder::Tabrix::History {

/// Lets the calling thread give way to the program's other threads (never preempting them when it
/// wakes) while keeping it from starving; a thread whose scheduling cannot be changed runs on as it is.
void lowerThreadPriority();

} // namespace Kalder::Tabrix::History
