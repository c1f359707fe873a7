// The socket link's calls over POSIX sockets: Unix sockets and loopback TCP, both ways.
#include "sim/bridge/SocketCalls.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Kalder::DeviceDriver::Tabrix::Sim::SocketCalls {

namespace {

// The storage must hold any sockaddr type cast into it below, at an alignment those types accept.
static_assert(sizeof(sockaddr_storage) <= sizeof(Address::storage) && alignof(sockaddr_storage) <= 8);

[[noreturn]] void systemError(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

const sockaddr* socketAddress(const Address& address)
{
    return reinterpret_cast<const sockaddr*>(address.storage.data());
}

} // namespace

Address unixAddress(const std::string& path, const std::string& endpoint)
{
    Address address;
    auto* un = reinterpret_cast<sockaddr_un*>(address.storage.data());
    // sun_path also needs room for the terminating zero copied below, hence >=. An empty path
    // names no socket.
    if (path.empty() || path.size() >= sizeof un->sun_path)
        throw std::runtime_error("bad Unix socket path in '" + endpoint + "'");
    un->sun_family = AF_UNIX;
    std::memcpy(un->sun_path, path.c_str(), path.size() + 1);
    address.length = sizeof(sockaddr_un);
    address.family = AF_UNIX;
    address.local = true;
    return address;
}

void badEndpointForm(const std::string& endpoint)
{
    throw std::runtime_error("endpoint must be unix:PATH or tcp:[HOST:]PORT, not '" + endpoint + "'");
}

Socket connectTo(const Address& address, const std::string& endpoint)
{
    const int fd = ::socket(address.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        systemError("socket");
    if (::connect(fd, socketAddress(address), static_cast<socklen_t>(address.length)) != 0) {
        // close may change errno, so errno is saved and restored to keep connect's reason in the
        // message.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        systemError("cannot connect to " + endpoint);
    }
    // Nagle's write delay is turned off only for TCP; a Unix socket has no such option.
    if (!address.local) {
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return fd;
}

Socket listenOn(const Address& address, const std::string& endpoint)
{
    const int fd = ::socket(address.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        systemError("socket");
    if (address.local) {
        ::unlink(reinterpret_cast<const sockaddr_un*>(address.storage.data())->sun_path);
    } else {
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (::bind(fd, socketAddress(address), static_cast<socklen_t>(address.length)) != 0 || ::listen(fd, 1) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        systemError("cannot listen on " + endpoint);
    }
    return fd;
}

void closeSocket(Socket socket)
{
    ::close(socket);
}

Readiness waitReadable(Socket socket, Kalder::Utilities::Clock::Duration wait)
{
    // poll takes whole milliseconds, so the wait is rounded up: 1.2 ms becomes 2 ms. Longer waits
    // are clamped to INT32_MAX.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    pollfd fd{socket, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(std::min<long long>(milliseconds, INT32_MAX)));
    return ready > 0 ? Readiness::Ready : ready == 0 ? Readiness::TimedOut : Readiness::Failed;
}

std::optional<std::size_t> receiveWaiting(Socket socket, char* buffer, std::size_t size)
{
    // MSG_DONTWAIT makes this one read non-blocking without changing the socket's mode.
    const ssize_t n = ::recv(socket, buffer, size, MSG_DONTWAIT);
    if (n > 0)
        return static_cast<std::size_t>(n);
    // A zero from recv is the far end's orderly close. Any error other than no data or an
    // interrupt also ends the connection.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        return std::nullopt;
    return 0;
}

std::optional<std::size_t> sendSome(Socket socket, const char* bytes, std::size_t size)
{
    // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising SIGPIPE.
    const ssize_t n = ::send(socket, bytes, size, MSG_NOSIGNAL);
    if (n > 0)
        return static_cast<std::size_t>(n);
    // An interrupted send returns 0 so the caller asks again. Zero bytes sent, or any other
    // failure, counts as the end.
    if (n < 0 && errno == EINTR)
        return 0;
    return std::nullopt;
}

} // namespace Kalder::DeviceDriver::Tabrix::Sim::SocketCalls
