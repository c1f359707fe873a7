// The table's program flash as NOR memory: fifteen 8 KiB sectors, erase to 0xFF, programming
// that can only clear bits, a prepare step consumed by every erase and copy, and three blocks
// that stay locked until their unlock ID is given. Owned by one SimTable; not thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::Sim {

/// The bootloader's status codes, sent as the answer's error digit.
enum class BootStatus : unsigned {
    Ok = 0,
    UnknownCommand = 1,
    CommandLength = 2,
    Interval = 3,
    AddressAlignment = 4,
    DestinationOrSize = 5,
    FlashBusy = 6,
    SectorLocked = 7,
    NotPrepared = 8,
    AddressBoundary = 9,
    WrongUnlockId = 10,
    Unlockable = 11,
    ServiceModeOnly = 12,
};

class FlashModel {
public:
    static constexpr std::uint32_t kSectorSize = 0x2000;
    static constexpr unsigned kSectors = 15;
    static constexpr std::uint32_t kSize = kSectorSize * kSectors;
    static constexpr unsigned kBlocks = 3;
    /// Unlock IDs of blocks 0, 1 and 2.
    static constexpr std::array<const char*, kBlocks> kUnlockIds = {"583920", "604817", "275346"};

    /// Erased flash, all blocks locked.
    FlashModel();

    /// The block of a sector: 0 for sectors 4 to 14, 1 for 2 and 3, 2 for 1; -1 for sector 0.
    static int blockOf(unsigned sector);

    /// Locks every block and forgets all prepares, as a restart does.
    void lockAll();
    BootStatus unlock(const std::string& id);
    bool isUnlocked(unsigned block) const { return mUnlocked[block]; }

    /// Configuration sectors (block 1) may be changed only when serviceMode is true.
    BootStatus prepare(unsigned first, unsigned last, bool serviceMode);
    /// fraction below 1 erases only the first part of each sector (power lost during the erase).
    BootStatus erase(unsigned first, unsigned last, bool serviceMode, double fraction = 1.0);
    /// Blank when every byte is 0xFF; firstDirty is then 0, else the address of the first other byte.
    BootStatus blankCheck(unsigned first, unsigned last, bool& blank, std::uint32_t& firstDirty) const;
    /// Programs data at address (NOR: bits can only be cleared). fraction below 1 programs only the
    /// first part of the bytes (power lost during the copy).
    BootStatus copy(std::uint32_t address, std::span<const std::uint8_t> data, bool serviceMode, double fraction = 1.0);
    /// Sum of the bytes from first to last address inclusive.
    BootStatus checksum(std::uint32_t first, std::uint32_t last, std::uint32_t& sum) const;

    std::span<const std::uint8_t> bytes() const { return mBytes; }
    /// Direct access for the table's settings and for saved flash files; ignores locks.
    void load(std::uint32_t address, std::span<const std::uint8_t> data);

private:
    BootStatus checkWritable(unsigned first, unsigned last, bool serviceMode) const;

    std::vector<std::uint8_t> mBytes;
    std::array<bool, kBlocks> mUnlocked{};
    std::array<bool, kSectors> mPrepared{};
};

} // namespace Kalder::DeviceDriver::Tabrix::Sim
