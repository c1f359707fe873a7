/*
 * Lets a program run against simulated tables: configure reads the simulator's options and notes
 * whether TABRIX_SIM is set, plug makes the virtual bus a device source and plugs the tables into
 * the SimBus singleton, and the destructor takes them out again. plug acts on what configure
 * stored, so configure must run first. Tables from TABRIX_SIM that carry a schedule are kept in
 * State and plugged and unplugged by runSchedule on a thread of its own. The destructor stops that
 * thread through the stopping flag and the condition variable before it unplugs anything.
 */
#include "sim/programs/SimulatedStart.h"

#include "sim/bridge/SimBus.h"
#include "sim/bridge/SimBusDeviceSource.h"
#include "sim/bridge/TableLink.h"
#include "sim/table/SimTiming.h"
#include "utilities/Clock.h"
#include "utilities/CommandLineParser.h"
#include "utilities/VersionText.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

namespace Kalder::DeviceDriver::Tabrix::Sim {

using Kalder::Utilities::CommandLineParser;

const char* const SimulatedStart::kHelpText =
    "Without a table at hand, --simulate plugs in a simulated one (firmware 1.05, serial number\n"
    "12345 unless --sim-firmware and --sim-serial say otherwise; --sim-tables N plugs in N, their\n"
    "serial numbers counting up); --sim-connect reaches a table served by a tabrix-sim process.\n"
    "TABRIX_SIM may name further simulated tables, each with its own serial number, firmware,\n"
    "faults and times of coming and going (see sim/README.md).";

namespace {

// The names of --sim-tables' tables: "table" alone, or table1 to tableN.
std::string tableName(int index, int count)
{
    // With a count of 1 the single table is "table"; with 3 they are table1, table2 and table3.
    return count == 1 ? std::string("table") : "table" + std::to_string(index + 1);
}

// The serial number of the index-th table: a decimal number counts up, any other text stays.
std::string tableSerial(const std::string& first, int index)
{
    // Only all-digit serials of one to nine digits are counted, which keeps stoul and the added
    // index inside unsigned long; index 0 and any other text return the first serial unchanged.
    if (index == 0 || first.empty() || first.size() > 9 || first.find_first_not_of("0123456789") != std::string::npos)
        return first;
    const std::string counted = std::to_string(std::stoul(first) + static_cast<unsigned long>(index));
    // Leading zeros keep the first serial's width: "00123" at index 2 gives "00125". A sum with
    // more digits gets no padding: "99" at index 1 gives "100".
    return std::string(first.size() > counted.size() ? first.size() - counted.size() : 0, '0') + counted;
}

} // namespace

struct SimulatedStart::State {
    bool simulate = false;
    int tables = 1;
    std::string connect;
    bool fromEnvironment = false;
    TableSettings settings;

    // While this registration exists the virtual bus is a device source; plug creates it and the
    // destructor drops it before unplugging.
    std::unique_ptr<SimBusDeviceSource::Registration> source;
    // Tables plugged once at start, unplugged by name in the destructor; scheduled tables are
    // listed in scheduled instead.
    std::vector<std::string> names;

    // Tables that come and go on their schedule, on the schedule thread.
    struct Scheduled {
        EnvironmentTable recipe;
        std::shared_ptr<SimTable> table;
        // Even steps plug and odd steps unplug, so a schedule of 1, 3 and 5 plugs at 1 s, unplugs
        // at 3 s and plugs again at 5 s.
        std::size_t next = 0; ///< the schedule's next time
    };
    std::vector<Scheduled> scheduled;
    std::thread scheduleThread;
    std::mutex mutex;
    std::condition_variable wake;
    // Guarded by mutex and signalled through wake, so a waiting schedule thread ends at once
    // rather than at its next step.
    bool stopping = false;

