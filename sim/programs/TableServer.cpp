#include "sim/programs/TableServer.h"

#include "sim/bridge/TableLink.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace Kalder::DeviceDriver::Tabrix::Sim {

using Kalder::Utilities::Clock;

TableServer::TableServer(std::shared_ptr<SimTable> table, const std::string& endpoint)
    : mTable(std::move(table)), mListener(SocketTableLink::listenOn(endpoint))
{
}

TableServer::~TableServer()
{
    ::close(mListener);
}

void TableServer::run(const std::atomic<bool>& stop)
{
    while (!stop) {
        pollfd listener{mListener, POLLIN, 0};
        if (::poll(&listener, 1, 50) <= 0)
            continue;
        const int client = ::accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        if (::send(client, &SocketTableLink::kServed, 1, MSG_NOSIGNAL) == 1)
            serve(client, stop);
        ::close(client);
    }
}

void TableServer::serve(int client, const std::atomic<bool>& stop)
{
    char buffer[4096];
    while (!stop) {
        const TimePoint now = Clock::now();
        const std::string out = mTable->takeOutput(now);
        for (std::size_t sent = 0; sent < out.size();) {
            const ssize_t n = ::send(client, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<std::size_t>(n);
        }
        // Sleep in poll until the client sends or the table has something to do, at most 50 ms.
        int timeoutMs = 50;
        if (const auto wake = mTable->nextWake(now, 1, std::nullopt)) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*wake - Clock::now()).count();
            timeoutMs = static_cast<int>(std::clamp<long long>(wait, 0, 50));
        }
        // A table is open to one program at a time: another that connects meanwhile is told so.
        pollfd fds[2] = {{client, POLLIN, 0}, {mListener, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                return; // client gone
            mTable->hostWrite(std::string(buffer, static_cast<std::size_t>(n)), Clock::now());
        }
        // A newcomer is refused only while the client is still there and has nothing left to read:
        // a client that closed and connects again must find the table free.
        if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
            char next = 0;
            const ssize_t n = ::recv(client, &next, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n == 0)
                return; // client gone: the newcomer is served next
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                const int other = ::accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
                if (other >= 0) {
                    ::send(other, &SocketTableLink::kInUse, 1, MSG_NOSIGNAL);
                    ::close(other);
                }
            }
        }
    }
}

} // namespace Kalder::DeviceDriver::Tabrix::Sim
