// The socket calls under SocketTableLink, one implementation per platform: POSIX sockets
// (SocketCalls_Posix.cpp) and Winsock (SocketCalls_Windows.cpp, loopback TCP as a client only).
// The link's logic (endpoints, the greeting, sending and collecting) is written once over these.
#pragma once

#include "utilities/Clock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Kalder::DeviceDriver::Tabrix::Sim::SocketCalls {

#ifdef _WIN32
using Socket = std::uintptr_t;           ///< a Winsock SOCKET
constexpr Socket kNoSocket = ~Socket{0}; ///< INVALID_SOCKET
constexpr bool kUnixSockets = false;
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
constexpr bool kUnixSockets = true;
#endif

/// A socket address in the platform's own form (a sockaddr_storage and its length).
struct Address {
    alignas(8) std::array<unsigned char, 128> storage{};
    int length = 0;
    int family = 0;
    bool local = false; ///< a Unix socket's address: no TCP options apply
};

/// The address of the Unix socket at path; throws std::runtime_error naming endpoint when the
/// path does not fit or the platform has no Unix sockets.
Address unixAddress(const std::string& path, const std::string& endpoint);
/// The address of a loopback host (an IPv4 or IPv6 address's text) and port; none when host is
/// not an address or not a loopback one.
std::optional<Address> loopbackAddress(const std::string& host, std::uint16_t port);
/// Thrown when an endpoint's text is of no form the platform takes.
[[noreturn]] void badEndpointForm(const std::string& endpoint);

/// A socket connected to address, its writes not delayed for coalescing (TCP), its reads ready
/// for receiveWaiting. Throws std::runtime_error with the system's reason ("cannot connect to
/// endpoint: ...").
Socket connectTo(const Address& address, const std::string& endpoint);
/// A socket listening on address for one connection at a time; throws std::runtime_error.
Socket listenOn(const Address& address, const std::string& endpoint);
void closeSocket(Socket socket);

enum class Readiness { Ready, TimedOut, Failed };
/// Waits for bytes or the far end's close, for at least `wait` (rounded up to the call's own
/// resolution); Failed when the wait itself failed or a signal ended it.
Readiness waitReadable(Socket socket, Kalder::Utilities::Clock::Duration wait);
/// Bytes waiting on the socket, without waiting: how many were read (0 when none are waiting), or
/// none when the connection has ended.
std::optional<std::size_t> receiveWaiting(Socket socket, char* buffer, std::size_t size);
/// Sends what the socket takes of the bytes: how many (0 when it should be asked again), or none
/// when the connection has ended.
std::optional<std::size_t> sendSome(Socket socket, const char* bytes, std::size_t size);

} // namespace Kalder::DeviceDriver::Tabrix::Sim::SocketCalls
