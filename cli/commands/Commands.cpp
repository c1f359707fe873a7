/*
 * Carries out the list, info, check and update commands of tabrix-fwupdate, each writing a
 * terminal line and a JSON object through Output for its result and an error through output.error
 * on failure. The table commands find their table among presentTables, talk to it through
 * TableConnection and UpdateCore, and map failures to ExitCode values. An update loads the chosen
 * image first, then runs an UpdateAttempt whose observer, UpdateSteps, prints the table's line,
 * asks the question, drives the progress display and tells Interruption when flashing begins and
 * ends. An interrupt during the flash becomes DownloadFailed with advice to run the update again.
 */
#include "commands/Commands.h"

#include "ExitCode.h"
#include "commands/CommandHelpers.h"
#include "commands/HistoryCommand.h"
#include "firmware/CheckedFirmware.h"
#include "firmware/FirmwareParser.h"
#include "firmware/FlashMemoryMap.h"
#include "selection/ChosenImage.h"
#include "selection/TableDiscovery.h"
#include "terminal/Interruption.h"
#include "terminal/ProgressDisplay.h"
#include "updater/core/BuiltInFirmware.h"
#include "updater/core/MessageCatalogue.h"
#include "updater/core/TableConnection.h"
#include "updater/core/UpdateAttempt.h"
#include "updater/core/UpdateCore.h"
#include "usb/DevicePath.h"
#include "utilities/KalderException.h"
#include "utilities/VersionText.h"
#include "utilities/VisibleText.h"

#include <array>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace Kalder::Tabrix::Cli {

using Kalder::DeviceDriver::Tabrix::Firmware::FirmwareParser;
using Kalder::DeviceDriver::Tabrix::Firmware::FlashMemoryMap;
using Kalder::DeviceDriver::Tabrix::USB::DevicePath;
using Kalder::Utilities::KalderException;
using Kalder::Utilities::visibleText;
namespace VersionText = Kalder::Utilities::VersionText;

namespace {

// The JSON record of one table, shared by list and info: a bootloader-only table has firmware null
// and workingFirmware false.
nlohmann::json versionObject(const std::string& path, const TableVersions& versions)
{
    return {{"path", path},
            {"serial", versions.serialNumber},
            {"bootloader", versions.bootloaderVersionText()},
            {"firmware", firmwareValue(versions)},
            {"workingFirmware", hasFirmware(versions)},
            {"print", versions.printVersionText()}};
}

// A message's text and detail carry what a table or a file gave (a serial number, a device path):
// shown visibly, like every such text.
void reportError(const UpdateError& e, const Output& output)
{
#ifndef _WIN32
    // Outside Windows, a table in use with no further detail points to the doctor command instead
    // of an empty detail.
    if (e.reason() == UpdateError::Reason::InUse && e.message().detail.empty()) {
        output.error(e.message().caption, e.message().visibleFilledText(),
                     "'tabrix-fwupdate doctor' names the program that holds it.");
        return;
    }
#endif
    // The detail passes through failureText so that a replay's difference keeps its lines.
    output.error(e.message().caption, e.message().visibleFilledText(), failureText(e.message().detail));
}

std::string pathList(const std::vector<std::string>& paths)
{
    std::string list;
    for (const std::string& path : paths)
        list += (list.empty() ? "" : ", ") + visibleText(path);
    return list;
}

// The table the command works on: --device, or the only one present.
std::optional<std::string> chooseTable(const CommandLine& line, const Output& output)
{
    // --device is matched with DevicePath::sameTable, and the enumerated path is returned, not the
    // text the user gave.
    const std::vector<std::string> paths = presentTables();
    if (!line.device.empty()) {
        for (const std::string& path : paths)
            if (DevicePath::sameTable(path, line.device))
                return path;
        output.error("No such table", "No Tabrix has the path " + visibleText(line.device) + ".",
                     paths.empty() ? "No Tabrix connected." : "Tables present: " + pathList(paths));
        return std::nullopt;
    }
    // Without --device exactly one table is chosen; none gives the catalogue's no-table message,
    // and two or more are listed for the user to pick from.
    if (paths.size() == 1)
        return paths.front();
    if (paths.empty()) {
        reportError(UpdateError(UpdateError::Reason::NoTable, UpdateMessage::from(MessageCatalogue::kNoTable)), output);
        return std::nullopt;
    }
    output.error("Several tables are present", "Choose one with --device PATH: " + pathList(paths), {});
    return std::nullopt;
}

// tabrix-fwupdate's part in the update core's run: the table's line, the question, the progress.
class UpdateSteps : public UpdateCore::UpdateObserver {
public:
    UpdateSteps(const CommandLine& line, const Output& output, const std::string& path, const ChosenImage& image,
                Interruption& interruption)
        : mLine(line), mOutput(output), mPath(path), mImage(image), mInterruption(interruption)
    {
    }

