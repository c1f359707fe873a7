// The far end of the bridge's serial line: a table in this process (LocalTableLink) or one
// served by tabrix-sim over a socket (SocketTableLink). Used by one SimBridge at a time.
#pragma once

#include "sim/bridge/SocketCalls.h"
#include "sim/table/SimTable.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace Kalder::DeviceDriver::Tabrix::Sim {

class TableLink {
public:
    virtual ~TableLink() = default;
    /// Puts bytes on the line towards the table; returns when the last one reaches it.
    virtual TimePoint transmit(const std::string& bytes, TimePoint now) = 0;
    /// The table's bytes that have reached the bridge by now.
    virtual std::string collect(TimePoint now) = 0;
    /// Waits until `until`, or until the table's bytes may change what the bridge does: the
    /// `wanted`-th waiting byte or the next `event` byte (when given) arrives, or the table acts.
    /// Returns the time then. Blocks the calling thread; never busy-waits.
    virtual TimePoint waitUntil(TimePoint now, TimePoint until, std::size_t wanted, std::optional<char> event) = 0;
    virtual void dropUnsent(TimePoint now) = 0;
    virtual bool stalled() const = 0;
    /// The table has gone: pulled out, or its connection lost.
    virtual bool gone() const = 0;
    /// Speed factor of the bridge's own timers (latency timer, transmit buffer).
    virtual double speed() const = 0;
};

class LocalTableLink final : public TableLink {
public:
    explicit LocalTableLink(std::shared_ptr<SimTable> table) : mTable(std::move(table)) {}
    TimePoint transmit(const std::string& bytes, TimePoint now) override { return mTable->hostWrite(bytes, now); }
    std::string collect(TimePoint now) override { return mTable->takeOutput(now); }
    TimePoint waitUntil(TimePoint now, TimePoint until, std::size_t wanted, std::optional<char> event) override
    {
        // The table's timing is known: sleep once, to the first moment anything can change.
        const auto wake = mTable->nextWake(now, wanted, event);
        const TimePoint at = wake ? std::min(*wake, until) : until;
        if (at > now)
            Kalder::Utilities::Clock::sleepFor(at - now);
        return std::max(Kalder::Utilities::Clock::now(), at);
    }
    void dropUnsent(TimePoint now) override { mTable->dropPendingInput(now); }
    bool stalled() const override { return mTable->stalled(); }
    bool gone() const override { return mTable->unplugged(); }
    double speed() const override { return mTable->settings().speed; }

private:
    std::shared_ptr<SimTable> mTable;
};

/// Raw bytes both ways over a Unix socket ("unix:/path") or loopback TCP ("tcp:127.0.0.1:5760",
/// "tcp:localhost:5760", "tcp:[::1]:5760", "tcp:5760"); on Windows over loopback TCP only (Winsock),
/// and listenOn is not available there.
/// The bridge's timers run at speed 1: the remote table keeps real time.
/// A server greets each connection with one byte before the table's bytes flow: kServed, or
/// kInUse when it already serves another program (a table is open to one program at a time) and
/// closes the connection.
class SocketTableLink final : public TableLink {
public:
    static constexpr char kServed = '+';
    static constexpr char kInUse = '-';

    /// The server serves another program.
    struct InUse : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    /// Connects and reads the server's greeting; throws InUse when the server serves another
    /// program, std::runtime_error when the endpoint is malformed, nobody listens or the server
    /// does not greet.
    explicit SocketTableLink(const std::string& endpoint);
    ~SocketTableLink() override;
    SocketTableLink(const SocketTableLink&) = delete;
    SocketTableLink& operator=(const SocketTableLink&) = delete;

    TimePoint transmit(const std::string& bytes, TimePoint now) override;
    std::string collect(TimePoint now) override;
    /// Waits on the socket: the remote table's timing is unknown here, so any bytes that arrive
    /// end the wait.
    TimePoint waitUntil(TimePoint now, TimePoint until, std::size_t wanted, std::optional<char> event) override;
    void dropUnsent(TimePoint) override {}
    bool stalled() const override { return false; }
    bool gone() const override { return mGone; }
    double speed() const override { return 1.0; }

    /// Throws std::runtime_error, saying why, when the endpoint is malformed or not a loopback address.
    static void checkEndpoint(const std::string& endpoint);
    /// Opens a listening socket for tabrix-sim; same endpoint forms. Throws std::runtime_error.
    static int listenOn(const std::string& endpoint);

private:
    SocketCalls::Socket mSocket = SocketCalls::kNoSocket;
    bool mGone = false;
};

} // namespace Kalder::DeviceDriver::Tabrix::Sim
