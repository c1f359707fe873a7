// A department's history: the records of every service computer on one PostgreSQL server. A
// computer writes its own history file first and sends the server what it has not taken yet
// (push); a record sent twice (the answer to a commit lost with the network) stays one record, for
// the server keeps each attempt's uid once and only takes a later revision of it. One object per
// thread, connected for its life; builds without PostgreSQL have none (available() is false).
#pragma once

#include "history/HistoryFile.h"

#include <cstddef>
#include <string>

struct pg_conn;

namespace Kalder::Tabrix::History {

class HistoryServer {
public:
    /// Seconds a connection attempt waits unless the address says otherwise.
    static constexpr int kConnectTimeoutSeconds = 5;

    static bool available();
    /// Whether the text names a server rather than a file: "postgresql://..." or "postgres://...".
    static bool isServerAddress(const std::string& text);

    /// Connects and creates the history's tables when the database has none. Throws HistoryError
    /// (the server's reason; never the address, which may hold a password).
    explicit HistoryServer(const std::string& address);
    ~HistoryServer();
    HistoryServer(const HistoryServer&) = delete;
    HistoryServer& operator=(const HistoryServer&) = delete;

    /// Sends every record of the file the server has not taken in its present revision, in
    /// batches of one transaction each, and marks them taken. Returns how many were sent. Throws
    /// HistoryError when the server fails; the batches it committed before stay taken.
    std::size_t push(HistoryFile& file);

    /// Attempts on the server, newest first.
    std::vector<UpdateRecord> query(const HistoryQuery& query);

private:
    pg_conn* mConnection = nullptr;
};

} // namespace Kalder::Tabrix::History
