// Remote tables on Windows: loopback TCP through Winsock, so that the Windows programs reach a
// table served by tabrix-sim (on this machine, or on the Linux host of a Wine session). Unix
// sockets and the listening side are not available here.
#include "sim/bridge/TableLink.h"
#include "sim/bridge/TcpEndpoint.h"
#include "utilities/Clock.h"
#include "utilities/SystemErrorText.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace Kalder::DeviceDriver::Tabrix::Sim {

namespace {

[[noreturn]] void socketError(const std::string& what)
{
    const int error = WSAGetLastError();
    throw std::runtime_error(what + ": " + Kalder::Utilities::systemErrorText(static_cast<unsigned long>(error))
                             + " (Winsock error " + std::to_string(error) + ")");
}

// Winsock is started once for the process and left running until it ends.
void startWinsock()
{
    static std::once_flag once;
    static int failure = 0;
    std::call_once(once, [] {
        WSADATA data;
        failure = WSAStartup(MAKEWORD(2, 2), &data);
    });
    if (failure != 0)
        throw std::runtime_error("Winsock cannot be started: error " + std::to_string(failure));
}

/// How long a server may take to greet a new connection.
constexpr long kGreetingTimeoutMs = 5000;

struct Address {
    sockaddr_storage storage{};
    int length = 0;
    int family = AF_INET;
};

Address parseEndpoint(const std::string& endpoint)
{
    if (endpoint.rfind("tcp:", 0) != 0) {
        if (endpoint.rfind("unix:", 0) == 0)
            throw std::runtime_error("Unix sockets are not available on Windows: '" + endpoint + "'");
        throw std::runtime_error("endpoint must be tcp:[HOST:]PORT on Windows, not '" + endpoint + "'");
    }
    const TcpEndpoint tcp = parseTcpEndpoint(endpoint);
    const std::string& host = tcp.host;
    Address address;
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        if (ntohl(v4.s_addr) >> 24 != 127)
            throw std::runtime_error("only loopback addresses are served: '" + endpoint + "'");
        auto* in = reinterpret_cast<sockaddr_in*>(&address.storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(tcp.port);
        in->sin_addr = v4;
        address.length = sizeof(sockaddr_in);
        return address;
    }
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6)) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(tcp.port);
        in6->sin6_addr = v6;
        address.length = sizeof(sockaddr_in6);
        address.family = AF_INET6;
        return address;
    }
    throw std::runtime_error("only loopback addresses are served: '" + endpoint + "'");
}

} // namespace

// The endpoint's form only: a table named in TABRIX_SIM is still listed, and fails to open.
void SocketTableLink::checkEndpoint(const std::string& endpoint)
{
    if (endpoint.rfind("unix:", 0) == 0 && endpoint.size() > 5)
        return;
    parseEndpoint(endpoint);
}

SocketTableLink::SocketTableLink(const std::string& endpoint)
{
    const Address address = parseEndpoint(endpoint);
    startWinsock();
    const SOCKET s = ::socket(address.family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        socketError("socket");
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
        const int error = WSAGetLastError();
        ::closesocket(s);
        WSASetLastError(error);
        socketError("cannot connect to " + endpoint);
    }
    BOOL on = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    // The greeting: a server answers at once, whether it serves this program or another.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval wait{kGreetingTimeoutMs / 1000, (kGreetingTimeoutMs % 1000) * 1000};
    char greeting = 0;
    const bool answered = ::select(0, &readable, nullptr, nullptr, &wait) == 1 && ::recv(s, &greeting, 1, 0) == 1;
    if (!answered || greeting != kServed) {
        ::closesocket(s);
        if (answered && greeting == kInUse)
            throw InUse("the table served at " + endpoint + " is in use by another program");
        throw std::runtime_error("no table server answers at " + endpoint);
    }
    // Reads look without waiting (collect); writes wait until the bytes are handed over.
    u_long nonBlocking = 1;
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        const int error = WSAGetLastError();
        ::closesocket(s);
        WSASetLastError(error);
        socketError("cannot make the socket non-blocking");
    }
    mSocket = s;
}

SocketTableLink::~SocketTableLink()
{
    if (mSocket != INVALID_SOCKET)
        ::closesocket(static_cast<SOCKET>(mSocket));
}

TimePoint SocketTableLink::transmit(const std::string& bytes, TimePoint now)
{
    const auto s = static_cast<SOCKET>(mSocket);
    std::size_t sent = 0;
    while (!mGone && sent < bytes.size()) {
        const int n = ::send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
            // The socket's buffer is full: wait until it takes more.
            fd_set writable;
            FD_ZERO(&writable);
            FD_SET(s, &writable);
            if (::select(0, nullptr, &writable, nullptr, nullptr) == SOCKET_ERROR)
                mGone = true;
        } else {
            mGone = true;
        }
    }
    return now;
}

std::string SocketTableLink::collect(TimePoint)
{
    std::string bytes;
    char buffer[4096];
    while (!mGone) {
        const int n = ::recv(static_cast<SOCKET>(mSocket), buffer, sizeof buffer, 0);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
            mGone = true; // the simulator went away: as if the table was pulled out
        } else {
            break;
        }
    }
    return bytes;
}

TimePoint SocketTableLink::waitUntil(TimePoint now, TimePoint until, std::size_t, std::optional<char>)
{
    using Kalder::Utilities::Clock;
    if (!mGone && until > now) {
        // Rounded up, so that a wait never ends before its time for want of resolution.
        const auto wait = std::chrono::ceil<std::chrono::microseconds>(until - now).count();
        const auto s = static_cast<SOCKET>(mSocket);
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        timeval timeout{static_cast<long>(std::min<long long>(wait / 1000000, 86400)),
                        static_cast<long>(wait % 1000000)};
        if (::select(0, &readable, nullptr, nullptr, &timeout) != 0)
            return Clock::now(); // bytes, the server's end, or an error: the bridge looks again
    }
    // The time is up with nothing new; a timer that woke early, or a virtual clock, sleeps the rest.
    const TimePoint current = Clock::now();
    if (until > current)
        Clock::sleepFor(until - current);
    return std::max(Clock::now(), until);
}

int SocketTableLink::listenOn(const std::string& endpoint)
{
    throw std::runtime_error("tables are not served from Windows: '" + endpoint + "'");
}

} // namespace Kalder::DeviceDriver::Tabrix::Sim
