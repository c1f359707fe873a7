#include "sim/bridge/TableLink.h"
#include "sim/bridge/TcpEndpoint.h"
#include "utilities/Clock.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Kalder::DeviceDriver::Tabrix::Sim {

namespace {

/// How long a server may take to greet a new connection.
constexpr int kGreetingTimeoutMs = 5000;

struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_UNIX;
};

Address parseEndpoint(const std::string& endpoint)
{
    Address address;
    if (endpoint.rfind("unix:", 0) == 0) {
        const std::string path = endpoint.substr(5);
        auto* un = reinterpret_cast<sockaddr_un*>(&address.storage);
        if (path.empty() || path.size() >= sizeof un->sun_path)
            throw std::runtime_error("bad Unix socket path in '" + endpoint + "'");
        un->sun_family = AF_UNIX;
        std::memcpy(un->sun_path, path.c_str(), path.size() + 1);
        address.length = sizeof(sockaddr_un);
        return address;
    }
    if (endpoint.rfind("tcp:", 0) == 0) {
        const TcpEndpoint tcp = parseTcpEndpoint(endpoint);
        const std::string& host = tcp.host;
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
            address.family = AF_INET;
            return address;
        }
        if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
            if (!IN6_IS_ADDR_LOOPBACK(&v6))
                throw std::runtime_error("only loopback addresses are served: '" + endpoint + "'");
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
    throw std::runtime_error("endpoint must be unix:PATH or tcp:[HOST:]PORT, not '" + endpoint + "'");
}

[[noreturn]] void systemError(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

void SocketTableLink::checkEndpoint(const std::string& endpoint)
{
    parseEndpoint(endpoint);
}

SocketTableLink::SocketTableLink(const std::string& endpoint)
{
    const Address address = parseEndpoint(endpoint);
    mSocket = ::socket(address.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (mSocket < 0)
        systemError("socket");
    if (::connect(mSocket, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
        ::close(mSocket);
        mSocket = -1;
        systemError("cannot connect to " + endpoint);
    }
    if (address.family != AF_UNIX) {
        int on = 1;
        ::setsockopt(mSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    // The greeting: a server answers at once, whether it serves this program or another.
    pollfd fd{mSocket, POLLIN, 0};
    char greeting = 0;
    const bool answered = ::poll(&fd, 1, kGreetingTimeoutMs) > 0 && ::recv(mSocket, &greeting, 1, 0) == 1;
    if (!answered || greeting != kServed) {
        ::close(mSocket);
        mSocket = -1;
        if (answered && greeting == kInUse)
            throw InUse("the table served at " + endpoint + " is in use by another program");
        throw std::runtime_error("no table server answers at " + endpoint);
    }
}

SocketTableLink::~SocketTableLink()
{
    if (mSocket >= 0)
        ::close(mSocket);
}

TimePoint SocketTableLink::transmit(const std::string& bytes, TimePoint now)
{
    std::size_t sent = 0;
    while (!mGone && sent < bytes.size()) {
        const ssize_t n = ::send(mSocket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            mGone = true;
        } else {
            sent += static_cast<std::size_t>(n);
        }
    }
    return now;
}

std::string SocketTableLink::collect(TimePoint)
{
    std::string bytes;
    char buffer[4096];
    while (!mGone) {
        const ssize_t n = ::recv(mSocket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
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
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        pollfd fd{mSocket, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(std::min<long long>(wait, INT32_MAX)));
        if (ready != 0)
            return Clock::now(); // bytes, the server's end, or a signal: the bridge looks again
    }
    // The time is up with nothing new; on a virtual clock its time moves on here.
    const TimePoint current = Clock::now();
    if (until > current)
        Clock::sleepFor(until - current);
    return std::max(Clock::now(), until);
}

int SocketTableLink::listenOn(const std::string& endpoint)
{
    const Address address = parseEndpoint(endpoint);
    const int fd = ::socket(address.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        systemError("socket");
    if (address.family == AF_UNIX) {
        ::unlink(reinterpret_cast<const sockaddr_un*>(&address.storage)->sun_path);
    } else {
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0 || ::listen(fd, 1) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        systemError("cannot listen on " + endpoint);
    }
    return fd;
}

} // namespace Kalder::DeviceDriver::Tabrix::Sim
