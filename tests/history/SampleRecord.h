// A record of an update attempt with every field filled, for the history's tests and their helper
// programs (no test framework here, so that a helper program can include it too).
#pragma once

#include "history/UpdateRecord.h"

#include <string>

inline Kalder::Tabrix::History::UpdateRecord sampleRecord(const std::string& serial)
{
    Kalder::Tabrix::History::UpdateRecord record;
    record.computer = "bench-3";
    record.user = "tech";
    record.program = "tabrix-fwupdate";
    record.programVersion = "1.0.70.4590";
    record.serial = serial;
    record.devicePath = "sim#vid_7ab1&pid_f1a5#" + serial;
    record.firmwareBefore = "1.05";
    record.imageVersion = "1.07";
    record.imageSize = 40000;
    record.imageSha256 = std::string(64, 'a');
    return record;
}
