#include "sim/bridge/SocketCalls.h"
#include "sim/bridge/TableLink.h"
#include "sim/bridge/TcpEndpoint.h"
#include "utilities/Clock.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace Kalder::DeviceDriver::Tabrix::Sim {

namespace {

/// How long a server may take to greet a new connection.
constexpr auto kGreetingTimeout = std::chrono::milliseconds(5000);

SocketCalls::Address parseEndpoint(const std::string& endpoint)
{
    if (endpoint.rfind("unix:", 0) == 0)
        return SocketCalls::unixAddress(endpoint.substr(5), endpoint);
    if (endpoint.rfind("tcp:", 0) == 0) {
        const TcpEndpoint tcp = parseTcpEndpoint(endpoint);
        if (const auto address = SocketCalls::loopbackAddress(tcp.host, tcp.port))
            return *address;
        throw std::runtime_error("only loopback addresses are served: '" + endpoint + "'");
    }
    SocketCalls::badEndpointForm(endpoint);
}

} // namespace

void SocketTableLink::checkEndpoint(const std::string& endpoint)
{
    // Without Unix sockets only the form counts: a table named in TABRIX_SIM is still listed, and
    // fails to open.
    if (!SocketCalls::kUnixSockets && endpoint.rfind("unix:", 0) == 0 && endpoint.size() > 5)
        return;
    parseEndpoint(endpoint);
}

SocketTableLink::SocketTableLink(const std::string& endpoint)
{
    const SocketCalls::Socket socket = SocketCalls::connectTo(parseEndpoint(endpoint), endpoint);
    // The greeting: a server answers at once, whether it serves this program or another.
    char greeting = 0;
    const bool answered = SocketCalls::waitReadable(socket, kGreetingTimeout) == SocketCalls::Readiness::Ready
                          && SocketCalls::receiveWaiting(socket, &greeting, 1) == std::size_t{1};
    if (!answered || greeting != kServed) {
        SocketCalls::closeSocket(socket);
        if (answered && greeting == kInUse)
            throw InUse("the table served at " + endpoint + " is in use by another program");
        throw std::runtime_error("no table server answers at " + endpoint);
    }
    mSocket = socket;
}

SocketTableLink::~SocketTableLink()
{
    if (mSocket != SocketCalls::kNoSocket)
        SocketCalls::closeSocket(mSocket);
}

TimePoint SocketTableLink::transmit(const std::string& bytes, TimePoint now)
{
    std::size_t sent = 0;
    while (!mGone && sent < bytes.size()) {
        const auto n = SocketCalls::sendSome(mSocket, bytes.data() + sent, bytes.size() - sent);
        if (n)
            sent += *n;
        else
            mGone = true;
    }
    return now;
}

std::string SocketTableLink::collect(TimePoint)
{
    std::string bytes;
    char buffer[4096];
    while (!mGone) {
        const auto n = SocketCalls::receiveWaiting(mSocket, buffer, sizeof buffer);
        if (!n)
            mGone = true; // the simulator went away: as if the table was pulled out
        else if (*n > 0)
            bytes.append(buffer, *n);
        else
            break;
    }
    return bytes;
}

TimePoint SocketTableLink::waitUntil(TimePoint now, TimePoint until, std::size_t, std::optional<char>)
{
    using Kalder::Utilities::Clock;
    if (!mGone && until > now && SocketCalls::waitReadable(mSocket, until - now) != SocketCalls::Readiness::TimedOut)
        return Clock::now(); // bytes, the server's end, a signal or an error: the bridge looks again
    // The time is up with nothing new; a timer that woke early, or a virtual clock, sleeps the rest.
    const TimePoint current = Clock::now();
    if (until > current)
        Clock::sleepFor(until - current);
    return std::max(Clock::now(), until);
}

int SocketTableLink::listenOn(const std::string& endpoint)
{
    return static_cast<int>(SocketCalls::listenOn(parseEndpoint(endpoint), endpoint));
}

} // namespace Kalder::DeviceDriver::Tabrix::Sim
