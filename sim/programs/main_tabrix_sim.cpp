// tabrix-sim: one simulated table served as a raw UART byte stream on a Unix socket or a
// loopback TCP port, its settings on the command line, its flash optionally kept in a file.
#include "sim/programs/TableServer.h"
#include "sim/table/SimTiming.h"
#include "utilities/VersionText.h"

#include <boost/lexical_cast.hpp>

#include <atomic>
#include <csignal>
#include <iostream>
#include <map>
#include <memory>
#include <string>

namespace Sim = Kalder::DeviceDriver::Tabrix::Sim;

namespace {

std::atomic<bool> gStop{false};

void usage()
{
    std::cerr << "usage: tabrix-sim (--unix PATH | --tcp [127.0.0.1:]PORT) [options]\n"
                 "  --serial TEXT          serial number kept in the configuration sector (the USB string\n"
                 "                         is the updater's bus entry's)\n"
                 "  --firmware M.NN|none   firmware in flash at first start (default 1.05)\n"
                 "  --print N              print version of that firmware (default 3)\n"
                 "  --bootloader M.NN      bootloader version (default 1.00)\n"
                 "  --speed F              0 answers at once, 1 as fast as a real table (default 1)\n"
                 "  --flash-file FILE      keep the flash in FILE across restarts of tabrix-sim\n"
                 "  --fault KIND[:LETTERS[:AFTER[:TIMES[:VALUE]]]]   inject a fault; KIND one of\n"
                 "      no-answer corrupt-byte stray-bytes nak busy status bare-status wrong-checksum blank-check\n"
                 "      no-standby power-loss\n";
}

Sim::Fault fault(const std::string& text)
{
    static const std::map<std::string, Sim::FaultKind> kinds = {{"no-answer", Sim::FaultKind::NoAnswer},
                                                                {"corrupt-byte", Sim::FaultKind::CorruptByte},
                                                                {"stray-bytes", Sim::FaultKind::StrayBytes},
                                                                {"nak", Sim::FaultKind::Nak},
                                                                {"busy", Sim::FaultKind::Busy},
                                                                {"status", Sim::FaultKind::BootStatus},
                                                                {"bare-status", Sim::FaultKind::BareStatus},
                                                                {"wrong-checksum", Sim::FaultKind::WrongChecksum},
                                                                {"blank-check", Sim::FaultKind::BlankCheckFail},
                                                                {"no-standby", Sim::FaultKind::NoStandby},
                                                                {"power-loss", Sim::FaultKind::PowerLoss}};
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto colon = text.find(':', start);
        parts.push_back(text.substr(start, colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    const auto kind = kinds.find(parts[0]);
    if (kind == kinds.end())
        throw std::invalid_argument("unknown fault " + parts[0]);
    Sim::Fault f;
    f.kind = kind->second;
    if (parts.size() > 1)
        f.letters = parts[1];
    if (parts.size() > 2 && !parts[2].empty())
        f.after = boost::lexical_cast<unsigned>(parts[2]);
    if (parts.size() > 3 && !parts[3].empty())
        f.times = boost::lexical_cast<unsigned>(parts[3]);
    if (parts.size() > 4 && !parts[4].empty())
        f.value = boost::lexical_cast<unsigned>(parts[4]);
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
    Sim::TableSettings settings;
    std::string endpoint;
    std::vector<Sim::Fault> faults;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string option = argv[i];
            if (option == "-h" || option == "--help") {
                usage();
                return 0;
            }
            if (i + 1 >= argc)
                throw std::invalid_argument("missing value for " + option);
            const std::string value = argv[++i];
            if (option == "--unix")
                endpoint = "unix:" + value;
            else if (option == "--tcp")
                endpoint = "tcp:" + value;
            else if (option == "--serial")
                settings.serialNumber = value;
            else if (option == "--firmware")
                settings.firmwareVersion = value == "none" ? 0 : Kalder::Utilities::VersionText::require(value);
            else if (option == "--print")
                settings.printVersion = boost::numeric_cast<std::uint8_t>(boost::lexical_cast<unsigned>(value));
            else if (option == "--bootloader")
                settings.bootloaderVersion = Kalder::Utilities::VersionText::require(value);
            else if (option == "--speed")
                settings.speed = speed(value);
            else if (option == "--flash-file")
                settings.flashFile = value;
            else if (option == "--fault")
                faults.push_back(fault(value));
            else
                throw std::invalid_argument("unknown option " + option);
        }
        if (endpoint.empty())
            throw std::invalid_argument("give --unix PATH or --tcp PORT");

        auto table = std::make_shared<Sim::SimTable>(settings);
        for (const auto& f : faults)
            table->addFault(f);
        Sim::TableServer server(table, endpoint);
        std::signal(SIGINT, [](int) { gStop = true; });
        std::signal(SIGTERM, [](int) { gStop = true; });
        std::cerr << "tabrix-sim: serving a table on " << endpoint << "\n";
        server.run(gStop);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "tabrix-sim: " << e.what() << "\n";
        usage();
        return 2;
    }
}
