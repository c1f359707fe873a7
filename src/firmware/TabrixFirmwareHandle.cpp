/*
 * Drives one firmware download through the table's communication manager. Loading a firmware also
 * resets the pending flags to its filled sectors. enterBootloader resets the table into its boot
 * loader and unlocks flash blocks according to which sectors are filled. downloadSector writes and
 * verifies one sector and clears its pending flag, which estimatedTime counts. finishDownload
 * restarts the table and requires it to report standby.
 */
#include "firmware/TabrixFirmwareHandle.h"

#include "communication/VelaTableComFlash.h"
#include "communication/VelaTableComInfo.h"
#include "communication/VelaTableComManager.h"
#include "communication/VelaTableComMisc.h"
#include "utilities/Clock.h"
#include "utilities/KalderException.h"
#include "utilities/TabrixException.h"

#include <algorithm>
#include <numeric>

namespace Kalder::DeviceDriver::Tabrix::Firmware {

namespace {
// Which sector's presence makes the download unlock which flash block.
constexpr std::uint16_t kBootSector = 1;
constexpr unsigned kBootSectorBlock = 2;
constexpr std::uint16_t kApplicationSector = 4;
constexpr unsigned kApplicationBlock = 0;
} // namespace

TabrixFirmwareHandle::TabrixFirmwareHandle(std::shared_ptr<Communication::VelaTableComManager> manager)
    : mManager(std::move(manager)), mFirmware(std::make_shared<const CheckedFirmware>())
{
}

void TabrixFirmwareHandle::loadFirmware(std::shared_ptr<const CheckedFirmware> firmware)
{
    // A null pointer becomes an empty image, so later calls find no filled sector instead of
    // dereferencing null.
    mFirmware = firmware ? std::move(firmware) : std::make_shared<const CheckedFirmware>();
    mPending = mFirmware->filledSectors();
}

void TabrixFirmwareHandle::loadFirmware(const std::string& text)
{
    loadFirmware(std::make_shared<const CheckedFirmware>(text));
}

std::uint32_t TabrixFirmwareHandle::estimatedTime() const
{
    // Each sector still flagged adds kTimePerSector; each completed downloadSector lowers the
    // estimate.
    const auto pending = static_cast<std::uint32_t>(std::count(mPending.begin(), mPending.end(), true));
    return kFixedTime + kTimePerSector * pending;
}

void TabrixFirmwareHandle::enterBootloader()
{
    const auto misc = mManager->getMisc();
    misc->resetTable(false);
    Kalder::Utilities::Clock::sleepFor(std::chrono::milliseconds(kBootBreakPauseMs));
    try {
        misc->bootBreak(0);
    } catch (const Kalder::Utilities::KalderException&) {
        // The table accepted the reset and, without the break, is starting its old firmware; while
        // it does, it hears nothing. Give it the time a reset is given, so that the next attempt
        // (a user's or a script's at once) finds it answering.
        Kalder::Utilities::Clock::sleepFor(std::chrono::milliseconds(Communication::VelaTableComMisc::kResetWaitMs));
        throw;
    }

    const auto flash = mManager->getFlash();
    // Sector 1 unlocks block 2 and sector 4 unlocks block 0; a firmware with neither sector
    // unlocks nothing.
    if (map().hasSector(kBootSector))
        flash->unlockBlock(kBootSectorBlock);
    if (map().hasSector(kApplicationSector))
        flash->unlockBlock(kApplicationBlock);
}

void TabrixFirmwareHandle::downloadSector(std::uint16_t sector)
{
    std::uint32_t start = 0;
    // A sector the firmware does not fill is neither erased nor written.
    if (!map().hasSector(sector, start))
        return;

    const auto flash = mManager->getFlash();
    flash->prepareSectors(sector, sector);
    flash->eraseSectors(sector, sector);
    std::uint32_t blankValue = 0;
    if (!flash->blankCheckSectors(sector, sector, blankValue))
        throw TabrixException(kErrBlankCheck, boost::format("Blankcheck failed in sector %1%.") % sector);

    std::vector<std::uint8_t> image(FlashMemoryMap::kSectorSize);
    map().copySector(sector, start, image);
    flash->writeFlash(image, start, kRamWriteAttempts);

    // The expected value is the byte sum of the whole 8 KiB image, 0xFF padding included. It is
    // compared with the table's checksum over start to start + 0x1FFF inclusive.
    const std::uint32_t expected = std::accumulate(image.begin(), image.end(), std::uint32_t{0});
    const std::uint32_t end = start + FlashMemoryMap::kSectorSize - 1;
    if (flash->readChecksum(start, end) != expected)
        throw TabrixException(kErrChecksum, boost::format("Checksum error in sector %1%.") % sector);

    // Cleared only after the checksum matched, so a sector whose download threw stays pending.
    mPending[sector] = false;
}

void TabrixFirmwareHandle::finishDownload()
{
    mManager->getMisc()->resetTable(true);
    if (mManager->getInfo()->getStatus() != Communication::VelaTableComInfo::kStatusStandby)
        throw TabrixException(kErrNotStandby, "Device not in standby mode");
}

} // namespace Kalder::DeviceDriver::Tabrix::Firmware
