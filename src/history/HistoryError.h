// A history that cannot be opened, read or written: the reason in English, naming the file or
// server. Thrown by the stores; the update never sees it (HistoryLog keeps it for the end).
#pragma once

#include <stdexcept>
#include <string>

namespace Kalder::Tabrix::History {

class HistoryError : public std::runtime_error {
public:
    explicit HistoryError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace Kalder::Tabrix::History