    void runSchedule();
};

// Each turn picks the step with the smallest time among all scheduled tables, with ties going to
// the earlier entry. It waits until that time, counted from the thread's start, then performs the
// step. It returns when every schedule is used up or stopping is set.
void SimulatedStart::State::runSchedule()
{
    using Kalder::Utilities::Clock;
    const auto start = Clock::now();
    SimBus& bus = SimBus::instance();
    for (;;) {
        // The earliest step still to come; its time is seconds from the start.
        Scheduled* due = nullptr;
        for (Scheduled& table : scheduled)
            if (table.next < table.recipe.schedule.size()
                && (!due || table.recipe.schedule[table.next] < due->recipe.schedule[due->next]))
                due = &table;
        if (!due)
            return;
        const auto when = start
                          + std::chrono::duration_cast<Clock::Duration>(
                              std::chrono::duration<double>(due->recipe.schedule[due->next]));
        {
            std::unique_lock lock(mutex);
            // A step already overdue is clamped to a zero wait and runs at once; the predicate
            // makes wait_for return true only when stopping is set, so a spurious wakeup cannot
            // end the loop.
            if (wake.wait_for(lock, std::max(when - Clock::now(), Clock::Duration::zero()),
                              [this] { return stopping; }))
                return;
        }
        // due points into scheduled, so that vector must not change once the thread runs; plug
        // fills it completely before starting the thread.
        const std::string& name = due->recipe.name;
        try {
            // A plug step reuses the same SimTable object each time. A null table means the entry
            // names a remote endpoint, which is plugged by endpoint instead.
            if (due->next % 2 == 1)
                bus.unplug(name);
            else if (due->table)
                bus.plugTable(name, due->table, due->recipe.settings);
            else
                bus.plugRemote(name, due->recipe.endpoint, due->recipe.settings);
        } catch (const std::exception&) {
            // A name taken meanwhile: this step is skipped, the schedule goes on.
        }
        // Advanced even when the step threw, so a failed step is never retried.
        ++due->next;
    }
}

SimulatedStart::SimulatedStart() : mState(std::make_unique<State>()) {}

// The schedule thread is stopped and joined first, so it makes no more bus calls while the tables
// are being unplugged.
SimulatedStart::~SimulatedStart()
{
    if (mState->scheduleThread.joinable()) {
        {
            const std::lock_guard lock(mState->mutex);
            mState->stopping = true;
        }
        mState->wake.notify_all();
        mState->scheduleThread.join();
    }
    // The bus stops being a source first, so that the program hears no departures on its way out.
    mState->source.reset();
    for (const std::string& name : mState->names)
        SimBus::instance().unplug(name);
    for (const State::Scheduled& table : mState->scheduled)
        SimBus::instance().unplug(table.recipe.name);
}

void SimulatedStart::addOptions(CommandLineParser& parser)
{
    parser.addOption({{"simulate"}, "Plug in a simulated table.", ""});
    parser.addOption({{"sim-tables"}, "The number of simulated tables to plug in (1 to 64, default 1).", "N"});
    parser.addOption({{"sim-firmware"}, "The simulated table's firmware version (default 1.05).", "X.YY|none"});
    parser.addOption({{"sim-serial"}, "The simulated table's serial number (default 12345).", "TEXT"});
    parser.addOption({{"sim-speed"},
                      "1 (default) answers as fast as a real table, 0 at once, values between scale every delay.",
                      "FACTOR"});
    parser.addOption({{"sim-connect"},
                      "Use the table served by a tabrix-sim process; HOST is a loopback address (default "
                      "127.0.0.1).",
                      "unix:PATH|tcp:[HOST:]PORT"});
}

// Returns the first problem found, checking in order; --sim-connect is accepted without
// --simulate.
std::optional<SimulatedStart::Problem> SimulatedStart::configure(const CommandLineParser& parser)
{
    State& state = *mState;
    state.simulate = parser.isSet("simulate");
    state.connect = parser.value("sim-connect");
    // Only the variable's presence is noted here; its tables are read in plug.
    state.fromEnvironment = std::getenv("TABRIX_SIM") != nullptr;
    if (!state.simulate
        && (parser.isSet("sim-firmware") || parser.isSet("sim-serial") || parser.isSet("sim-speed")
            || parser.isSet("sim-tables")))
        return Problem{{}, "--sim-tables, --sim-firmware, --sim-serial and --sim-speed need --simulate", {}};

    if (parser.isSet("sim-tables")) {
        const std::string text = parser.value("sim-tables");
        // At most two digits, all of them decimal, so atoi cannot overflow. "0" and "65" are
        // rejected, and "07" is read as 7.
        if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos
            || std::atoi(text.c_str()) < 1 || std::atoi(text.c_str()) > 64)
            return Problem{"Bad simulated table", "--sim-tables takes a number from 1 to 64", text};
        state.tables = std::atoi(text.c_str());
    }

