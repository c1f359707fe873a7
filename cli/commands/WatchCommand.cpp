// tabrix-fwupdate watch: reports tables that arrive or leave, through the same plug-and-play
// notification the desktop application listens to.
#include "commands/Commands.h"

#include "ExitCode.h"
#include "notification/USBNotification.h"
#include "terminal/Interruption.h"
#include "usb/TableUsbIds.h"
#include "utilities/Clock.h"
#include "utilities/VisibleText.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <utility>

namespace Kalder::Tabrix::Cli {

using Kalder::Utilities::Clock;
using Kalder::Utilities::USB::DeviceArrived;
using Kalder::Utilities::USB::USBNotification;
using Kalder::Utilities::USB::VidPid;

namespace {

// Events travel from the notification thread to the main thread, which alone prints.
class WatchEventQueue {
public:
    void push(bool arrived, const std::string& path)
    {
        const std::lock_guard lock(mMutex);
        mEvents.emplace_back(arrived, path);
    }
    std::deque<std::pair<bool, std::string>> take()
    {
        const std::lock_guard lock(mMutex);
        return std::exchange(mEvents, {});
    }

private:
    std::mutex mMutex;
    std::deque<std::pair<bool, std::string>> mEvents;
};

} // namespace

int runWatch(const CommandLine& line, const Output& output)
{
    using namespace Kalder::DeviceDriver::Tabrix::USB;
    // Polled rather than waited for, so that the watch can end on the count or the time limit.
    constexpr std::chrono::milliseconds kPoll{50};

    WatchEventQueue queue;
    const auto notification = USBNotification::create();
    notification->start(
        {VidPid{kTableVendorId, kTableProductId}},
        [&queue](int, int, int event, const std::string& path) { queue.push(event == DeviceArrived, path); });
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", unsigned(kTableVendorId), unsigned(kTableProductId));
    output.line(std::string("Watching for tables (USB ") + ids + "); Ctrl-C ends.");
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
            notification->stop();
            return Interruption::exitStatus(stop.signal);
        }
        for (const auto& [arrived, path] : queue.take()) {
            output.line((arrived ? "Tabrix arrived: " : "Tabrix removed: ") + Kalder::Utilities::visibleText(path));
            output.object({{"event", arrived ? "arrival" : "removal"}, {"path", path}});
            ++seen;
        }
        if (line.watchEvents != 0 && seen >= line.watchEvents)
            break;
        if (line.watchSeconds > 0 && Clock::now() >= deadline) {
            notification->stop();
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
    notification->stop();
    return ExitCode::Success;
}

} // namespace Kalder::Tabrix::Cli
