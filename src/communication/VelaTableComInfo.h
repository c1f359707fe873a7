// Information commands: the table's status, versions and metrics, and the entry buffer of
// firmware 1.07 or later (gated). One per open table, made by the communication manager.
#pragma once

#include "communication/VelaTableCommunication.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::Communication {

class VelaTableComInfo : public VelaTableCommunication {
public:
    static constexpr std::uint32_t kErrUnknown = 0x5002060;
    static constexpr std::uint32_t kErrBufferTooSmall = 0x5002061;
    static constexpr std::uint32_t kErrBufferTooBig = 0x5002062;
    static constexpr std::uint32_t kErrEntries = 0x5002064;
    static constexpr std::uint32_t kErrNotSupported = 0x5002065;
    /// getStatus() value of a table in standby.
    static constexpr unsigned kStatusStandby = 1;

    /// Seven values in the order the table sends them; their meaning is the table's.
    struct TableMetrics {
        std::uint32_t metric1 = 0;
        std::uint32_t metric2 = 0;
        std::uint32_t metric3 = 0;
        std::uint32_t metric4 = 0;
        std::uint32_t metric5 = 0;
        std::uint32_t metric6 = 0;
        std::uint32_t metric7 = 0;
    };

    using VelaTableCommunication::VelaTableCommunication;

    /// Whether a frame sent to the table is one of the a queries (status, versions, metrics):
    /// these read and change nothing on the table.
    static bool isQueryFrame(std::string_view frame);

    /// a0: the three status bytes.
    std::vector<std::uint8_t> getStatusBytes();
    /// a0: the low three bits of the first status byte (1 is standby).
    unsigned getStatus();
    /// a1: version numbers, high byte major, low byte minor.
    void getVersions(unsigned int& bootloader, unsigned int& firmware, unsigned int& print);
    /// a2.
    TableMetrics getTableMetrics();
    /// y1 (extended): the valid entries of both arrays and the header's third value.
    void readEntries(unsigned short count, std::vector<short>& first, std::vector<short>& second,
                     unsigned short& third);
    /// y2 (extended).
    void setBufferSize(unsigned short size);
    /// y3 (extended).
    unsigned short getBufferSize();
    /// y4 (extended).
    unsigned short getWordY4();
    /// y5 (extended).
    unsigned short getWordY5();

private:
    std::string query(char code1, char code2, std::uint32_t expectedLength);
    unsigned short queryWord(char code2);
};

} // namespace Kalder::DeviceDriver::Tabrix::Communication