    if (parser.isSet("sim-firmware")) {
        const std::string text = parser.value("sim-firmware");
        const auto version = Kalder::Utilities::VersionText::parse(text);
        if (!version && text != "none")
            return Problem{"Bad simulated table", "--sim-firmware takes a version such as 1.05, or none", text};
        // "none" is stored as version 0, the same value tabrix-sim stores for its --firmware none.
        state.settings.firmwareVersion = version.value_or(0);
    }
    if (parser.isSet("sim-serial"))
        state.settings.serialNumber = parser.value("sim-serial");
    if (parser.isSet("sim-speed")) {
        const std::string text = parser.value("sim-speed");
        const auto speed = SimTiming::parseSpeed(text);
        if (!speed)
            return Problem{"Bad simulated table", "--sim-speed takes a number from 0 to 1", text};
        state.settings.speed = *speed;
    }
    if (parser.isSet("sim-connect")) {
#ifdef _WIN32
        // A table named in TABRIX_SIM with such an endpoint is listed and fails to open; on the
        // command line it is a mistake of the command line.
        if (state.connect.rfind("unix:", 0) == 0)
            return Problem{{}, "--sim-connect: Unix sockets are not available on Windows: '" + state.connect + "'", {}};
#endif
        try {
            // An endpoint that checkEndpoint rejects becomes a command-line problem, its message
            // prefixed with the option's name.
            SocketTableLink::checkEndpoint(state.connect);
        } catch (const std::exception& e) {
            return Problem{{}, std::string("--sim-connect: ") + e.what(), {}};
        }
    }
    return std::nullopt;
}

bool SimulatedStart::wanted() const
{
    return mState->simulate || !mState->connect.empty() || mState->fromEnvironment;
}

std::optional<SimulatedStart::Problem> SimulatedStart::plug()
{
    if (!wanted())
        return std::nullopt;
    State& state = *mState;
    // The notification service hears the virtual bus from here on, so tables plugged now are found
    // by a start-up scan and later ones arrive as on a real bus.
    state.source = std::make_unique<SimBusDeviceSource::Registration>();
    SimBus& bus = SimBus::instance();
    try {
        if (state.simulate) {
            for (int i = 0; i < state.tables; ++i) {
                // Each table gets a copy of the shared settings with its own counted serial
                // number.
                TableSettings settings = state.settings;
                settings.serialNumber = tableSerial(state.settings.serialNumber, i);
                bus.plug(tableName(i, state.tables), settings);
                state.names.push_back(tableName(i, state.tables));
            }
        }
        if (!state.connect.empty()) {
            // A TABRIX_SIM table also named "remote" would collide with this name, and the
            // exception turns into a Problem.
            bus.plugRemote("remote", state.connect);
            state.names.push_back("remote");
        }
        if (state.fromEnvironment) {
            for (EnvironmentTable& recipe : SimBus::readEnvironment()) {
                // Unscheduled entries are recorded for unplugging, and a remote one is plugged
                // right away by endpoint. Scheduled entries are unplugged through the scheduled
                // list instead.
                if (recipe.schedule.empty()) {
                    state.names.push_back(recipe.name);
                    if (!recipe.endpoint.empty()) {
                        bus.plugRemote(recipe.name, recipe.endpoint, recipe.settings);
                        continue;
                    }
                }
                std::shared_ptr<SimTable> table;
                // Only local tables get a SimTable carrying their faults; a remote entry keeps a
                // null table, which is what runSchedule checks.
                if (recipe.endpoint.empty()) {
                    table = std::make_shared<SimTable>(recipe.settings);
                    for (const Fault& fault : recipe.faults)
                        table->addFault(fault);
                }
                if (recipe.schedule.empty())
                    bus.plugTable(recipe.name, table, recipe.settings);
                else
                    state.scheduled.push_back({std::move(recipe), std::move(table)});
            }
            if (!state.scheduled.empty())
                state.scheduleThread = std::thread([&state] { state.runSchedule(); });
        }
    } catch (const std::exception& e) {
        return Problem{"Simulated table not available", e.what(), {}};
    }
    return std::nullopt;
}

} // namespace Kalder::DeviceDriver::Tabrix::Sim