    // The sector reports are the download's command boundaries: a stop asked for by a second signal
    // ends it there, before the next sector's first command.
    void progress(const UpdateCore::Progress& progress) override
    {
        // Each phase gets its own check: sector reports stop only at a boundary, Downloaded ends
        // flashing mode, and the other phases use checkBeforeFlashing.
        if (progress.phase == UpdateCore::Progress::Phase::Sector)
            mInterruption.checkWhileFlashing();
        else if (progress.phase == UpdateCore::Progress::Phase::Downloaded)
            endFlashing();
        else
            mInterruption.checkBeforeFlashing();
        // mDisplay exists only after proceed has said yes, so earlier reports show nothing; its
        // remaining seconds are handed to Interruption.
        if (mDisplay) {
            mDisplay->report(progress);
            mInterruption.setSecondsLeft(mDisplay->secondsLeft());
        }
    }

    void tableRead(const TableVersions& versions) override
    {
        // A signal that came before the table was read ends the run here, before its line is
        // printed.
        mInterruption.checkBeforeFlashing();
        mOutput.line("Tabrix with serial number " + visibleText(versions.serialNumber) + " (" + visibleText(mPath)
                     + "): " + firmwareText(versions));
    }

    bool proceed(const TableVersions& versions) override
    {
        mInterruption.checkBeforeFlashing();
        if (!mLine.yes
            // An interrupt while the question waits: no, and the check below ends with nothing changed.
            && !confirmed("Write " + mImage.name + " into this Tabrix now? Do not unplug it during the update.",
                          mOutput, mInterruption, false)) {
            // If the no came from a signal this throws Interrupted; a typed no returns false and
            // the core writes nothing.
            mInterruption.checkBeforeFlashing();
            return false;
        }
        // Created only after a yes, and told whether stdout is a terminal.
        mDisplay.emplace(mOutput, isatty(STDOUT_FILENO) != 0, mImage.image);
        mOutput.line("Start update Tabrix with serial number " + visibleText(versions.serialNumber));
        return true;
    }

    // The last word before the table is put into its bootloader: a signal that came until now ends the
    // update with nothing changed; from here on signals warn first.
    UpdateCore::CheckedImage image() override
    {
        mInterruption.beginFlashing();
        // Remembered so that endFlashing tells Interruption once, however often it is called.
        mFlashing = true;
        return mImage.image;
    }

    /// The download has ended, in whatever way.
    void endFlashing()
    {
        // Called at the Downloaded report and again by updateTable on every exit path; mFlashing
        // makes the later calls do nothing.
        if (mFlashing)
            mInterruption.endFlashing();
        mFlashing = false;
    }

    std::uint16_t imageVersion() const override { return mImage.version; }

