// tabrix-fwupdate watch: reports tables that arrive or leave (TableEvents).
#include "commands/Commands.h"

#include "ExitCode.h"
#include "selection/TableEvents.h"
#include "terminal/Interruption.h"
#include "utilities/Clock.h"
#include "utilities/VisibleText.h"

#include <chrono>

namespace Kalder::Tabrix::Cli {

using Kalder::Utilities::Clock;

int runWatch(const CommandLine& line, const Output& output)
{
    // Polled rather than waited for, so that the watch can end on the count or the time limit.
    constexpr std::chrono::milliseconds kPoll{50};

    TableEvents events;
    output.line("Watching for tables (USB " + TableEvents::usbIds() + "); Ctrl-C ends.");
    output.object({{"event", "watching"}});

    // Ctrl-C (or SIGTERM, SIGHUP) ends the watch as a shell expects of a program its signal ended,
    // on Windows as on POSIX, after the watch has stopped listening.
    const Interruption interruption;
    const auto deadline = Clock::now() + std::chrono::seconds(line.watchSeconds);
    int seen = 0;
    while (line.watchEvents == 0 || seen < line.watchEvents) {
        try {
            interruption.checkBeforeFlashing();
        } catch (const Interruption::Interrupted& stop) {
            events.stop();
            return Interruption::exitStatus(stop.signal);
        }
        for (const auto& [arrived, path] : events.take()) {
            output.line((arrived ? "Tabrix arrived: " : "Tabrix removed: ") + Kalder::Utilities::visibleText(path));
            output.object({{"event", arrived ? "arrival" : "removal"}, {"path", path}});
            ++seen;
        }
        if (line.watchEvents != 0 && seen >= line.watchEvents)
            break;
        if (line.watchSeconds > 0 && Clock::now() >= deadline) {
            events.stop();
            if (line.watchEvents == 0)
                return ExitCode::Success;
            output.error("Tables did not come or go as awaited",
                         std::to_string(seen) + " of " + std::to_string(line.watchEvents) + " events within "
                             + std::to_string(line.watchSeconds) + " s.",
                         {});
            return ExitCode::TableUnavailable;
        }
        // Nobody left to tell of the next event: the watch ends (Output::finish gives the status).
        if (output.readerGone())
            break;
        interruption.sleepFor(kPoll);
    }
    events.stop();
    return ExitCode::Success;
}

} // namespace Kalder::Tabrix::Cli
