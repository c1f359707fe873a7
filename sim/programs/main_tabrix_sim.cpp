// tabrix-sim: simulated tables, each served as a raw UART byte stream on a Unix socket or a
// loopback TCP port of its own, their settings on the command line, their flash optionally kept
// in a file. Every endpoint is served on a thread of its own.
#include "sim/programs/TableServer.h"
#include "sim/table/FaultText.h"
#include "sim/table/SimTiming.h"
#include "utilities/CommandLineParser.h"
#include "utilities/VersionText.h"

#include <boost/lexical_cast.hpp>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Sim = Kalder::DeviceDriver::Tabrix::Sim;

namespace {

std::atomic<bool> gStop{false};

using Kalder::Utilities::CommandLineParser;

CommandLineParser makeParser()
{
    CommandLineParser parser;
    parser.setDescription("Serves simulated tables: (--unix PATH | --tcp [127.0.0.1:]PORT)...\n"
                          "Each --unix or --tcp serves one table of its own. Options before the first endpoint\n"
                          "hold for every table; options after an endpoint hold for its table only.");
    parser.addOption({{"h", "help"}, "Shows this help.", ""});
    parser.addOption({{"unix"}, "Serves a table on a Unix socket.", "PATH"});
    parser.addOption({{"tcp"}, "Serves a table on a loopback TCP port ([127.0.0.1:]PORT).", "PORT"});
    parser.addOption({{"serial"},
                      "Serial number kept in the configuration sector (the USB string is the updater's bus "
                      "entry's).",
                      "TEXT"});
    parser.addOption({{"firmware"}, "Firmware in flash at first start, M.NN or none (default 1.05).", "M.NN"});
    parser.addOption({{"print"}, "Print version of that firmware (default 3).", "N"});
    parser.addOption({{"bootloader"}, "Bootloader version (default 1.00).", "M.NN"});
    parser.addOption({{"speed"}, "0 answers at once, 1 as fast as a real table (default 1).", "F"});
    parser.addOption(
        {{"flash-file"}, "Keeps the flash in FILE across restarts of tabrix-sim (one file per table).", "FILE"});
    parser.addOption({{"fault"},
                      "Injects a fault, KIND[:LETTERS[:AFTER[:TIMES[:VALUE]]]]; KIND one of no-answer "
                      "corrupt-byte stray-bytes nak busy status bare-status wrong-checksum blank-check no-standby "
                      "power-loss.",
                      "FAULT"});
    return parser;
}

// The table of one endpoint: the settings and faults given before the first endpoint, then its own.
struct Served {
    std::string endpoint;
    Sim::TableSettings settings;
    std::vector<Sim::Fault> faults;
};

Sim::Fault fault(const std::string& text)
{
    const Sim::Fault f = Sim::parseFault(text);
    // Stall and unplug happen on the bus, in the updater's process, not behind the socket.
    if (f.kind == Sim::FaultKind::Stall || f.kind == Sim::FaultKind::Unplug)
        throw std::invalid_argument("fault " + text + " is a bus fault; give it in TABRIX_SIM (fault=) instead");
    return f;
}

double speed(const std::string& text)
{
    const auto value = Sim::SimTiming::parseSpeed(text);
    if (!value)
        throw std::invalid_argument("--speed takes a number from 0 to 1, not '" + text + "'");
    return *value;
}

} // namespace

int main(int argc, char** argv)
{
    CommandLineParser parser = makeParser();
    Served shared;
    std::vector<Served> tables;
    try {
        if (!parser.parseOptionsOnly("tabrix-sim", argc, argv)) {
            std::cerr << parser.helpText();
            return 0;
        }
        // In the order given: an endpoint starts a table of its own.
        for (const auto& [option, value] : parser.givenOptions()) {
            if (option == "unix" || option == "tcp") {
                tables.push_back(shared);
                tables.back().endpoint = option + ":" + value;
                continue;
            }
            Served& target = tables.empty() ? shared : tables.back();
            Sim::TableSettings& settings = target.settings;
            if (option == "serial")
                settings.serialNumber = value;
            else if (option == "firmware")
                settings.firmwareVersion = value == "none" ? 0 : Kalder::Utilities::VersionText::require(value);
            else if (option == "print")
                settings.printVersion = boost::numeric_cast<std::uint8_t>(boost::lexical_cast<unsigned>(value));
            else if (option == "bootloader")
                settings.bootloaderVersion = Kalder::Utilities::VersionText::require(value);
            else if (option == "speed")
                settings.speed = speed(value);
            else if (option == "flash-file")
                settings.flashFile = value;
            else if (option == "fault")
                target.faults.push_back(fault(value));
        }
        if (tables.empty())
            throw std::invalid_argument("give --unix PATH or --tcp PORT");
        std::set<std::string> flashFiles;
        for (const Served& served : tables) {
            // One file under two names (./x and x, a link) is still one file.
            if (!served.settings.flashFile.empty()
                && !flashFiles
                        .insert(std::filesystem::weakly_canonical(std::filesystem::absolute(served.settings.flashFile))
                                    .string())
                        .second)
                throw std::invalid_argument("two tables cannot keep their flash in one file "
                                            + served.settings.flashFile);
        }

        // Every endpoint listens before any is served, so that a bad one ends the program at once.
        std::vector<std::unique_ptr<Sim::TableServer>> servers;
        for (const Served& served : tables) {
            auto table = std::make_shared<Sim::SimTable>(served.settings);
            for (const auto& f : served.faults)
                table->addFault(f);
            servers.push_back(std::make_unique<Sim::TableServer>(table, served.endpoint));
        }
        std::signal(SIGINT, [](int) { gStop = true; });
        std::signal(SIGTERM, [](int) { gStop = true; });
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < servers.size(); ++i) {
            std::cerr << "tabrix-sim: serving a table on " << tables[i].endpoint << "\n";
            threads.emplace_back([&server = *servers[i]] { server.run(gStop); });
        }
        for (std::thread& thread : threads)
            thread.join();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "tabrix-sim: " << e.what() << "\n";
        std::cerr << parser.helpText();
        return 2;
    }
}
