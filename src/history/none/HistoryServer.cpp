// A build without PostgreSQL sends no records to a department's server.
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

HistoryServer::HistoryServer(const std::string&)
{
    throw HistoryError("This build of the updater cannot send its history to a server (it was built without "
                       "PostgreSQL).");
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
