// The loopback address a TCP endpoint names, the same on both platforms: only the headers that
// declare the address records differ.
#include "sim/bridge/SocketCalls.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

namespace Kalder::DeviceDriver::Tabrix::Sim::SocketCalls {

// Tries host first as IPv4, then as IPv6, and writes the matching sockaddr into the Address's
// storage with the port in network order. Text that is neither, or an address that is not
// loopback, gives none.
std::optional<Address> loopbackAddress(const std::string& host, std::uint16_t port)
{
    Address address;
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        if (ntohl(v4.s_addr) >> 24 != 127)
            return std::nullopt;
        auto* in = reinterpret_cast<sockaddr_in*>(address.storage.data());
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr = v4;
        // The length tells connect and bind how many storage bytes make up the address.
        address.length = sizeof(sockaddr_in);
        address.family = AF_INET;
        return address;
    }
    // For IPv6, only ::1 passes the loopback test.
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6)) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(address.storage.data());
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        in6->sin6_addr = v6;
        address.length = sizeof(sockaddr_in6);
        address.family = AF_INET6;
        return address;
    }
    return std::nullopt;
}

} // namespace Kalder::DeviceDriver::Tabrix::Sim::SocketCalls