    /// Ends the progress display, if the download had begun.
    void finish(bool success)
    {
        if (mDisplay)
            mDisplay->finish(success);
    }

private:
    // All references: an UpdateSteps must not outlive the caller's line, output, path, image or
    // interruption.
    const CommandLine& mLine;
    const Output& mOutput;
    const std::string& mPath;
    const ChosenImage& mImage;
    Interruption& mInterruption;
    bool mFlashing = false;
    // Empty until proceed says yes, which is why finish may have nothing to end.
    std::optional<ProgressDisplay> mDisplay;
};

// A word of a command line as a user would type it: quoted when the shell would split or expand it.
std::string shellWord(const std::string& word)
{
    // A non-empty word of only these characters stays unquoted; any other, the empty word
    // included, is single-quoted with each ' written as '\'', e.g. it's becomes 'it'\''s'.
    if (!word.empty()
        && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+=.,/:@%")
               == std::string::npos)
        return visibleText(word);
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return visibleText(quoted + "'");
}

// A command of this tool for the same table as this run's.
std::string toolCommand(const CommandLine& line, const std::string& command)
{
    std::string text = "tabrix-fwupdate";
    // --device is repeated so that the suggested command reaches the same table.
    if (!line.device.empty())
        text += " --device " + shellWord(line.device);
    return text + " " + command;
}

// The command that updates the same table again, with the chosen file or the built-in firmware.
std::string updateCommand(const CommandLine& line, bool chosenFile)
{
    return toolCommand(line, chosenFile ? "update --firmware " + shellWord(line.firmwareFile) : "update");
}

// What restores a table left in its bootloader. A chosen file may itself be the cause, so the
// built-in firmware is the way out when the same update fails again.
std::string recoveryAdvice(const CommandLine& line)
{
    if (line.firmwareFile.empty())
        return "Run the update again to complete it: " + updateCommand(line, false);
    // E.g. with --firmware f.hex the advice names "update --firmware f.hex" first, then plain
    // "update".
    return "Run the update again: " + updateCommand(line, true)
           + " - and if it fails again, update with the built-in firmware: " + updateCommand(line, false);
}

// The image is loaded before any table is looked for, so a bad file ends with BadFirmwareFile
// without touching a table.
int updateTable(const CommandLine& line, const Output& output, Interruption& interruption)
{
    auto image = ChosenImage::load(line, output, interruption);
    if (!image)
        return ExitCode::BadFirmwareFile;

    const auto path = chooseTable(line, output);
    if (!path)
        return ExitCode::TableUnavailable;

    UpdateSteps steps(line, output, *path, *image, interruption);
    // The attempt is logged in ProgramHistory under the tool's name, the table's path and
    // image->recorded.
    UpdateAttempt attempt(ProgramHistory::log(), "tabrix-fwupdate", *path, image->recorded);
    UpdateCore::Outcome outcome;
    try {
        outcome = attempt.run(steps);
    } catch (const Interruption::Interrupted&) {
        // Every exit path ends flashing mode and the display first; an interrupt is rethrown for
        // runUpdate to report.
        steps.endFlashing();
        steps.finish(false);
        throw;
    } catch (const UpdateError& e) {
        steps.endFlashing();
        steps.finish(false);
        reportError(e, output);
        // Up-to-date and not-supported refusals have their own exit codes; any other UpdateError
        // counts as the table being unavailable.
        switch (e.reason()) {
        case UpdateError::Reason::UpToDate:
            return ExitCode::NoUpdateRequired;
        case UpdateError::Reason::NotSupported:
            return ExitCode::NotSupported;
        default:
            return ExitCode::TableUnavailable;
        }
    } catch (const KalderException& e) {
        steps.endFlashing();
        steps.finish(false);
        // A failure from the device layer mid-run may have left the table in its bootloader, so
        // the advice to run again is always given.
        output.error("Firmware update failed", "The table may be left in its bootloader. " + recoveryAdvice(line),
                     failureText(e.what()) + " (" + codeText(e.code()) + ")");
        return ExitCode::DownloadFailed;
    }
    steps.endFlashing();
    // The run ended without writing, e.g. the question was answered no.
    if (!outcome.written) {
        output.error("Update cancelled", "Nothing was written to the table.", {});
        return ExitCode::Declined;
    }
    // The display ends in success only once something was written.
    steps.finish(true);

    // Only what the table itself reported afterwards is shown as what it runs.
    nlohmann::json result{{"event", "result"},
                          {"outcome", "success"},
                          {"path", *path},
                          {"serial", outcome.before.serialNumber},
                          {"firmwareBefore", firmwareValue(outcome.before)}};
    addFirmwareAfter(result, outcome);
    // Three cases follow firmwareAfterText: a version read back, a read that failed, or a read
    // that gave no version.
    if (outcome.readBack) {
        output.line("Firmware update finished. The Tabrix now runs firmware "
                    + VersionText::format(outcome.firmwareAfter) + ".");
    } else if (!outcome.readBackFailure.empty()) {
        output.line("Firmware update finished and verified, but the Tabrix could not be read afterwards: the "
                    "firmware it runs is not known. Check it with: "
                    + toolCommand(line, "info"));
        output.line("  " + visibleText(outcome.readBackFailure));
    } else {
        output.line("Firmware update finished and verified, but read afterwards the Tabrix reported no firmware "
                    "version.");
    }
    output.object(result);
    return ExitCode::Success;
}

} // namespace

