// Serves one simulated table's UART byte stream, raw bytes both ways, to one client at a time
// on a Unix socket or a loopback TCP port. The heart of tabrix-sim; runs on the caller's thread.
#pragma once

#include "sim/table/SimTable.h"

#include <atomic>
#include <memory>
#include <string>

namespace Kalder::DeviceDriver::Tabrix::Sim {

class TableServer {
public:
    /// Starts listening; throws std::runtime_error when the endpoint cannot be served.
    TableServer(std::shared_ptr<SimTable> table, const std::string& endpoint);
    ~TableServer();
    TableServer(const TableServer&) = delete;
    TableServer& operator=(const TableServer&) = delete;

    /// Accepts clients one after another and serves each until it disconnects; returns when
    /// stop becomes true (checked at least every 50 ms).
    void run(const std::atomic<bool>& stop);

private:
    void serve(int client, const std::atomic<bool>& stop);

    std::shared_ptr<SimTable> mTable;
    int mListener = -1;
};

} // namespace Kalder::DeviceDriver::Tabrix::Sim
