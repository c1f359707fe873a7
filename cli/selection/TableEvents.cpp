/*
 * Gathers table arrivals and removals from a USBNotification callback into a queue guarded by a
 * mutex. take() empties that queue on the polling thread. stop() ends the callbacks, and the
 * destructor calls stop().
 */
#include "selection/TableEvents.h"

#include "notification/USBNotification.h"
#include "usb/TableUsbIds.h"

#include <cstdio>
#include <utility>

namespace Kalder::Tabrix::Cli {

using namespace Kalder::DeviceDriver::Tabrix::USB;
using Kalder::Utilities::USB::DeviceArrived;
using Kalder::Utilities::USB::USBNotification;
using Kalder::Utilities::USB::VidPid;

TableEvents::TableEvents() : mNotification(USBNotification::create())
{
    mNotification->start({VidPid{kTableVendorId, kTableProductId}},
                         [this](int, int, int event, const std::string& path) {
                             // The callback can come from the notification's thread, so each push
                             // takes the same mutex that take() locks.
                             const std::lock_guard lock(mMutex);
                             // Any event other than DeviceArrived is recorded as a removal.
                             mEvents.push_back({event == DeviceArrived, path});
                         });
}

TableEvents::~TableEvents()
{
    stop();
}

void TableEvents::stop()
{
    mNotification->stop();
}

std::deque<TableEvents::Event> TableEvents::take()
{
    const std::lock_guard lock(mMutex);
    // Swapping in an empty deque under one lock hands back every queued event and leaves none
    // behind, so no event is lost or taken twice.
    return std::exchange(mEvents, {});
}

std::string TableEvents::usbIds()
{
    char ids[16];
    // Each ID is printed as four lowercase hex digits: nine characters plus the terminator fit the
    // 16-byte buffer.
    std::snprintf(ids, sizeof ids, "%04x:%04x", unsigned(kTableVendorId), unsigned(kTableProductId));
    return ids;
}

} // namespace Kalder::Tabrix::Cli
