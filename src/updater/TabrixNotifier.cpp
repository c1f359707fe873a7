#include "updater/TabrixNotifier.h"

#include "notification/USBNotification.h"
#include "notification/VidPid.h"
#include "updater/ConnectedDeviceTask.h"
#include "updater/NotifierLink.h"
#include "usb/TableUsbIds.h"

#include <QThreadPool>

using Kalder::Utilities::USB::DeviceArrived;
using Kalder::Utilities::USB::DeviceRemoved;
using Kalder::Utilities::USB::USBNotification;
using Kalder::Utilities::USB::VidPid;

TabrixNotifier::TabrixNotifier(QObject* parent) : QObject(parent), mLink(std::make_shared<NotifierLink>(this))
{
    Register();
}

TabrixNotifier::~TabrixNotifier()
{
    if (mNotification)
        mNotification->stop();
    // A callback that overran the stop, or the start-up scan, may still be reporting: wait for it.
    mLink->close();
    mNotification.reset();
}

VidPid TabrixNotifier::TableIds()
{
    return {Kalder::DeviceDriver::Tabrix::USB::kTableVendorId, Kalder::DeviceDriver::Tabrix::USB::kTableProductId};
}

void TabrixNotifier::Register()
{
    if (!mNotification)
        mNotification = USBNotification::create();
    const std::vector<VidPid> watched{TableIds()};
    // Bound to the link rather than to this object: the service's thread may outlive a stop.
    auto callback = [link = mLink](int vendorId, int productId, int event, const std::string& path) {
        link->run([&](TabrixNotifier* notifier) { notifier->OnDeviceEvent(vendorId, productId, event, path); });
    };
    mNotification->start(watched, callback);
}

void TabrixNotifier::ScanConnectedDevices(const QString& xSkippedPath)
{
    if (!mNotification)
        return;
    auto report = [link = mLink](const std::string& path, TabrixNotifier* notifier) {
        link->run([&](TabrixNotifier*) {
            if (path.empty()) {
                if (notifier != nullptr)
                    emit notifier->NoTablePresent();
                return;
            }
            ReportArrival(path, notifier);
        });
    };
    QThreadPool::globalInstance()->start(
        new ConnectedDeviceTask(this, report, mNotification->watchList(), xSkippedPath.toLocal8Bit().toStdString()), 0);
}

void TabrixNotifier::OnDeviceEvent(int /*xVendorId*/, int /*xProductId*/, int xEvent, const std::string& xPath)
{
    if (xPath.empty())
        return;
    if (xEvent == DeviceArrived)
        emit TabrixArrival(QString::fromLocal8Bit(xPath));
    else if (xEvent == DeviceRemoved)
        emit TabrixDeparture(QString::fromLocal8Bit(xPath));
}

void TabrixNotifier::ReportArrival(const std::string& xPath, TabrixNotifier* xNotifier)
{
    try {
        if (xNotifier != nullptr)
            emit xNotifier->TabrixArrival(QString::fromLocal8Bit(xPath));
    } catch (...) {
        // A failing report of the scan is dropped; the table shows up at its next arrival.
    }
}
