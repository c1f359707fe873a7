/*
 * Runs the start-up scan. It walks the watch list in order and asks USBNotification for each
 * pair's present paths. It reports the first path that differs from a non-empty skipped path, or
 * an empty path when none does.
 */
#include "updater/ConnectedDeviceTask.h"

#include "notification/USBNotification.h"

#include <utility>

using Kalder::Utilities::USB::USBNotification;

ConnectedDeviceTask::ConnectedDeviceTask(TabrixNotifier* xNotifier, ReportFunction xReport,
                                         std::vector<Kalder::Utilities::USB::VidPid> xWatchList,
                                         std::string xSkippedPath)
    : mNotifier(xNotifier), mReport(std::move(xReport)), mWatchList(std::move(xWatchList)),
      mSkippedPath(std::move(xSkippedPath))
{
    // The pool deletes the task once run() returns, so nothing may keep a pointer to it.
    setAutoDelete(true);
}

void ConnectedDeviceTask::run()
{
    for (const auto& pair : mWatchList) {
        for (const std::string& path : USBNotification::findDevicePaths(pair.vendorId, pair.productId)) {
            if (!mSkippedPath.empty() && path == mSkippedPath)
                continue;
            if (mReport)
                mReport(path, mNotifier);
            return;
        }
    }
    // None: an empty path says so.
    if (mReport)
        mReport(std::string(), mNotifier);
}
