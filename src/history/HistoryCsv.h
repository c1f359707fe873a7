// The update history as comma-separated values for a spreadsheet: one header line, then one line
// per record (RFC 4180 quoting). Every text passes through visibleText, and a field that a
// spreadsheet would take for a formula (=, +, - or @ first) is kept text by a leading apostrophe.
// The history command's --csv and the window's export write the same.
#pragma once

#include "history/UpdateRecord.h"

#include <string>

namespace Kalder::Tabrix::History {

/// The header line, without a line break.
std::string csvHeader();
/// One record's line, without a line break.
std::string csvLine(const UpdateRecord& record);
/// One field as it stands in a line.
std::string csvField(const std::string& value);

} // namespace Kalder::Tabrix::History
