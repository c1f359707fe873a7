/*
 * A process-wide virtual bus. instance() creates it on first use, which registers its scheme with
 * USBDeviceFactory so that createDevice makes a SimBridge for each matching path. Tables are
 * BusEntries in mEntries, keyed by name: a local one holds a SimTable, a remote one an endpoint. A
 * RemoteWatch thread tracks each remote table by probing its server, adding and removing the entry
 * as the server comes and goes. add and remove tell the listeners registered through subscribe,
 * and readEnvironment and plugFromEnvironment turn TABRIX_SIM into tables.
 */
#include "sim/bridge/SimBus.h"

#include "sim/bridge/SimBridge.h"
#include "sim/bridge/SimCost.h"
#include "sim/bridge/TableLink.h"
#include "sim/table/FaultText.h"
#include "sim/table/SimTiming.h"
#include "usb/DevicePath.h"
#include "usb/USBDeviceFactory.h"
#include "utilities/VersionText.h"

#include <boost/algorithm/string.hpp>
#include <boost/lexical_cast.hpp>

#include <condition_variable>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <thread>

namespace Kalder::DeviceDriver::Tabrix::Sim {

SimBus& SimBus::instance()
{
    // A function-local static is built once, on the first call, and its construction is
    // thread-safe.
    static SimBus bus;
    return bus;
}

// The thread that watches a remote table's server.
struct SimBus::RemoteWatch {
    std::string name;
    std::string endpoint;
    TableSettings identity;
    bool pluggedAtStart = false; ///< its server answered when the table was plugged
    // Guards stop; the watch thread holds it only while it waits.
    std::mutex mutex;
    // Wakes the thread from its interval wait as soon as stop is set.
    std::condition_variable stopped;
    bool stop = false;
    std::thread thread;

