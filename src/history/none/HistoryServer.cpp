// A build without PostgreSQL (every Windows build) sends no records to a department's server.
#include "history/HistoryServer.h"

#include "history/HistoryError.h"

namespace Kalder::Tabrix::History {

bool HistoryServer::available()
{
    return false;
}

bool HistoryServer::isServerAddress(const std::string& text)
{
    return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

// Always throws, with wording by platform, so push and query below are never reached through an
// object.
HistoryServer::HistoryServer(const std::string&)
{
#ifdef _WIN32
    throw HistoryError("A department's history server (PostgreSQL) is not available in the Windows build of the "
                       "updater; the history stays in this computer's file.");
#else
    throw HistoryError("This build of the updater cannot send its history to a server (it was built without "
                       "PostgreSQL).");
#endif
}

HistoryServer::~HistoryServer() = default;

std::size_t HistoryServer::push(HistoryFile&)
{
    return 0;
}

std::vector<UpdateRecord> HistoryServer::query(const HistoryQuery&)
{
    return {};
}

} // namespace Kalder::Tabrix::History
