// tabrix-fwupdate watch: reports tables that arrive or leave, through the same plug-and-play
// notification the desktop application listens to.
#include "Commands.h"

#include "ExitCode.h"
#include "notification/USBNotification.h"
#include "usb/TableUsbIds.h"
#include "utilities/Clock.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <utility>

using Kalder::Utilities::Clock;
using Kalder::Utilities::USB::DeviceArrived;
using Kalder::Utilities::USB::USBNotification;
using Kalder::Utilities::USB::VidPid;

namespace {

// Events travel from the notification thread to the main thread, which alone prints.
class EventQueue {
public:
    // Runs on the notification thread; the lock keeps it from interleaving with take() on the main
    // thread.
    void push(bool arrived, const std::string& path)
    {
        const std::lock_guard lock(mMutex);
        mEvents.emplace_back(arrived, path);
    }
    std::deque<std::pair<bool, std::string>> take()
    {
        const std::lock_guard lock(mMutex);
        // Swaps the whole deque out under the lock and leaves it empty, so the caller prints the
        // batch in arrival order without holding the mutex.
        return std::exchange(mEvents, {});
    }

private:
    std::mutex mMutex;
    std::deque<std::pair<bool, std::string>> mEvents;
};

} // namespace

// Prints each arrival or removal until line.watchEvents events are seen (0 means no count) or
// line.watchSeconds pass (0 or less means no time limit).
int runWatch(const CommandLine& line, const Output& output)
{
    using namespace Kalder::DeviceDriver::Tabrix::USB;
    // Polled rather than waited for, so that the watch can end on the count or the time limit.
    constexpr std::chrono::milliseconds kPoll{50};

    EventQueue queue;
    const auto notification = USBNotification::create();
    notification->start({VidPid{kTableVendorId, kTableProductId}},
                        [&queue](int, int, int event, const std::string& path) {
                            // Every event other than DeviceArrived is reported as a removal.
                            queue.push(event == DeviceArrived, path);
                        });
    output.line(QString("Watching for tables (USB %1:%2); Ctrl-C ends.")
                    .arg(kTableVendorId, 4, 16, QLatin1Char('0'))
                    .arg(kTableProductId, 4, 16, QLatin1Char('0')));
    output.object({{"event", "watching"}});

    // Computed even without a time limit; it is only consulted when watchSeconds is above 0.
    const auto deadline = Clock::now() + std::chrono::seconds(line.watchSeconds);
    int seen = 0;
    while (line.watchEvents == 0 || seen < line.watchEvents) {
        for (const auto& [arrived, path] : queue.take()) {
            const QString qpath = QString::fromStdString(path);
            output.line((arrived ? "Tabrix arrived: " : "Tabrix removed: ") + qpath);
            output.object({{"event", arrived ? "arrival" : "removal"}, {"path", qpath}});
            ++seen;
        }
        // A batch is printed whole before this test, so with watchEvents 2 and three events in one
        // batch all three are shown and the loop ends without another poll.
        if (line.watchEvents != 0 && seen >= line.watchEvents)
            break;
        if (line.watchSeconds > 0 && Clock::now() >= deadline) {
            notification->stop();
            // A time limit with no event count is a normal end; with a count still unmet it fails,
            // e.g. "1 of 3 events within 10 s." with TableUnavailable.
            if (line.watchEvents == 0)
                return ExitCode::Success;
            output.error("Tables did not come or go as awaited",
                         QString("%1 of %2 events within %3 s.").arg(seen).arg(line.watchEvents).arg(line.watchSeconds),
                         QString());
            return ExitCode::TableUnavailable;
        }
        Clock::sleepFor(kPoll);
    }
    // Stopped before returning, because the callback refers to queue, which ends with this
    // function.
    notification->stop();
    return ExitCode::Success;
}