int runList(const CommandLine& line, const Output& output)
{
    // With --device only that path is tried, present or not; otherwise each enumerated table.
    const std::vector<std::string> paths = line.device.empty() ? presentTables() : std::vector{line.device};
    if (paths.empty())
        output.line("No Tabrix connected.");
    nlohmann::json tables = nlohmann::json::array();
    std::size_t readable = 0;
    for (const std::string& path : paths) {
        nlohmann::json table{{"path", path}};
        // Serial and firmware stay "-" for a table that cannot be read.
        std::string serial = "-";
        std::string firmware = "-";
        try {
            TableConnection connection(path);
            const TableVersions versions = UpdateCore::readVersions(connection);
            table = versionObject(path, versions);
            serial = versions.serialNumber;
            firmware = hasFirmware(versions) ? versions.firmwareVersionText() : "none";
            ++readable;
            const UpdateCore::Decision decision = UpdateCore::decide(versions);
            switch (decision.verdict) {
            case UpdateCore::Decision::Verdict::Update:
                table["decision"] = "update";
                // The Update reason names the built-in firmware's version as the target, e.g.
                // "Firmware 1.05 can be updated to 1.07."
                table["reason"] = (hasFirmware(versions) ? "Firmware " + firmware + " can be updated to "
                                                         : "No working firmware: it can be updated to ")
                                  + VersionText::format(BuiltInFirmware::kVersion) + ".";
                break;
            case UpdateCore::Decision::Verdict::UpToDate:
                table["decision"] = "up-to-date";
                table["reason"] = oneLine(decision.message);
                break;
            case UpdateCore::Decision::Verdict::NotSupported:
                table["decision"] = "not-supported";
                table["reason"] = oneLine(decision.message);
                break;
            }
        } catch (const UpdateError& e) {
            const UpdateMessage& message = e.message();
            // A table that cannot be opened or read stays in the list as "unavailable", with the
            // error's caption, text and detail joined in one reason.
            table["decision"] = "unavailable";
            table["reason"] = std::string(message.caption) + ": " + message.filledText()
                              + (message.detail.empty() ? "" : " " + message.detail);
        }
        // Every table gets a line, readable or not, with its reason escaped for the terminal.
        output.line(visibleText(path) + "  serial " + visibleText(serial) + "  firmware " + firmware + "  "
                    + visibleText(table["reason"].get<std::string>()));
        tables.push_back(std::move(table));
    }
    output.object({{"event", "list"}, {"tables", tables}});
    // Tables were found and none could be read: a script must not take that for success.
    return !paths.empty() && readable == 0 ? ExitCode::TableUnavailable : ExitCode::Success;
}

