/*
 * Runs the list, info, check and update commands. Each returns an exit status and writes through
 * Output both a line for people and, where it has one, a JSON object. list and info read a table's
 * versions over a TableConnection, and check parses a firmware file and reports the flash sectors
 * it fills. update reads and checks the image first, then chooses a table and hands the run to
 * UpdateCore::runUpdate with an UpdateSteps observer. That observer asks before writing and starts
 * the progress display only once the write is accepted; runUpdate ends the display on each path
 * that leaves after the run, and each kind of failure gets its own exit status.
 */
#include "Commands.h"

#include "ExitCode.h"
#include "ProgressDisplay.h"
#include "TableDiscovery.h"
#include "firmware/CheckedFirmware.h"
#include "firmware/FirmwareFile.h"
#include "firmware/FirmwareParser.h"
#include "updater/BuiltInFirmware.h"
#include "updater/TableConnection.h"
#include "updater/UpdateCore.h"
#include "utilities/KalderException.h"
#include "utilities/VersionText.h"
#include "utilities/VisibleText.h"

#include <array>
#include <cstdio>
#include <optional>
#include <unistd.h>

using Kalder::DeviceDriver::Tabrix::Firmware::FirmwareFile;
using Kalder::DeviceDriver::Tabrix::Firmware::FirmwareParser;
using Kalder::Utilities::KalderException;
using Kalder::Utilities::visibleText;
namespace VersionText = Kalder::Utilities::VersionText;

namespace {

std::string codeText(std::int32_t code)
{
    char text[16];
    // Unsigned formatting shows a negative code as its full bit pattern, for example -1 as
    // "0xffffffff".
    std::snprintf(text, sizeof text, "0x%x", static_cast<std::uint32_t>(code));
    return text;
}

nlohmann::json versionObject(const std::string& path, const TableVersions& versions)
{
    // The keys that list and info share; list adds decision and reason to them.
    return {{"path", path},
            {"serial", versions.serialNumber},
            {"bootloader", versions.bootloaderVersionText()},
            {"firmware", versions.firmwareVersionText()},
            {"print", versions.printVersionText()}};
}

void reportError(const UpdateError& e, const Output& output)
{
#ifndef _WIN32
    // Outside Windows, a table in use whose message has no detail of its own gets a pointer to the
    // doctor command as its detail. Every other error is shown as it came.
    if (e.reason() == UpdateError::Reason::InUse && e.message().detail.empty()) {
        output.error(e.message().caption, e.message().filledText(),
                     "'tabrix-fwupdate doctor' names the program that holds it.");
        return;
    }
#endif
    output.error(e.message().caption, e.message().filledText(), e.message().detail);
}

// The table the command works on: --device, or the only one present.
std::optional<std::string> chooseTable(const CommandLine& line, const Output& output)
{
    // --device is taken as given, without checking that the table is present; a wrong path fails
    // later, when it is opened.
    if (!line.device.empty())
        return line.device;
    const std::vector<std::string> paths = presentTables();
    if (paths.size() == 1)
        return paths.front();
    if (paths.empty()) {
        // No table present is reported as an UpdateError of reason NoTable through reportError, in
        // the same form as the core's other messages.
        reportError(UpdateError(UpdateError::Reason::NoTable,
                                {"QObject", "No Tabrix connected", "Connect an Tabrix instrument.", {}, {}}),
                    output);
        return std::nullopt;
    }
    std::string list;
    // With several tables present, each path is listed, comma-separated, for use with --device,
    // and the command fails.
    for (const std::string& path : paths)
        list += (list.empty() ? "" : ", ") + visibleText(path);
    output.error("Several tables are present", "Choose one with --device PATH: " + list, {});
    return std::nullopt;
}

// Reads a firmware file, or the built-in image when the name is empty.
std::optional<std::string> readFirmware(const std::string& fileName, const std::string& caption, const Output& output)
{
    // An empty name means the built-in image, which update uses unless --firmware is given.
    if (fileName.empty())
        return BuiltInFirmware::image();
    try {
        std::string whyNot;
        auto image = FirmwareFile::read(fileName, whyNot);
        // A missing image comes with the system's reason in whyNot; a failure thrown as a
        // KalderException is reported with its code instead.
        if (!image)
            output.error(caption, "Firmware file not found.", fileName + ": " + whyNot);
        return image;
    } catch (const KalderException& e) {
        output.error(caption, e.what(), fileName + " (" + codeText(e.code()) + ")");
        return std::nullopt;
    }
}

// The updater's own checks of an image, without a table: its size, the reader and the content rules.
UpdateCore::CheckedImage checkImage(const std::string& image, const std::string& name, const Output& output)
{
    try {
        return UpdateCore::checkImage(image);
    } catch (const UpdateError& e) {
        // An UpdateError brings its own filled message; a KalderException its text and code.
        output.error("Bad firmware file", e.message().filledText(), name);
    } catch (const KalderException& e) {
        output.error("Bad firmware file", e.what(), name + " (" + codeText(e.code()) + ")");
    }
    return nullptr;
}

bool confirmed(const std::string& question)
{
    std::printf("%s [y/N] ", question.c_str());
    // The prompt has no line end, so stdout is flushed for it to appear before fgets waits.
    std::fflush(stdout);
    std::array<char, 64> answer{};
    if (!std::fgets(answer.data(), answer.size(), stdin))
        return false;
    return answer[0] == 'y' || answer[0] == 'Y';
}

// The message of a decision in one line: "caption: text", the text's blank lines as blanks and
// its line breaks as commas.
std::string oneLine(const UpdateMessage& message)
{
    std::string text;
    const std::string filled = message.filledText();
    for (std::size_t i = 0; i < filled.size(); ++i) {
        if (filled.compare(i, 2, "\n\n") == 0) {
            text += ' ';
            ++i;
        } else if (filled[i] == '\n') {
            text += ", ";
        } else {
            text += filled[i];
        }
    }
    return std::string(message.caption) + ": " + text;
}

// tabrix-fwupdate's part in the update core's run: the table's line, the question, the progress.
class UpdateSteps : public UpdateCore::UpdateObserver {
public:
    // line, output, path and imageName are held by reference and must outlive the observer;
    // runUpdate keeps all of them in its own scope.
    UpdateSteps(const CommandLine& line, const Output& output, const std::string& path, const std::string& imageName,
                UpdateCore::CheckedImage image)
        : mLine(line), mOutput(output), mPath(path), mImageName(imageName), mImage(std::move(image))
    {
    }

