#include "updater/ConnectedDeviceTask.h"

#include "notification/USBNotification.h"

#include <utility>

using Kalder::Utilities::USB::USBNotification;

ConnectedDeviceTask::ConnectedDeviceTask(TabrixNotifier* xNotifier, ReportFunction xReport,
                                         std::vector<Kalder::Utilities::USB::VidPid> xWatchList)
    : mNotifier(xNotifier), mReport(std::move(xReport)), mWatchList(std::move(xWatchList))
{
    setAutoDelete(true);
}

void ConnectedDeviceTask::run()
{
    for (const auto& pair : mWatchList) {
        const auto paths = USBNotification::findDevicePaths(pair.vendorId, pair.productId);
        if (!paths.empty()) {
            if (mReport)
                mReport(paths.front(), mNotifier);
            return;
        }
    }
}
