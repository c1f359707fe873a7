// tabrix-fwupdate update --all: every table present, each read, decided and written through its own
// connection and update core on a thread of its own, all at once. One question lists the tables to
// be written when a real one is among them. An interrupt follows the rules of a single update for
// every table: before its download nothing is written, during it the first only warns.
#include "station/StationCommands.h"

#include "ExitCode.h"
#include "commands/CommandHelpers.h"
#include "selection/ChosenImage.h"
#include "selection/TableDiscovery.h"
#include "station/StationDisplay.h"
#include "station/TableJob.h"
#include "updater/core/MessageCatalogue.h"
#include "utilities/CommandLineParser.h"
#include "utilities/VisibleText.h"

#include <array>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Kalder::Tabrix::Cli {

using Kalder::Utilities::visibleText;

namespace {

// Holds every table that may be updated until all have been read, so that one answer covers them.
class AllTablesGate : public WriteGate {
public:
    explicit AllTablesGate(std::size_t tables) : mTables(tables) {}

    bool mayWrite(const std::string& path, const TableVersions& versions) override
    {
        std::unique_lock lock(mMutex);
        mWaiting.emplace_back(path, versions);
        mHeard.insert(path);
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return mAnswer.has_value(); });
        return *mAnswer;
    }

    void settled(const std::string& path) override
    {
        const std::lock_guard lock(mMutex);
        mHeard.insert(path);
        mChanged.notify_all();
    }

    /// Waits until every table has asked or ended; returns those that asked.
    std::vector<std::pair<std::string, TableVersions>> waitForAll()
    {
        std::unique_lock lock(mMutex);
        mChanged.wait(lock, [this] { return mHeard.size() >= mTables; });
        return mWaiting;
    }

    void answer(bool write)
    {
        const std::lock_guard lock(mMutex);
        mAnswer = write;
        mChanged.notify_all();
    }

private:
    const std::size_t mTables;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::set<std::string> mHeard;
    std::vector<std::pair<std::string, TableVersions>> mWaiting;
    std::optional<bool> mAnswer;
};

} // namespace

int runUpdateAll(const CommandLine& line, const Output& output)
{
    if (!line.device.empty()) {
        output.error("Choose all tables or one", "--all updates every table present; it goes without --device.", {});
        return ExitCode::Usage;
    }
    Interruption interruption;
    std::optional<ChosenImage> image;
    try {
        image = ChosenImage::load(line, output, interruption);
    } catch (const Interruption::Interrupted& stop) {
        output.error("Update interrupted", "Nothing was written to any table.", {});
        return Interruption::exitStatus(stop.signal);
    }
    if (!image)
        return ExitCode::BadFirmwareFile;
    const std::vector<std::string> paths = presentTables();
    if (paths.empty()) {
        output.error(MessageCatalogue::kNoTable.caption, MessageCatalogue::kNoTable.text, {});
        return ExitCode::TableUnavailable;
    }

    StationDisplay display(output, isatty(STDOUT_FILENO) != 0, image->image);
    AllTablesGate gate(paths.size());
    std::vector<std::unique_ptr<TableJob>> jobs;
    for (const std::string& path : paths) {
        jobs.push_back(std::make_unique<TableJob>(path, display, gate, interruption, image->image, image->version,
                                                  image->recorded));
        jobs.back()->start();
    }

    const auto waiting = gate.waitForAll();
    bool write = true;
    const bool anyReal =
        std::any_of(waiting.begin(), waiting.end(), [](const auto& table) { return !isSimulatedTable(table.first); });
    if (anyReal && !line.yes && !interruption.signalled()) {
        display.pause();
        std::string list;
        for (const auto& [path, versions] : waiting)
            list += "  " + visibleText(versions.serialNumber) + " (" + visibleText(path) + "), "
                    + firmwareText(versions) + "\n";
        output.prompt("These " + std::to_string(waiting.size()) + " table(s) are to be written:\n" + list);
        // An interrupt while the question waits counts as yes, for every table's bootloader entry
        // then ends its turn with nothing written (Interruption::beginFlashing).
        write = confirmed("Write " + image->name + " into them now? Do not unplug them during the update.", output,
                          interruption, true);
        display.resume();
    }
    gate.answer(write);
    for (const auto& job : jobs)
        job->join();
    display.close();
    int status = display.status();
    for (const auto& job : jobs)
        if (job->signal() != 0 && status != ExitCode::DownloadFailed) {
            status = Interruption::exitStatus(job->signal());
            break;
        }
    display.summary(status);
    return status;
}

} // namespace Kalder::Tabrix::Cli
