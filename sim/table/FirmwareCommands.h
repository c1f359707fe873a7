// The table's application firmware as the line protocol sees it: status, versions, metrics,
// flags, motors, reset, and from version 1.07 on the c and y commands. Older firmware refuses
// the extended commands with NAK, as it does any command it does not know.
// One per application run (a restart makes a new one); owned by SimTable.
#pragma once

#include "sim/table/CommandOutcome.h"
#include "sim/table/TableSettings.h"

#include <cstdint>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::Sim {

class FirmwareCommands {
public:
    static constexpr std::uint16_t kExtendedFrom = 0x0107;
    static constexpr std::uint16_t kMaxBufferSize = 64;
    /// Status values of the low three bits of the first a0 byte.
    static constexpr std::uint8_t kStandby = 1;
    static constexpr std::uint8_t kMotorsOn = 2;
    static constexpr std::uint8_t kStartupFault = 4;

    FirmwareCommands(const TableSettings& settings, std::uint16_t firmwareVersion, std::uint8_t printVersion);

    CommandOutcome handle(const std::string& letters, const std::string& request);

    std::uint16_t firmwareVersion() const { return mFirmwareVersion; }
    /// A start-up fault keeps the table from reaching standby until its next restart.
    void setStartupFault(bool fault) { mStartupFault = fault; }

private:
    CommandOutcome extended(char command, char digit, const std::string& request);
    std::uint8_t flagsByte() const;
    std::string entries() const;

    const TableSettings& mSettings;
    std::uint16_t mFirmwareVersion;
    std::uint8_t mPrintVersion;
    bool mStartupFault = false;
    bool mMotorsOn = false;
    bool mFlagA = false;
    bool mFlagB = true;
    std::uint8_t mC5Value = 0;
    std::uint8_t mMeasurement = 0x3C;
    std::uint16_t mBufferSize = 16;
};

} // namespace Kalder::DeviceDriver::Tabrix::Sim