int runInfo(const CommandLine& line, const Output& output)
{
    // Picks the table as update does, then prints aligned fields and the same JSON as list, marked
    // with event "info".
    const auto path = chooseTable(line, output);
    if (!path)
        return ExitCode::TableUnavailable;
    try {
        TableConnection connection(*path);
        const TableVersions versions = UpdateCore::readVersions(connection);
        output.line("Path:               " + visibleText(*path));
        output.line("Serial number:      " + visibleText(versions.serialNumber));
        output.line("Bootloader version: " + versions.bootloaderVersionText());
        output.line("Firmware version:   "
                    + (hasFirmware(versions) ? versions.firmwareVersionText() : "none (no working firmware)"));
        output.line("Print version:      " + versions.printVersionText());
        nlohmann::json object = versionObject(*path, versions);
        object["event"] = "info";
        output.object(object);
        return ExitCode::Success;
    } catch (const UpdateError& e) {
        reportError(e, output);
        return ExitCode::TableUnavailable;
    }
}

int runCheck(const CommandLine& line, const Output& output)
{
    std::optional<std::string> image;
    try {
        // This Interruption only lets a signal end the reading of a pipe or FIFO; the exit status
        // then follows the signal.
        Interruption interruption;
        image = readFirmware(line.checkFile, "Bad firmware file", output, interruption);
    } catch (const Interruption::Interrupted& stop) {
        output.error("Check interrupted", "The firmware file was not read to its end.", {});
        return Interruption::exitStatus(stop.signal);
    }
    if (!image)
        return ExitCode::BadFirmwareFile;

    // --records lists each data record's address and length before the full check, e.g. address
    // 0x8000 with 16 bytes prints "0x00008000  16".
    if (line.records) {
        FirmwareParser parser(*image);
        std::array<std::uint8_t, FirmwareParser::kMaxRecordBytes> buffer{};
        std::uint32_t address = 0;
        std::uint32_t count = 0;
        try {
            while (parser.nextDataRecord(address, buffer, count)) {
                char text[32];
                std::snprintf(text, sizeof text, "0x%08x %3u", address, count);
                output.line(text);
                output.object({{"event", "record"}, {"address", address}, {"length", count}});
            }
        } catch (const KalderException&) {
            // reported with its code by the full check below
        }
    }

    const auto checked = checkImage(*image, line.checkFile, output);
    if (!checked)
        return ExitCode::BadFirmwareFile;
    nlohmann::json sectors = nlohmann::json::array();
    std::vector<std::string> ranges;
    // Only sectors the image fills are listed, each as an inclusive range from n * kSectorSize,
    // e.g. for a 0x1000-byte sector, sector 2 shows as "2 (0x02000-0x02fff)".
    for (std::uint16_t n = 0; n < checked->sectorCount(); ++n) {
        if (!checked->fills(n))
            continue;
        sectors.push_back(n);
        const std::uint32_t start = n * FlashMemoryMap::kSectorSize;
        char text[48];
        std::snprintf(text, sizeof text, "%u (0x%05x-0x%05x)", n, start, start + FlashMemoryMap::kSectorSize - 1);
        ranges.emplace_back(text);
    }
    output.line(visibleText(line.checkFile) + ": " + std::to_string(image->size()) + " bytes, fills "
                + std::to_string(sectors.size()) + " sector(s)");
    for (const std::string& range : ranges)
        output.line("  sector " + range);
    output.object({{"event", "check"}, {"file", line.checkFile}, {"bytes", image->size()}, {"sectors", sectors}});
    return ExitCode::Success;
}

// Owns the Interruption for the whole update: an interrupt during the flash leaves the table in
// its bootloader and exits with DownloadFailed, while one before it exits with the signal's
// status.
int runUpdate(const CommandLine& line, const Output& output)
{
    Interruption interruption;
    try {
        return updateTable(line, output, interruption);
    } catch (const Interruption::Interrupted& stop) {
        if (stop.duringFlash) {
            output.error("Update stopped",
                         "The table is left in its bootloader without working firmware. " + recoveryAdvice(line), {});
            return ExitCode::DownloadFailed;
        }
        output.error("Update interrupted", "Nothing was written to the table.", {});
        return Interruption::exitStatus(stop.signal);
    }
}

} // namespace Kalder::Tabrix::Cli