    void progress(const UpdateCore::Progress& progress) override
    {
        // Progress reported before proceed has accepted the write finds no display and is dropped.
        if (mDisplay)
            mDisplay->report(progress);
    }

    void tableRead(const TableVersions& versions) override
    {
        mOutput.line("Tabrix with serial number " + visibleText(versions.serialNumber) + " (" + visibleText(mPath)
                     + "): firmware " + versions.firmwareVersionText());
    }

    bool proceed(const TableVersions& versions) override
    {
        // --yes skips the question. A refusal returns false before any display exists.
        if (!mLine.yes
            && !confirmed("Write " + mImageName + " into this Tabrix now? Do not unplug it during the update."))
            return false;
        // The display is sized by the image's sector count and told whether stdout is a terminal.
        mDisplay.emplace(mOutput, isatty(STDOUT_FILENO) != 0, static_cast<int>(mImage->sectorCount()));
        mOutput.line("Start update Tabrix with serial number " + visibleText(versions.serialNumber));
        return true;
    }

    UpdateCore::CheckedImage image() override { return mImage; }

    // The built-in image's version when no file was named, and 0 for a file.
    std::uint16_t imageVersion() const override { return mLine.firmwareFile.empty() ? BuiltInFirmware::kVersion : 0; }

    /// Ends the progress display, if the download had begun.
    void finish(bool success)
    {
        // There is nothing to end when the write never began, for example after a refusal or an
        // error before proceed.
        if (mDisplay)
            mDisplay->finish(success);
    }

private:
    const CommandLine& mLine;
    const Output& mOutput;
    const std::string& mPath;
    const std::string& mImageName;
    UpdateCore::CheckedImage mImage;
    // Empty until proceed accepts the write.
    std::optional<ProgressDisplay> mDisplay;
};

} // namespace

