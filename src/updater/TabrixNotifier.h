// Announces tables that are plugged in or pulled out as Qt signals carrying the device path, from
// the plug-and-play service it holds for its whole life and from a one-time start-up scan.
// Owned by the update controller; signals come from the notification thread or a pool thread.
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <string>

class NotifierLink;

// Kept out of this header: moc cannot read the three-way comparison in VidPid.h.
namespace Kalder::Utilities::USB {
class USBNotification;
struct VidPid;
} // namespace Kalder::Utilities::USB

class TabrixNotifier : public QObject {
    Q_OBJECT

public:
    /// Registers for table plug-and-play events at once.
    explicit TabrixNotifier(QObject* parent = nullptr);
    /// Ends the registration (the notification thread within its bound) and waits for any report
    /// still running in another thread, so that none reaches a destroyed notifier.
    ~TabrixNotifier() override;
    TabrixNotifier(const TabrixNotifier&) = delete;
    TabrixNotifier& operator=(const TabrixNotifier&) = delete;

    /// Hands one ConnectedDeviceTask to the global thread pool to report a table already present,
    /// other than the one at the skipped path (a table that has just left may still be listed),
    /// or NoTablePresent when there is none.
    void ScanConnectedDevices(const QString& xSkippedPath = QString());
    /// The plug-and-play callback: event 1 emits TabrixArrival, 0 TabrixDeparture. The ids are not examined.
    void OnDeviceEvent(int xVendorId, int xProductId, int xEvent, const std::string& xPath);
    /// Emits the notifier's TabrixArrival for a path found by the scan; swallows any failure.
    static void ReportArrival(const std::string& xPath, TabrixNotifier* xNotifier);

    /// The single pair watched: the table's own vendor and product id.
    static Kalder::Utilities::USB::VidPid TableIds();

signals:
    void TabrixArrival(QString xPath);
    void TabrixDeparture(QString xPath);
    /// A ScanConnectedDevices found no table (other than the skipped one).
    void NoTablePresent();

private:
    void Register();

    std::shared_ptr<Kalder::Utilities::USB::USBNotification> mNotification;
    std::shared_ptr<NotifierLink> mLink;
};
