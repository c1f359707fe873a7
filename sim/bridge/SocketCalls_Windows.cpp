// The socket link's calls on Windows: loopback TCP through Winsock, so that the Windows programs
// reach a table served by tabrix-sim (on this machine, or on the Linux host of a Wine session).
// Unix sockets and the listening side are not available here.
#include "sim/bridge/SocketCalls.h"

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
#include <climits>
#include <mutex>
#include <stdexcept>
#include <type_traits>

namespace Kalder::DeviceDriver::Tabrix::Sim::SocketCalls {

namespace {

static_assert(sizeof(sockaddr_storage) <= sizeof(Address::storage) && alignof(sockaddr_storage) <= 8);
static_assert(std::is_same_v<Socket, SOCKET> && kNoSocket == INVALID_SOCKET);

[[noreturn]] void socketError(const std::string& what)
{
    const int error = WSAGetLastError();
    throw std::runtime_error(what + ": " + Kalder::Utilities::systemErrorText(static_cast<unsigned long>(error))
                             + " (Winsock error " + std::to_string(error) + ")");
}

// Closes the socket and throws for the failure that came before, keeping its error.
[[noreturn]] void closeAndFail(SOCKET s, const std::string& what)
{
    const int error = WSAGetLastError();
    ::closesocket(s);
    WSASetLastError(error);
    socketError(what);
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

} // namespace

Address unixAddress(const std::string&, const std::string& endpoint)
{
    throw std::runtime_error("Unix sockets are not available on Windows: '" + endpoint + "'");
}

void badEndpointForm(const std::string& endpoint)
{
    throw std::runtime_error("endpoint must be tcp:[HOST:]PORT on Windows, not '" + endpoint + "'");
}

Socket connectTo(const Address& address, const std::string& endpoint)
{
    startWinsock();
    const SOCKET s = ::socket(address.family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        socketError("socket");
    if (::connect(s, reinterpret_cast<const sockaddr*>(address.storage.data()), address.length) != 0)
        closeAndFail(s, "cannot connect to " + endpoint);
    BOOL on = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    // Reads look without waiting (receiveWaiting); writes wait until the bytes are handed over (sendSome).
    u_long nonBlocking = 1;
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0)
        closeAndFail(s, "cannot make the socket non-blocking");
    return s;
}

Socket listenOn(const Address&, const std::string& endpoint)
{
    throw std::runtime_error("tables are not served from Windows: '" + endpoint + "'");
}

void closeSocket(Socket socket)
{
    ::closesocket(socket);
}

Readiness waitReadable(Socket socket, Kalder::Utilities::Clock::Duration wait)
{
    const auto microseconds = std::chrono::ceil<std::chrono::microseconds>(wait).count();
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    timeval timeout{static_cast<long>(std::min<long long>(microseconds / 1000000, 86400)),
                    static_cast<long>(microseconds % 1000000)};
    const int ready = ::select(0, &readable, nullptr, nullptr, &timeout);
    return ready == 1 ? Readiness::Ready : ready == 0 ? Readiness::TimedOut : Readiness::Failed;
}

std::optional<std::size_t> receiveWaiting(Socket socket, char* buffer, std::size_t size)
{
    const int n = ::recv(socket, buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
    if (n > 0)
        return static_cast<std::size_t>(n);
    if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK)
        return std::nullopt;
    return 0;
}

std::optional<std::size_t> sendSome(Socket socket, const char* bytes, std::size_t size)
{
    const int n = ::send(socket, bytes, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
    if (n > 0)
        return static_cast<std::size_t>(n);
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
        // The socket's buffer is full: wait until it takes more.
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(socket, &writable);
        if (::select(0, nullptr, &writable, nullptr, nullptr) != SOCKET_ERROR)
            return 0;
    }
    return std::nullopt;
}

} // namespace Kalder::DeviceDriver::Tabrix::Sim::SocketCalls