int runList(const CommandLine& line, const Output& output)
{
    // With --device only that path is listed, present or not; otherwise every table found is
    // listed.
    const std::vector<std::string> paths = line.device.empty() ? presentTables() : std::vector{line.device};
    if (paths.empty())
        output.line("No Tabrix connected.");
    nlohmann::json tables = nlohmann::json::array();
    for (const std::string& path : paths) {
        nlohmann::json table{{"path", path}};
        // "-" remains for a table whose versions could not be read.
        std::string serial = "-";
        std::string firmware = "-";
        // Each table is read in its own try block, so one unreachable table is listed as
        // unavailable while the others are still read.
        try {
            TableConnection connection(path);
            const TableVersions versions = UpdateCore::readVersions(connection);
            table = versionObject(path, versions);
            serial = versions.serialNumber;
            firmware = versions.firmwareVersionText();
            const UpdateCore::Decision decision = UpdateCore::decide(versions);
            switch (decision.verdict) {
            case UpdateCore::Decision::Verdict::Update:
                table["decision"] = "update";
                // An update reason names the built-in version; the other two verdicts use the
                // core's message, flattened to one line.
                table["reason"] = "Firmware " + firmware + " can be updated to "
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
            table["decision"] = "unavailable";
            // The reason is caption, text and, when present, detail. The object for such a table
            // keeps only its path besides these.
            table["reason"] = std::string(message.caption) + ": " + message.filledText()
                              + (message.detail.empty() ? "" : " " + message.detail);
        }
        output.line(visibleText(path) + "  serial " + visibleText(serial) + "  firmware " + firmware + "  "
                    + visibleText(table["reason"].get<std::string>()));
        tables.push_back(std::move(table));
    }
    // One JSON object carries every table, even when none was found; list returns success whatever
    // each table's state.
    output.object({{"event", "list"}, {"tables", tables}});
    return ExitCode::Success;
}

int runInfo(const CommandLine& line, const Output& output)
{
    const auto path = chooseTable(line, output);
    // No table chosen: chooseTable has already reported why.
    if (!path)
        return ExitCode::TableUnavailable;
    try {
        TableConnection connection(*path);
        const TableVersions versions = UpdateCore::readVersions(connection);
        output.line("Path:               " + visibleText(*path));
        output.line("Serial number:      " + visibleText(versions.serialNumber));
        output.line("Bootloader version: " + versions.bootloaderVersionText());
        output.line("Firmware version:   " + versions.firmwareVersionText());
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
    const auto image = readFirmware(line.checkFile, "Bad firmware file", output);
    if (!image)
        return ExitCode::BadFirmwareFile;

    if (line.records) {
        FirmwareParser parser(*image);
        // The parser fills buffer with each record's bytes and count with its length; only the
        // address and length are shown.
        std::array<std::uint8_t, FirmwareParser::kMaxRecordBytes> buffer{};
        std::uint32_t address = 0;
        std::uint32_t count = 0;
        // A fault ends the listing where it occurs; the records before it stay printed.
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
    // Each sector is 0x2000 bytes, so sector 3 covers 0x06000-0x07FFF. Only the sectors the image
    // fills are listed.
    for (std::uint16_t n = 0; n < checked->sectorCount(); ++n) {
        if (!checked->fills(n))
            continue;
        sectors.push_back(n);
        const std::uint32_t start = n * 0x2000u;
        char text[48];
        std::snprintf(text, sizeof text, "%u (0x%05x-0x%05x)", n, start, start + 0x1FFF);
        ranges.emplace_back(text);
    }
    // The count is of the filled sectors, not of the image's sector count.
    output.line(line.checkFile + ": " + std::to_string(image->size()) + " bytes, fills "
                + std::to_string(sectors.size()) + " sector(s)");
    for (const std::string& range : ranges)
        output.line("  sector " + range);
    output.object({{"event", "check"}, {"file", line.checkFile}, {"bytes", image->size()}, {"sectors", sectors}});
    return ExitCode::Success;
}

int runUpdate(const CommandLine& line, const Output& output)
{
    const auto image = readFirmware(line.firmwareFile, "Firmware update failed", output);
    if (!image)
        return ExitCode::BadFirmwareFile;
    // The name appears in the question and in error reports, for example "the built-in firmware"
    // followed by its version.
    const std::string imageName = line.firmwareFile.empty()
                                      ? "the built-in firmware " + VersionText::format(BuiltInFirmware::kVersion)
                                      : line.firmwareFile;
    auto checked = checkImage(*image, imageName, output);
    if (!checked)
        return ExitCode::BadFirmwareFile;

    // The table is chosen only after the image is read and checked, so a bad file fails without
    // opening a table.
    const auto path = chooseTable(line, output);
    if (!path)
        return ExitCode::TableUnavailable;

    UpdateSteps steps(line, output, *path, imageName, std::move(checked));
    UpdateCore::Outcome outcome;
    try {
        // runUpdate calls back into steps. On each exception below, the display is ended as failed
        // before the error is shown.
        outcome = UpdateCore::runUpdate(*path, steps);
    } catch (const UpdateError& e) {
        steps.finish(false);
        reportError(e, output);
        // UpToDate and NotSupported get exit statuses of their own; every other UpdateError counts
        // as the table being unavailable.
        switch (e.reason()) {
        case UpdateError::Reason::UpToDate:
            return ExitCode::NoUpdateRequired;
        case UpdateError::Reason::NotSupported:
            return ExitCode::NotSupported;
        default:
            return ExitCode::TableUnavailable;
        }
    } catch (const KalderException& e) {
        steps.finish(false);
        // Any other KalderException during the run counts as a failed download, hence the advice
        // to run the update again.
        output.error("Firmware update failed",
                     "The table may be left in its bootloader; run the update again to complete it.",
                     std::string(e.what()) + " (" + codeText(e.code()) + ")");
        return ExitCode::DownloadFailed;
    }
    // An outcome with nothing written ends as declined, without ending the display.
    if (!outcome.written) {
        output.error("Update cancelled", "Nothing was written to the table.", {});
        return ExitCode::Declined;
    }
    steps.finish(true);

    // A firmwareAfter of 0 is shown as "-" in both the line and the JSON.
    const std::string after = outcome.firmwareAfter == 0 ? "-" : VersionText::format(outcome.firmwareAfter);
    output.line("Firmware update finished. The Tabrix now runs firmware " + after + ".");
    output.object({{"event", "result"},
                   {"outcome", "success"},
                   {"path", *path},
                   {"serial", outcome.before.serialNumber},
                   {"firmwareBefore", outcome.before.firmwareVersionText()},
                   {"firmwareAfter", after}});
    return ExitCode::Success;
}
