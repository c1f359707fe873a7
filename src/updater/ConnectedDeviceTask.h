// The one start-up scan: run once in Qt's global thread pool, it reports the first present table
// of the watch list, so that a table connected before the program started is shown too.
// Created by TabrixNotifier::ScanConnectedDevices; the pool deletes it when run() returns.
#pragma once

#include "notification/VidPid.h"

#include <QRunnable>

#include <functional>
#include <string>
#include <vector>

class TabrixNotifier;

class ConnectedDeviceTask : public QRunnable {
public:
    using ReportFunction = std::function<void(const std::string& xPath, TabrixNotifier* xNotifier)>;

    /// A non-empty skipped path is never reported (a table that has just left may still be listed).
    ConnectedDeviceTask(TabrixNotifier* xNotifier, ReportFunction xReport,
                        std::vector<Kalder::Utilities::USB::VidPid> xWatchList, std::string xSkippedPath = {});

    /// Reports only the first path of the first pair that has any present device, or an empty path
    /// when no device of the list is present.
    void run() override;

private:
    TabrixNotifier* mNotifier;
    ReportFunction mReport;
    std::vector<Kalder::Utilities::USB::VidPid> mWatchList;
    std::string mSkippedPath;
};
