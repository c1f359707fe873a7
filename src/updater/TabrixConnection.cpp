#include "updater/TabrixConnection.h"

#include "communication/VelaTableComManager.h"
#include "firmware/TabrixFirmwareHandle.h"
#include "firmware/VelaTableFlashDataHandle.h"
#include "updater/MessageException.h"
#include "usb/USBDevice.h"

#include <QCoreApplication>

using namespace Kalder::DeviceDriver::Tabrix;

TabrixConnection::TabrixConnection(const QString& devicePath) : mDevicePath(devicePath)
{
}

TabrixConnection::~TabrixConnection()
{
    // The firmware handle first, the manager (which closes the table) last.
    mFirmwareHandle.reset();
    mFlashData.reset();
    mManager.reset();
}

std::shared_ptr<Communication::VelaTableComManager> TabrixConnection::manager()
{
    openIfNeeded();
    return mManager;
}

std::shared_ptr<Firmware::TabrixFirmwareHandle> TabrixConnection::firmwareHandle()
{
    openIfNeeded();
    return mFirmwareHandle;
}

void TabrixConnection::openIfNeeded()
{
    if (!mManager && !mFirmwareHandle)
        open();
}

void TabrixConnection::open()
{
    if (mDevicePath.isEmpty())
        throw MessageException(QCoreApplication::translate("QObject", "No Tabrix connected"),
                               QCoreApplication::translate("QObject", "Connect an Tabrix instrument."));
    try {
        mManager = std::make_shared<Communication::VelaTableComManager>(mDevicePath.toLocal8Bit().toStdString());
        mFlashData = std::make_shared<VelaTableFlashDataHandle>(mManager);
        mFirmwareHandle = std::make_shared<Firmware::TabrixFirmwareHandle>(mManager);
    } catch (const Kalder::Utilities::KalderException& e) {
        if (static_cast<std::uint32_t>(e.code()) == USB::USBDevice::kErrInUse)
            throw MessageException(QCoreApplication::translate("QObject", "This Tabrix is already in use"),
                                   QCoreApplication::translate("QObject", "Please quit all Vela applications first."));
        throw MessageException(
            QCoreApplication::translate("QObject", "Tabrix disconnected"),
            QCoreApplication::translate("QObject", "Please disconnect and reconnect the Tabrix and try it again."), e);
    }
}
