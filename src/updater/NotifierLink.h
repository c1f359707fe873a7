// The notifier as seen from other threads (the notification thread, the start-up scan): reports
// run while it is open and are skipped once the notifier has closed it. Closing waits for the
// reports in progress, so no report ever reaches a destroyed notifier.
#pragma once

#include <QReadWriteLock>

class TabrixNotifier;

class NotifierLink {
public:
    explicit NotifierLink(TabrixNotifier* notifier) : mNotifier(notifier) {}
    NotifierLink(const NotifierLink&) = delete;
    NotifierLink& operator=(const NotifierLink&) = delete;

    /// Calls report with the notifier unless the link is closed. Reports may run side by side.
    template <class F>
    void run(F&& report)
    {
        QReadLocker lock(&mLock);
        if (mNotifier != nullptr)
            report(mNotifier);
    }

    /// Waits for the reports in progress; none runs afterwards.
    void close()
    {
        QWriteLocker lock(&mLock);
        mNotifier = nullptr;
    }

private:
    QReadWriteLock mLock;
    TabrixNotifier* mNotifier;
};