    void end()
    {
        {
            // stop is set under the mutex so that the wait's predicate cannot miss it between its
            // check and its sleep.
            std::lock_guard lock(mutex);
            stop = true;
        }
        stopped.notify_all();
        // end() may be called on a watch whose thread was never started.
        if (thread.joinable())
            thread.join();
    }
};

namespace {

/// Whether tabrix-sim serves the endpoint: a connection is taken and given up at once (the server
/// serves it as a client that leaves without a word).
bool served(const std::string& endpoint)
{
    try {
        // The link is built and destroyed at once; its construction decides the answer.
        SocketTableLink link(endpoint);
        return true;
    } catch (const SocketTableLink::InUse&) {
        return true; // served, to another program
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

SimBus::SimBus()
{
    SimCost::reportAtExitIfAsked();
    USB::USBDeviceFactory::registerScheme(kScheme,
                                          [](const std::string& path) { return instance().createDevice(path); });
}

SimBus::~SimBus()
{
    // The watches are taken out under the lock and ended without it, because each watch thread
    // takes mMutex itself and joining it while holding the lock could deadlock.
    std::map<std::string, std::shared_ptr<RemoteWatch>> watches;
    {
        std::lock_guard lock(mMutex);
        watches.swap(mWatches);
    }
    for (auto& [name, watch] : watches)
        watch->end();
}

std::string SimBus::pathOf(const std::string& name, std::uint16_t vendorId, std::uint16_t productId)
{
    return USB::DevicePath::of(kScheme, vendorId, productId, name).format();
}

std::string SimBus::add(std::shared_ptr<BusEntry> entry, std::uint16_t vendorId, std::uint16_t productId)
{
    // The name is checked before the path is built and before the bus is locked.
    if (entry->name.empty() || entry->name.find('#') != std::string::npos)
        throw std::invalid_argument("a simulated table needs a name without '#'");
    entry->path = pathOf(entry->name, vendorId, productId);
    {
        std::lock_guard lock(mMutex);
        // A duplicate name throws, and the entry stays off the bus.
        if (!mEntries.emplace(entry->name, entry).second)
            throw std::invalid_argument("a table named '" + entry->name + "' is already plugged");
    }
    // notify takes mMutex itself, so it is called only after the lock is released.
    notify(entry->path, true);
    return entry->path;
}

std::string SimBus::plug(const std::string& name, const TableSettings& settings)
{
    return plugTable(name, std::make_shared<SimTable>(settings), settings);
}

std::string SimBus::plugTable(const std::string& name, std::shared_ptr<SimTable> table, const TableSettings& identity)
{
    auto entry = std::make_shared<BusEntry>();
    entry->name = name;
    entry->serialNumber = identity.serialNumber;
    entry->table = std::move(table);
    entry->knowsEventCharacter = identity.bridgeKnowsEventCharacter;
    entry->knowsLatencyTimer = identity.bridgeKnowsLatencyTimer;
    // A table that unplugs itself goes through unplug by name, which also ends any watch.
    entry->table->setUnplugHandler([this, name] { unplug(name); });
    return add(entry, identity.vendorId, identity.productId);
}

// A remote entry has no table but an endpoint, so SimBridge::open connects a SocketTableLink to
// it.
std::shared_ptr<BusEntry> SimBus::remoteEntry(const std::string& name, const std::string& endpoint,
                                              const TableSettings& identity) const
{
    auto entry = std::make_shared<BusEntry>();
    entry->name = name;
    entry->serialNumber = identity.serialNumber;
    entry->endpoint = endpoint;
    entry->knowsEventCharacter = identity.bridgeKnowsEventCharacter;
    entry->knowsLatencyTimer = identity.bridgeKnowsLatencyTimer;
    return entry;
}

std::string SimBus::plugRemote(const std::string& name, const std::string& endpoint, const TableSettings& identity)
{
    // The table is there while its server answers: one whose server is not running yet arrives when
    // the server starts, as a table does when its cable is plugged in.
    const bool servedNow = served(endpoint);
    std::string path;
    if (servedNow) {
        path = add(remoteEntry(name, endpoint, identity), identity.vendorId, identity.productId);
    } else {
        // With no server yet, nothing is added, but the name is checked as add checks it, and
        // against the watches too, since a watch for the name would add it later.
        if (name.empty() || name.find('#') != std::string::npos)
            throw std::invalid_argument("a simulated table needs a name without '#'");
        std::lock_guard lock(mMutex);
        if (mEntries.count(name) != 0 || mWatches.count(name) != 0)
            throw std::invalid_argument("a table named '" + name + "' is already plugged");
        // The caller gets the path before the table has arrived.
        path = pathOf(name, identity.vendorId, identity.productId);
    }
    auto watch = std::make_shared<RemoteWatch>();
    watch->name = name;
    watch->endpoint = endpoint;
    watch->identity = identity;
    watch->pluggedAtStart = servedNow;
    {
        std::lock_guard lock(mMutex);
        mWatches[name] = watch;
        // The thread shares ownership of the watch, so the watch outlives its removal from
        // mWatches.
        watch->thread = std::thread([this, watch] { watchRemote(watch); });
    }
    return path;
}

void SimBus::watchRemote(const std::shared_ptr<RemoteWatch>& watch)
{
    // Each round the thread wakes after kRemoteWatchInterval, unless end() has set stop.
    bool plugged = watch->pluggedAtStart;
    std::unique_lock lock(watch->mutex);
    // The watch stands for the cable: what it costs is the simulator's, its waits included.
    std::optional<SimCost::Measure> cost(std::in_place);
    while (!watch->stopped.wait_for(lock, kRemoteWatchInterval, [&] { return watch->stop; })) {
        // Ending the measure charges the wait just finished, and a new one starts.
        cost.reset();
        cost.emplace();
        // The watch lock is released while probing and touching the bus, so end() is not held up
        // by a probe and mMutex is never taken under the watch lock.
        lock.unlock();
        if (plugged) {
            std::shared_ptr<BusEntry> entry;
            {
                std::lock_guard busLock(mMutex);
                const auto it = mEntries.find(watch->name);
                if (it != mEntries.end())
                    entry = it->second;
            }
            // A table in use is left alone: its bridge finds out by itself when the link dies. The
            // probe and a bridge's connection never meet, or the server would turn the bridge away.
            bool gone = false;
            if (entry) {
                std::lock_guard linkLock(entry->linkMutex);
                // A table in use is never probed, and the probe runs under linkMutex so that it
                // cannot meet a bridge's connection.
                gone = !entry->inUse && !served(watch->endpoint);
            }
            if (gone)
                plugged = !remove(watch->name);
        } else if (served(watch->endpoint)) {
            try {
                // add throws invalid_argument when the name is already on the bus.
                add(remoteEntry(watch->name, watch->endpoint, watch->identity), watch->identity.vendorId,
                    watch->identity.productId);
                plugged = true;
            } catch (const std::invalid_argument&) {
                // The name has been taken meanwhile; keep looking.
            }
        }
        // wait_for needs the lock held.
        lock.lock();
    }
}

bool SimBus::remove(const std::string& name)
{
    std::shared_ptr<BusEntry> entry;
    {
        std::lock_guard lock(mMutex);
        const auto it = mEntries.find(name);
        if (it == mEntries.end())
            return false;
        entry = it->second;
        mEntries.erase(it);
    }
    // Bridges share the entry, so an open one fails its next transfer in requirePresent.
    entry->removed = true;
    notify(entry->path, false);
    return true;
}

void SimBus::unplug(const std::string& name)
{
    std::shared_ptr<RemoteWatch> watch;
    {
        std::lock_guard lock(mMutex);
        if (const auto it = mWatches.find(name); it != mWatches.end()) {
            watch = it->second;
            mWatches.erase(it);
        }
    }
    // The watch is ended before the removal, so that it cannot add the table again afterwards.
    if (watch)
        watch->end();
    remove(name);
}

std::vector<EnvironmentTable> SimBus::readEnvironment()
{
    // Example: "bench=local,serial=S1,bridge=noevent" gives one local table named bench with
    // serial S1, whose bridge knows the latency timer but not the event character. Entries are
    // separated by ';', and a recipe's first field is "local" or an endpoint starting with unix:
    // or tcp:.
    const char* text = std::getenv("TABRIX_SIM");
    std::vector<EnvironmentTable> tables;
    if (!text)
        return tables;
    std::vector<std::string> entries;
    // Neighbouring ';' are merged, and the empty items left at either end are skipped below.
    boost::split(entries, std::string(text), boost::is_any_of(";"), boost::token_compress_on);
    for (const std::string& item : entries) {
        if (item.empty())
            continue;
        // The first '=' splits the name from the recipe, so the recipe may contain '=' as well.
        const auto equals = item.find('=');
        if (equals == std::string::npos)
            throw std::invalid_argument("TABRIX_SIM entry '" + item + "' is not name=table");
        EnvironmentTable table;
        table.name = item.substr(0, equals);
        const std::string recipe = item.substr(equals + 1);
        std::vector<std::string> fields;
        // split always yields at least one field, so fields[0] exists; an empty recipe fails the
        // check below.
        boost::split(fields, recipe, boost::is_any_of(","));
        const bool remote = fields[0].rfind("unix:", 0) == 0 || fields[0].rfind("tcp:", 0) == 0;
        if (!remote && fields[0] != "local")
            throw std::invalid_argument("TABRIX_SIM table '" + recipe + "' is not unix:, tcp: or local");
        if (remote)
            table.endpoint = fields[0];
        TableSettings& settings = table.settings;
        for (std::size_t i = 1; i < fields.size(); ++i) {
            const auto eq = fields[i].find('=');
            const std::string key = fields[i].substr(0, eq);
            // A field without '=' has an empty value and counts as a whole key.
            const std::string value = eq == std::string::npos ? std::string() : fields[i].substr(eq + 1);
            try {
                if (key == "serial") {
                    settings.serialNumber = value;
                } else if (key == "firmware") {
                    const auto version = Kalder::Utilities::VersionText::parse(value);
                    // "none" passes even though it is not a version, and a value that does not
                    // parse gives version 0.
                    if (value != "none" && !version)
                        throw std::invalid_argument("not a version");
                    settings.firmwareVersion = version.value_or(0);
                } else if (key == "speed") {
                    const auto speed = SimTiming::parseSpeed(value);
                    if (!speed)
                        throw std::invalid_argument("speed takes a number from 0 to 1");
                    settings.speed = *speed;
                } else if (key == "bridge") {
                    // What the bridge knows of the optional set-up: all, all but the event
                    // character (a clone), or neither (its defaults only).
                    if (value != "full" && value != "noevent" && value != "plain")
                        throw std::invalid_argument("bridge takes full, noevent or plain");
                    // full: both; noevent: latency timer only; plain: neither.
                    settings.bridgeKnowsEventCharacter = value == "full";
                    settings.bridgeKnowsLatencyTimer = value != "plain";
                } else if (key == "fault" && !remote) {
                    table.faults.push_back(parseFault(value));
                } else if (key == "schedule") {
                    std::vector<std::string> times;
                    boost::split(times, value, boost::is_any_of(":"));
                    for (const std::string& time : times) {
                        // A time that is not a number makes lexical_cast throw, and the catch
                        // below reports it.
                        const double seconds = boost::lexical_cast<double>(time);
                        // A time beyond any session (or not finite) would overflow the clock's count.
                        if (!(seconds >= 0 && seconds <= SimBus::kLatestScheduleTime)
                            || (!table.schedule.empty() && seconds < table.schedule.back()))
                            throw std::invalid_argument("times out of order or out of range");
                        table.schedule.push_back(seconds);
                    }
                } else {
                    throw std::invalid_argument("unknown setting");
                }
            } catch (const std::exception&) {
                // Every failure inside a field, whatever its kind, is reported with the whole
                // field.
                throw std::invalid_argument("TABRIX_SIM setting '" + fields[i] + "' not understood");
            }
        }
        if (remote)
            SocketTableLink::checkEndpoint(table.endpoint);
        tables.push_back(std::move(table));
    }
    return tables;
}

std::vector<std::string> SimBus::plugFromEnvironment()
{
    std::vector<std::string> paths;
    for (const EnvironmentTable& table : readEnvironment()) {
        // A table with a schedule is not plugged here.
        if (!table.schedule.empty())
            continue;
        if (!table.endpoint.empty()) {
            paths.push_back(plugRemote(table.name, table.endpoint, table.settings));
            continue;
        }
        auto simTable = std::make_shared<SimTable>(table.settings);
        // Faults are added before the table is plugged, so they are there from the first
        // connection on.
        for (const Fault& fault : table.faults)
            simTable->addFault(fault);
        paths.push_back(plugTable(table.name, std::move(simTable), table.settings));
    }
    return paths;
}

std::vector<std::string> SimBus::paths() const
{
    std::lock_guard lock(mMutex);
    std::vector<std::string> result;
    for (const auto& [name, entry] : mEntries)
        result.push_back(entry->path);
    return result;
}

std::shared_ptr<SimTable> SimBus::table(const std::string& name) const
{
    std::lock_guard lock(mMutex);
    const auto it = mEntries.find(name);
    // Null for a remote table or an unknown name.
    return it == mEntries.end() ? nullptr : it->second->table;
}

std::vector<VendorRequest> SimBus::vendorRequests(const std::string& name) const
{
    std::shared_ptr<BusEntry> entry;
    {
        std::lock_guard lock(mMutex);
        const auto it = mEntries.find(name);
        if (it == mEntries.end())
            return {};
        entry = it->second;
    }
    // The bridge appends under logMutex, so the log is copied under it.
    std::lock_guard lock(entry->logMutex);
    return entry->requests;
}

int SimBus::subscribe(Listener listener)
{
    std::lock_guard lock(mMutex);
    mListeners.emplace(mNextListener, std::move(listener));
    // Ids only grow and are never reused.
    return mNextListener++;
}

void SimBus::unsubscribe(int id)
{
    std::lock_guard lock(mMutex);
    mListeners.erase(id);
}

void SimBus::notify(const std::string& path, bool arrived)
{
    std::map<int, Listener> listeners;
    {
        std::lock_guard lock(mMutex);
        // Listeners run on a copy, without the lock, so they may subscribe, unsubscribe or plug;
        // one removed meanwhile can still be called once.
        listeners = mListeners;
    }
    for (const auto& [id, listener] : listeners)
        listener(path, arrived);
}

std::shared_ptr<USB::USBDevice> SimBus::createDevice(const std::string& path) const
{
    std::shared_ptr<BusEntry> entry;
    {
        std::lock_guard lock(mMutex);
        // With no match the entry stays null, and the bridge's open reports the device as not
        // connected.
        for (const auto& [name, candidate] : mEntries)
            if (USB::DevicePath::sameTable(candidate->path, path))
                entry = candidate;
    }
    // Each call makes a new bridge, and bridges for the same table share its entry.
    return std::make_shared<SimBridge>(path, entry);
}

} // namespace Kalder::DeviceDriver::Tabrix::Sim
