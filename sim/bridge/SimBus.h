// The virtual USB bus: simulated tables are plugged and unplugged at run time under paths
// "sim#vid_XXXX&pid_YYYY#<name>", listed, and announced to subscribers. It serves the "sim"
// scheme of USBDeviceFactory with SimBridge devices. One per process; thread-safe.
#pragma once

#include "sim/table/SimTable.h"
#include "sim/table/TableSettings.h"
#include "usb/DevicePath.h"
#include "usb/USBDevice.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::Sim {

/// One vendor request as the bridge received it.
struct VendorRequest {
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;
    bool deviceToHost;
    bool operator==(const VendorRequest&) const = default;
};

/// A plugged table as the bus and its bridges see it.
struct BusEntry {
    std::string name;
    std::string path;
    std::string serialNumber;
    std::shared_ptr<SimTable> table; ///< a table in this process, or
    std::string endpoint;            ///< where tabrix-sim serves it
    bool knowsEventCharacter = true; ///< the bridge's optional requests (TableSettings)
    bool knowsLatencyTimer = true;
    std::atomic<bool> removed{false};
    std::atomic<bool> inUse{false};
    std::mutex linkMutex; ///< held while a connection to the server is made
    std::mutex logMutex;
    std::vector<VendorRequest> requests;
};

/// One table named in TABRIX_SIM, read but not plugged.
struct EnvironmentTable {
    std::string name;
    std::string endpoint;   ///< unix:PATH or tcp:PORT for a table served by tabrix-sim; empty: local
    TableSettings settings; ///< a remote table's USB identity only
    std::vector<Fault> faults;
    /// Seconds after the start at which the table is plugged, pulled out, plugged again and so on;
    /// empty: plugged at once and for good.
    std::vector<double> schedule;
};

class SimBus {
public:
    static constexpr const char* kScheme = USB::DevicePath::kSimulatorScheme;
    using Listener = std::function<void(const std::string& path, bool arrived)>;

    /// The bus, registering the "sim" scheme with USBDeviceFactory on first use.
    static SimBus& instance();

    static std::string pathOf(const std::string& name, std::uint16_t vendorId, std::uint16_t productId);

    /// Plugs a table made from the settings; returns its path. Throws std::invalid_argument for a
    /// name that is empty, holds '#' or is already plugged.
    std::string plug(const std::string& name, const TableSettings& settings);
    /// Plugs a table served by tabrix-sim at endpoint (unix:PATH or tcp:[127.0.0.1:]PORT); the
    /// settings give only its USB identity. The bus then watches the server, as a cable would
    /// connect the table: the table is present exactly while the endpoint is served, from the start
    /// on (a server not running yet plugs the table in when it starts; one that ends, or whose link
    /// dies, pulls it out), always under the path returned.
    /// The server is looked at every kRemoteWatchInterval while no bridge has the table open.
    std::string plugRemote(const std::string& name, const std::string& endpoint, const TableSettings& identity = {});
    /// Plugs a table that was made before (and may have been plugged before, its flash as it was left).
    std::string plugTable(const std::string& name, std::shared_ptr<SimTable> table, const TableSettings& identity);
    /// Pulls a table out: its open bridges fail from then on; a remote table is no longer watched.
    /// Unknown names are ignored.
    void unplug(const std::string& name);

    static constexpr std::chrono::milliseconds kRemoteWatchInterval{300};
    /// The latest time a schedule may give, in seconds from the start: ten days.
    static constexpr double kLatestScheduleTime = 864000;
    /// Reads the tables named in the environment variable TABRIX_SIM. Form: entries separated by ';',
    /// each name=TABLE[,serial=S][,firmware=M.NN|none][,speed=F][,bridge=B][,fault=F]...[,schedule=T:T:...]
    /// with TABLE local, unix:PATH or tcp:PORT (remote tables use only serial, bridge and schedule),
    /// B full, noevent (refuses the event character request) or plain (refuses the latency timer
    /// request too), F a
    /// fault as FaultText reads it (several fault= settings arm several), T seconds from the start
    /// up to kLatestScheduleTime (plug, pull out, plug again, ... in order). Throws std::invalid_argument.
    static std::vector<EnvironmentTable> readEnvironment();
    /// Plugs the tables of readEnvironment that have no schedule; returns their paths. Throws
    /// std::invalid_argument.
    std::vector<std::string> plugFromEnvironment();

    std::vector<std::string> paths() const;
    std::shared_ptr<SimTable> table(const std::string& name) const;
    std::vector<VendorRequest> vendorRequests(const std::string& name) const;

    int subscribe(Listener listener);
    void unsubscribe(int id);

    /// The device for a "sim" path; a path naming no plugged table gives a device whose open fails.
    std::shared_ptr<USB::USBDevice> createDevice(const std::string& path) const;

private:
    struct RemoteWatch;

    SimBus();
    ~SimBus();
    std::string add(std::shared_ptr<BusEntry> entry, std::uint16_t vendorId, std::uint16_t productId);
    std::shared_ptr<BusEntry> remoteEntry(const std::string& name, const std::string& endpoint,
                                          const TableSettings& identity) const;
    /// Takes the entry off the bus and announces the departure; false when it was not plugged.
    bool remove(const std::string& name);
    void watchRemote(const std::shared_ptr<RemoteWatch>& watch);
    void notify(const std::string& path, bool arrived);

    mutable std::mutex mMutex;
    std::map<std::string, std::shared_ptr<BusEntry>> mEntries; // by name
    std::map<int, Listener> mListeners;
    int mNextListener = 1;
    std::map<std::string, std::shared_ptr<RemoteWatch>> mWatches; // by name
};

} // namespace Kalder::DeviceDriver::Tabrix::Sim
