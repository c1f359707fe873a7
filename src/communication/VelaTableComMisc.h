// Miscellaneous commands: reset, boot break, the two on/off flags and the "c" commands of
// firmware 1.07 or later (gated). Registers the flag properties 44411 and 44412 in the table's store.
#pragma once

#include "communication/VelaTableCommunication.h"

#include <cstdint>

namespace Kalder::DeviceDriver::Tabrix::Communication {

class VelaTableComMisc : public VelaTableCommunication {
public:
    static constexpr std::uint32_t kErrFailed = 0x5002006;
    static constexpr std::uint32_t kErrNotSupported = 0x5002070;
    static constexpr unsigned kFlagAKey = 44411;
    static constexpr unsigned kFlagBKey = 44412;
    /// Time a reset table needs before it listens again.
    static constexpr unsigned kResetWaitMs = 1000;
    /// Result wait of c4, which the table answers slowly.
    static constexpr std::uint32_t kC4ResultTimeoutMs = 5000;

    VelaTableComMisc(const std::shared_ptr<SerialUSB>& serial, std::shared_ptr<Properties> properties);

    /// r; with wait, returns no sooner than 1000 ms after the answer.
    void resetTable(bool wait);
    /// o followed by the digit of mode; o0 holds a restarting table in its bootloader.
    void bootBreak(unsigned char mode);
    void setFlagA(bool on);
    void setFlagB(bool on);
    /// f4, bit 0.
    bool flagA();
    /// f4, bit 1 inverted.
    bool flagB();
    bool queryC2();
    void triggerC3();
    unsigned short queryC4();
    void setC5(unsigned short value);
    unsigned short queryC6();

private:
    std::string query(char code1, char code2, std::uint32_t expectedLength, const std::string& request = {});
    unsigned short queryByte(char code1, char code2);
};

} // namespace Kalder::DeviceDriver::Tabrix::Communication
