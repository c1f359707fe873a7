// The shortest time an update can take on the table's line: every byte on the wire in both
// directions at 57600 baud (10 bits a byte), plus what the table itself needs for each command and
// to restart, both from the simulator's timing at speed 1. Made by the benchmark from the bytes
// it counted and the command frames the table received.
#pragma once

#include "sim/table/SimTiming.h"

#include <cstdint>
#include <string>
#include <vector>

struct LineBound {
    using Duration = Kalder::DeviceDriver::Tabrix::Sim::Duration;

    Duration wire{};       ///< both directions, one after the other (the protocol waits for each answer)
    Duration processing{}; ///< the table's time per command
    Duration restarts{};   ///< reset into the bootloader; reset, boot window and start of the new firmware

    Duration total() const { return wire + processing + restarts; }

    /// frames: the bodies of the command frames in the order the table received them.
    static LineBound of(std::uint64_t bytesToTable, std::uint64_t bytesFromTable,
                        const std::vector<std::string>& frames);
};
