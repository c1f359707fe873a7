/*
 * Turns the argument list into a CommandLine. It declares every option, lets CommandLineParser
 * read them, then applies the tool's own rules before copying the values into the fields the
 * commands read. --help and --version print and end with success. Every refused line goes through
 * one refusal that prints a single line on stderr and sets the usage exit status. The checks run
 * in a fixed order (command and argument count, options given to a command that does not read
 * them, repeated values, empty names, excluded pairs and bad dates), and only the first that fails
 * is reported. The start options stay in startOptions for ProgramStart to read.
 */
#include "CommandLine.h"

#include "ExitCode.h"
#include "history/UpdateRecord.h"
#include "sim/programs/SimulatedStart.h"
#include "updater/core/BuiltInFirmware.h"
#include "updater/core/ProgramStart.h"
#include "updater/core/ProgramVersion.h"
#include "updater/core/VersionLine.h"
#include "utilities/VersionText.h"
#include "utilities/VisibleText.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>
#include <vector>

namespace Kalder::Tabrix::Cli {

using Kalder::DeviceDriver::Tabrix::Sim::SimulatedStart;
using Kalder::Utilities::CommandLineParser;
namespace VersionText = Kalder::Utilities::VersionText;

namespace {

// The opening of the help text; parse appends the simulated start's help text after it.
constexpr const char* kDescription =
    "Updates the firmware of Tabrix measuring tables.\n"
    "\n"
    "Commands:\n"
    "  list                 the tables present, their firmware and whether an update is needed\n"
    "  info                 one table's bootloader, firmware and print versions and serial number\n"
    "  check FILE           read a firmware file (.txf) and report the flash sectors it fills\n"
    "  update               write the built-in firmware (or --firmware FILE) into a table\n"
    "  watch                report tables as they arrive and leave (--events N, --timeout SECONDS)\n"
    "  doctor               check why this computer may not reach a table, and how to fix it\n"
    "  history              the update attempts on record, newest first (--serial, --since, --failed, --csv)\n"
    "\n";

// The text may quote the command line (an unknown command or option): shown visibly.
void printError(const std::string& text)
{
    // visibleText escapes control characters, so a quoted argument shows them as text instead of
    // passing them to the terminal.
    std::fprintf(stderr, "tabrix-fwupdate: %s\n", Kalder::Utilities::visibleText(text).c_str());
}

// Every option of the tool, in the help's order. The start options (the simulator's, then
// recording and replay) go in after the station's.
void addOptions(CommandLineParser& parser, const ProgramStart& start)
{
    // The order of these calls is the order of the help text. start.addOptions places the start
    // options between the history options and watch's two.
    parser.addOption({{"h", "help"}, "Show this help.", ""});
    parser.addOption({{"version"}, "Show the program's version and the built-in firmware's version.", ""});
    parser.addOption({{"device"}, "list, info, update: the table to use when several are present.", "PATH"});
    parser.addOption(
        {{"firmware"}, "update, watch --update: write this firmware file instead of the built-in one.", "FILE"});
    parser.addOption({{"y", "yes"}, "update, watch --update: do not ask for confirmation.", ""});
    parser.addOption({{"json"}, "Machine-readable output: one JSON object per line.", ""});
    parser.addOption({{"trace"}, "Show every frame sent to and received from the table (on stderr).", ""});
    parser.addOption({{"records"}, "check: list every data record (address and length).", ""});
    parser.addOption({{"all"}, "update: every table present at once (exit status 7 when any download failed).", ""});
    parser.addOption({{"update"}, "watch: update each table as it is plugged in, in parallel.", ""});
    parser.addOption({{"history"},
                      "The history file to write and read, or a department's server (postgresql://...) to send "
                      "it to.",
                      "FILE|URL"});
    parser.addOption({{"no-history"}, "Write no history of this run's updates.", ""});
    parser.addOption({{"serial"}, "history: only this table's attempts.", "SERIAL"});
    parser.addOption(
        {{"since"}, "history: only attempts since this UTC date or time (2026-12-01, 2026-12-01T08:00).", "DATE"});
    parser.addOption({{"failed"}, "history: only attempts that failed, were interrupted or never finished.", ""});
    parser.addOption({{"csv"}, "history: comma-separated values with a header line.", ""});
    parser.addOption({{"push"}, "history: send the records the department's server has not taken yet.", ""});
    start.addOptions(parser);
    parser.addOption({{"events"}, "watch: end after this many arrivals and removals.", "N"});
    parser.addOption(
        {{"timeout"}, "watch: end after this many seconds (exit status 5 if --events were not all seen).", "SECONDS"});
}

// The options that only some commands read: given to another, they would be ignored without a
// word. A use is a command, or a command with one of its options ("watch --update").
struct CommandOption {
    // The long option's name, without its dashes, as the parser knows it.
    const char* name;
    // The commands that read the option. A use containing a space names a command together with an
    // option it also needs.
    std::vector<const char*> uses;
};
// Checked by parse for every option that is set. An option missing from this table is accepted
// with any command.
const CommandOption kCommandOptions[] = {
    {"firmware", {"update", "watch --update"}},
    {"yes", {"update", "watch --update"}},
    {"all", {"update"}},
    {"update", {"watch"}},
    {"device", {"list", "info", "update"}},
    {"records", {"check"}},
    {"events", {"watch"}},
    {"timeout", {"watch"}},
    {"serial", {"history"}},
    {"since", {"history"}},
    {"failed", {"history"}},
    {"csv", {"history"}},
    {"push", {"history"}},
};

// Whether the command line is one of the option's uses.
bool usedBy(const CommandOption& option, const std::string& command, const CommandLineParser& parser)
{
    // For "watch --update", blank is 5: the command part is "watch", and substr(blank + 3) skips "
    // --" to test "update". A use without a blank matches on the command alone.
    for (const std::string use : option.uses) {
        const auto blank = use.find(' ');
        if (use.substr(0, blank) == command
            && (blank == std::string::npos || parser.isSet(std::string_view(use).substr(blank + 3))))
            return true;
    }
    return false;
}

// "the command check", "the commands list, info and update".
std::string useList(const CommandOption& option)
{
    // For {"update", "watch --update"} this gives "the commands update and watch --update"; with
    // three uses, the first two are joined by a comma.
    std::string list = option.uses.size() == 1 ? "the command " : "the commands ";
    for (std::size_t i = 0; i < option.uses.size(); ++i)
        list += std::string(i == 0 ? "" : i + 1 == option.uses.size() ? " and " : ", ") + option.uses[i];
    return list;
}

// The options that name a file or a table: an empty value (an unset variable in a script) would
// silently mean the built-in image, no recording, the machine's buses or the only table.
constexpr const char* kNamingOptions[] = {"device", "firmware", "record", "replay", "sim-connect", "history", "serial"};

// A whole number of 0 or more that fits an int; nothing otherwise.
std::optional<int> count(const std::string& text)
{
    // At most nine digits keeps the value below 1,000,000,000, which fits a 32-bit int, so atoi
    // cannot overflow. A sign or any other character is refused, so "-1" and "+5" both fail.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::atoi(text.c_str());
}

} // namespace

std::optional<CommandLine> CommandLine::parse(const std::vector<std::string>& arguments, int& exitCode,
                                              const ProgramStart& start)
{
    CommandLine line;
    CommandLineParser& parser = line.startOptions;
    // The simulated start's help text follows the tool's own description.
    parser.setDescription(std::string(kDescription) + SimulatedStart::kHelpText);
    // The single positional declaration holds the command and, for check, its file; both come back
    // in positionalArguments.
    parser.addPositional("command", "list, info, check, update, watch, doctor or history", "<command> [FILE]");
    addOptions(parser, start);
    // A bad command line: its one line on stderr and exit status 2.
    const auto refuse = [&exitCode](const std::string& text) -> std::optional<CommandLine> {
        printError(text);
        exitCode = ExitCode::Usage;
        return std::nullopt;
    };

    // The parser's own errors are refused before any of the tool's rules run.
    if (!parser.parse(arguments))
        return refuse(parser.errorText());
    // --help wins over every other option and over the command, printing the help and then the
    // exit statuses to stdout.
    if (parser.isSet("help")) {
        std::printf("%s\n%s", parser.helpText().c_str(), ExitCode::kHelpText);
        exitCode = ExitCode::Success;
        return std::nullopt;
    }
    if (parser.isSet("version")) {
        // With --json the version is a single JSON object, like the tool's other JSON output;
        // otherwise it is the shared version line.
        if (parser.isSet("json"))
            std::printf("%s\n", nlohmann::json{{"event", "version"},
                                               {"program", "tabrix-fwupdate"},
                                               {"version", ProgramVersion::kText},
                                               {"builtInFirmware", VersionText::format(BuiltInFirmware::kVersion)}}
                                    .dump()
                                    .c_str());
        else
            std::printf("%s\n", VersionLine("tabrix-fwupdate").c_str());
        exitCode = ExitCode::Success;
        return std::nullopt;
    }

    const std::vector<std::string>& positional = parser.positionalArguments();
    // No command means list. Only check takes a second word, its file, so expected is 2 for check
    // and 1 for every other command.
    const std::string command = positional.empty() ? "list" : positional.front();
    const std::size_t expected = command == "check" ? 2 : 1;
    if (command == "list")
        line.command = Command::List;
    else if (command == "info")
        line.command = Command::Info;
    else if (command == "check")
        line.command = Command::Check;
    else if (command == "update")
        line.command = Command::Update;
    else if (command == "watch")
        line.command = Command::Watch;
    else if (command == "doctor")
        line.command = Command::Doctor;
    else if (command == "history")
        line.command = Command::History;
    else {
        return refuse("unknown command '" + command + "' (try --help)");
    }
    // Refuses too many words for any command, and check without its file; "check" alone thus gives
    // "usage: check FILE".
    if (positional.size() > expected || (command == "check" && positional.size() < 2)) {
        return refuse(command == "check" ? "usage: check FILE" : "'" + command + "' takes no arguments");
    }

    // For example, "watch --yes" is refused with "--yes belongs to the commands update and watch
    // --update, not to watch". The given text names the form of the command actually used, so the
    // message matches the line.
    for (const CommandOption& option : kCommandOptions) {
        if (parser.isSet(option.name) && !usedBy(option, command, parser)) {
            const std::string given = command == "update" && parser.isSet("all")     ? "update --all"
                                      : command == "watch" && parser.isSet("update") ? "watch --update"
                                                                                     : command;
            return refuse(std::string("--") + option.name + " belongs to " + useList(option) + ", not to " + given);
        }
    }
    // A value given twice: which one was meant cannot be known, and the last one may be the wrong file.
    std::set<std::string> valued;
    // Only options that take a value count here; a flag given twice simply stays set and passes.
    for (const CommandLineParser::Given& given : parser.givenOptions()) {
        if (!parser.takesValue(given.name))
            continue;
        if (!valued.insert(given.name).second) {
            return refuse("--" + given.name + " was given more than once; give it once");
        }
    }
    // Runs after the ownership check, so an empty --firmware given to list is refused first as
    // belonging to other commands.
    for (const char* option : kNamingOptions) {
        if (parser.isSet(option) && parser.value(option).empty()) {
            return refuse(std::string("--") + option + " needs a value; it was given an empty one");
        }
    }
    // Options that exclude each other, and a date that is none.
    const char* conflict = nullptr;
    // Only the first conflict found is reported; the else chain fixes the order in which they are
    // tested.
    if (parser.isSet("history") && parser.isSet("no-history"))
        conflict = "--history and --no-history exclude each other";
    else if (parser.isSet("since") && !History::sinceValue(parser.value("since")))
        conflict = "--since takes a date or a time in UTC: 2026-12-01, 2026-12-01T08:00 or 2026-12-01T08:00:00";
    else if (parser.isSet("csv") && parser.isSet("json"))
        conflict = "--csv and --json exclude each other";
    if (conflict) {
        return refuse(conflict);
    }
    // positional has two entries here, since the counts were checked above.
    if (command == "check" && positional[1].empty()) {
        return refuse("check needs a file name; it was given an empty one");
    }

    line.checkFile = positional.size() > 1 ? positional[1] : std::string();
    line.firmwareFile = parser.value("firmware");
    line.device = parser.value("device");
    line.json = parser.isSet("json");
    line.trace = parser.isSet("trace");
    line.yes = parser.isSet("yes");
    line.records = parser.isSet("records");
    line.all = parser.isSet("all");
    line.watchUpdate = parser.isSet("update");
    // history stays without a value unless the option is given, so it is kept apart from a given
    // path; an empty value was already refused above.
    if (parser.isSet("history"))
        line.history = parser.value("history");
    line.noHistory = parser.isSet("no-history");
    line.historySerial = parser.value("serial");
    // The date is stored in the form sinceValue returns, and was already validated above when
    // --since was given; value_or leaves the field empty otherwise.
    line.historySince = History::sinceValue(parser.value("since")).value_or("");
    line.historyFailed = parser.isSet("failed");
    line.historyCsv = parser.isSet("csv");
    line.historyPush = parser.isSet("push");
    // Each pair binds an option to the field it fills through a pointer; an option not given
    // leaves its field at 0.
    for (const auto& [option, target] :
         {std::pair{"events", &line.watchEvents}, std::pair{"timeout", &line.watchSeconds}}) {
        if (!parser.isSet(option))
            continue;
        // "--events 3" stores 3, while "--events -1" or "--events 3s" is refused by count.
        const auto value = count(parser.value(option));
        if (!value) {
            return refuse(std::string("--") + option + " takes a whole number of 0 or more");
        }
        *target = *value;
    }
    return line;
}

} // namespace Kalder::Tabrix::Cli
