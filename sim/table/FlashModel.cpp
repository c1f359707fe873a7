/*
 * Simulates the program flash: a byte array that starts at 0xFF, one unlock flag per block and one
 * prepare flag per sector. Every erase and copy first passes checkWritable (range, lock, service
 * mode) and then needs each sector it touches to be prepared. On success it clears those prepares,
 * so each write needs its own prepare. Unlocks last until lockAll.
 */
#include "sim/table/FlashModel.h"

#include <algorithm>

namespace Kalder::DeviceDriver::Tabrix::Sim {

FlashModel::FlashModel() : mBytes(kSize, 0xFF) {}

int FlashModel::blockOf(unsigned sector)
{
    if (sector >= 4 && sector < kSectors)
        return 0;
    if (sector == 2 || sector == 3)
        return 1;
    if (sector == 1)
        return 2;
    return -1;
}

void FlashModel::lockAll()
{
    mUnlocked.fill(false);
    mPrepared.fill(false);
}

BootStatus FlashModel::unlock(const std::string& id)
{
    // Each call unlocks at most the one block whose ID matches.
    for (unsigned block = 0; block < kBlocks; ++block)
        if (id == kUnlockIds[block]) {
            mUnlocked[block] = true;
            return BootStatus::Ok;
        }
    return BootStatus::WrongUnlockId;
}

BootStatus FlashModel::checkWritable(unsigned first, unsigned last, bool serviceMode) const
{
    if (first > last || last >= kSectors)
        return BootStatus::Interval;
    for (unsigned sector = first; sector <= last; ++sector) {
        const int block = blockOf(sector);
        // Sector 0 has no block, so it always fails here and can never be written.
        if (block < 0 || !mUnlocked[block])
            return BootStatus::SectorLocked;
        if (block == 1 && !serviceMode)
            return BootStatus::ServiceModeOnly;
    }
    return BootStatus::Ok;
}

BootStatus FlashModel::prepare(unsigned first, unsigned last, bool serviceMode)
{
    const BootStatus status = checkWritable(first, last, serviceMode);
    if (status != BootStatus::Ok)
        return status;
    for (unsigned sector = first; sector <= last; ++sector)
        mPrepared[sector] = true;
    return BootStatus::Ok;
}

BootStatus FlashModel::erase(unsigned first, unsigned last, bool serviceMode, double fraction)
{
    BootStatus status = checkWritable(first, last, serviceMode);
    if (status != BootStatus::Ok)
        return status;
    // A missing prepare fails the erase before any byte changes and leaves the other sectors'
    // prepares in place.
    for (unsigned sector = first; sector <= last; ++sector)
        if (!mPrepared[sector])
            return BootStatus::NotPrepared;
    // A fraction of 0.5 erases the first 4096 bytes of each sector and leaves the rest as it was.
    const auto length = static_cast<std::uint32_t>(kSectorSize * std::clamp(fraction, 0.0, 1.0));
    for (unsigned sector = first; sector <= last; ++sector) {
        std::fill_n(mBytes.begin() + sector * kSectorSize, length, 0xFF);
        mPrepared[sector] = false;
    }
    return BootStatus::Ok;
}

BootStatus FlashModel::blankCheck(unsigned first, unsigned last, bool& blank, std::uint32_t& firstDirty) const
{
    if (first > last || last >= kSectors)
        return BootStatus::Interval;
    const auto begin = mBytes.begin() + first * kSectorSize;
    const auto end = mBytes.begin() + (last + 1) * kSectorSize;
    const auto dirty = std::find_if(begin, end, [](std::uint8_t b) { return b != 0xFF; });
    blank = dirty == end;
    firstDirty = blank ? 0 : static_cast<std::uint32_t>(dirty - mBytes.begin());
    return BootStatus::Ok;
}

BootStatus FlashModel::copy(std::uint32_t address, std::span<const std::uint8_t> data, bool serviceMode,
                            double fraction)
{
    // The size test is a subtraction, so address plus size cannot wrap. For example, 2 bytes at
    // 0x3FFF reach sectors 1 and 2, and both must then be unlocked and prepared.
    if (data.empty() || address >= kSize || data.size() > kSize - address)
        return BootStatus::AddressBoundary;
    const unsigned first = address / kSectorSize;
    const unsigned last = static_cast<unsigned>((address + data.size() - 1) / kSectorSize);
    BootStatus status = checkWritable(first, last, serviceMode);
    if (status != BootStatus::Ok)
        return status;
    for (unsigned sector = first; sector <= last; ++sector)
        if (!mPrepared[sector])
            return BootStatus::NotPrepared;
    const auto length = static_cast<std::size_t>(static_cast<double>(data.size()) * std::clamp(fraction, 0.0, 1.0));
    for (std::size_t i = 0; i < length; ++i)
        mBytes[address + i] &= data[i];
    for (unsigned sector = first; sector <= last; ++sector)
        mPrepared[sector] = false;
    return BootStatus::Ok;
}

BootStatus FlashModel::checksum(std::uint32_t first, std::uint32_t last, std::uint32_t& sum) const
{
    if (first > last)
        return BootStatus::Interval;
    if (last >= kSize)
        return BootStatus::AddressBoundary;
    // A 32-bit sum cannot overflow here: the whole erased flash sums to 31334400.
    sum = 0;
    for (std::uint32_t a = first; a <= last; ++a)
        sum += mBytes[a];
    return BootStatus::Ok;
}

void FlashModel::load(std::uint32_t address, std::span<const std::uint8_t> data)
{
    // Writes what fits before the end of flash and drops the rest of the data.
    const std::size_t count = address < kSize ? std::min<std::size_t>(data.size(), kSize - address) : 0;
    std::copy_n(data.begin(), count, mBytes.begin() + address);
}

} // namespace Kalder::DeviceDriver::Tabrix::Sim
