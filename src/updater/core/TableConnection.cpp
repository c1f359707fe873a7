/*
 * Opens one table on demand: the first call to manager() or firmwareHandle() builds the manager
 * and both handles over it, mapping driver failures to UpdateError reasons; the destructor drops
 * the handles before the manager.
 */
#include "updater/core/TableConnection.h"

#include "communication/VelaTableComManager.h"
#include "firmware/TabrixFirmwareHandle.h"
#include "firmware/VelaTableFlashDataHandle.h"
#include "updater/core/UpdateMessage.h"
#include "usb/USBDevice.h"

namespace Kalder::Tabrix {

using namespace Kalder::DeviceDriver::Tabrix;

TableConnection::TableConnection(std::string devicePath) : mDevicePath(std::move(devicePath)) {}

// The explicit resets hold this order whatever order the members are declared in.
TableConnection::~TableConnection()
{
    // The firmware handle first, the manager (which closes the table) last.
    mFirmwareHandle.reset();
    mFlashData.reset();
    mManager.reset();
}

std::shared_ptr<Communication::VelaTableComManager> TableConnection::manager()
{
    openIfNeeded();
    return mManager;
}

std::shared_ptr<Firmware::TabrixFirmwareHandle> TableConnection::firmwareHandle()
{
    openIfNeeded();
    return mFirmwareHandle;
}

void TableConnection::openIfNeeded()
{
    // Both getters go through here, so either one opens the whole set; a set already built is
    // reused.
    if (!mManager && !mFirmwareHandle)
        open();
}

void TableConnection::open()
{
    // An empty path means no table; it is refused before any driver call.
    if (mDevicePath.empty())
        throw UpdateError(UpdateError::Reason::NoTable, UpdateMessage::from(MessageCatalogue::kNoTable));
    try {
        mManager = std::make_shared<Communication::VelaTableComManager>(mDevicePath);
        mFlashData = std::make_shared<VelaTableFlashDataHandle>(mManager);
        mFirmwareHandle = std::make_shared<Firmware::TabrixFirmwareHandle>(mManager);
    } catch (const Kalder::Utilities::KalderException& e) {
        // Only the driver's in-use code becomes InUse; every other KalderException from the three
        // constructors is reported as Disconnected, its detail kept.
        if (static_cast<std::uint32_t>(e.code()) == USB::USBDevice::kErrInUse)
            throw UpdateError(UpdateError::Reason::InUse, UpdateMessage::from(MessageCatalogue::kInUse));
        throw UpdateError(UpdateError::Reason::Disconnected,
                          UpdateMessage::from(MessageCatalogue::kDisconnected, {}, UpdateMessage::detailOf(e)));
    }
}

} // namespace Kalder::Tabrix
