// The text of a loopback TCP endpoint, "tcp:[HOST:]PORT", split into the host and the port; each
// platform's socket link turns the host into its own address type and checks it is loopback.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace Kalder::DeviceDriver::Tabrix::Sim {

struct TcpEndpoint {
    std::string host; ///< 127.0.0.1 when not given or "localhost"; an IPv6 address without its brackets
    std::uint16_t port = 0;
};

/// Reads the part after "tcp:" of endpoint; throws std::runtime_error for a port that is not a
/// number from 1 to 65535.
inline TcpEndpoint parseTcpEndpoint(const std::string& endpoint)
{
    const std::string rest = endpoint.substr(4);
    const auto colon = rest.rfind(':');
    TcpEndpoint parsed;
    parsed.host = colon == std::string::npos ? "127.0.0.1" : rest.substr(0, colon);
    const std::string port = colon == std::string::npos ? rest : rest.substr(colon + 1);
    char* end = nullptr;
    const long number = std::strtol(port.c_str(), &end, 10);
    if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos || *end != '\0' || number <= 0
        || number > 65535)
        throw std::runtime_error("bad TCP port in '" + endpoint + "'");
    parsed.port = static_cast<std::uint16_t>(number);
    // An IPv6 address goes in brackets, as in a URL: tcp:[::1]:5760.
    if (parsed.host.size() >= 2 && parsed.host.front() == '[' && parsed.host.back() == ']')
        parsed.host = parsed.host.substr(1, parsed.host.size() - 2);
    if (parsed.host == "localhost")
        parsed.host = "127.0.0.1";
    return parsed;
}

} // namespace Kalder::DeviceDriver::Tabrix::Sim
