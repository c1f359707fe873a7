// Remote tables on Windows: not available, as the socket link is built on POSIX sockets. A
// bridge to a remote table fails to open like a table that is not connected.
#include "sim/bridge/TableLink.h"

#include <stdexcept>

namespace Kalder::DeviceDriver::Tabrix::Sim {

namespace {

[[noreturn]] void unavailable(const std::string& endpoint)
{
    throw std::runtime_error("remote tables are not available on Windows: '" + endpoint + "'");
}

} // namespace

// The endpoint's form only: a table named in TABRIX_SIM is still listed, and fails to open.
void SocketTableLink::checkEndpoint(const std::string& endpoint)
{
    if (endpoint.rfind("unix:", 0) == 0 && endpoint.size() > 5)
        return;
    if (endpoint.rfind("tcp:", 0) == 0) {
        const std::string port = endpoint.substr(endpoint.rfind(':') + 1);
        if (!port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos)
            return;
    }
    throw std::runtime_error("endpoint must be unix:PATH or tcp:[HOST:]PORT, not '" + endpoint + "'");
}

SocketTableLink::SocketTableLink(const std::string& endpoint)
{
    unavailable(endpoint);
}

SocketTableLink::~SocketTableLink() = default;

TimePoint SocketTableLink::transmit(const std::string&, TimePoint now)
{
    return now;
}

std::string SocketTableLink::collect(TimePoint)
{
    return {};
}

std::optional<TimePoint> SocketTableLink::nextWake(TimePoint, std::size_t, std::optional<char>)
{
    return std::nullopt;
}

int SocketTableLink::listenOn(const std::string& endpoint)
{
    unavailable(endpoint);
}

} // namespace Kalder::DeviceDriver::Tabrix::Sim
