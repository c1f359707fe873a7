// The tables that arrive and leave, as the plug-and-play notification reports them (the same one the
// desktop application listens to): carried from the notification's thread to the main thread, which
// alone prints and takes them when it polls. Owned by the watch or the station for its run.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace Kalder::Utilities::USB {
class USBNotification;
}

namespace Kalder::Tabrix::Cli {

class TableEvents {
public:
    struct Event {
        bool arrived; ///< false for a removal
        std::string path;
    };

    /// Starts listening for tables.
    TableEvents();
    /// Stops listening, if stop() has not.
    ~TableEvents();
    TableEvents(const TableEvents&) = delete;
    TableEvents& operator=(const TableEvents&) = delete;

    /// Ends the reports; the events heard until then can still be taken.
    void stop();
    /// The events heard since the last call, oldest first.
    std::deque<Event> take();

    /// The tables' USB vendor and product IDs as the watch names them, in hex: "vvvv:pppp".
    static std::string usbIds();

private:
    std::mutex mMutex;
    std::deque<Event> mEvents;
    std::shared_ptr<Kalder::Utilities::USB::USBNotification> mNotification;
};

} // namespace Kalder::Tabrix::Cli
