/*
 * Drives the device updater against one simulated table on the shared bus under a fixed name, so
 * runs must follow one another and each must unplug before the next plugs. A clean first update
 * counts the commands of a full download. After that, each run arms one fault, starts the watchdog
 * and updates. It judges the result by comparing the flash with the sectors the built-in image
 * fills, then by reading the version back. After a reported failure, a second update runs as the
 * user would, replugging a table that was pulled out. Exceptions outside the product's families
 * become defects, though the run carries on.
 */
#include "FaultMatrixRunner.h"

#include "firmware/CheckedFirmware.h"
#include "firmware/FlashMemoryMap.h"
#include "sim/bridge/SimBus.h"
#include "sim/table/SimTable.h"
#include "updater/core/BuiltInFirmware.h"
#include "updater/core/TableConnection.h"
#include "updater/core/UpdateCore.h"
#include "utilities/KalderException.h"

#include <boost/format.hpp>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

using namespace Kalder::Tabrix;

using Kalder::DeviceDriver::Tabrix::Firmware::FlashMemoryMap;
using Kalder::DeviceDriver::Tabrix::Sim::Fault;
using Kalder::DeviceDriver::Tabrix::Sim::FaultKind;
using Kalder::DeviceDriver::Tabrix::Sim::SimBus;
using Kalder::DeviceDriver::Tabrix::Sim::SimTable;
using Kalder::DeviceDriver::Tabrix::Sim::TableSettings;

namespace {

// The single bus name every run plugs and unplugs, so a run must unplug before the next one plugs.
constexpr const char* kTableName = "matrix";
// The firmware version each freshly plugged table reports before any update.
constexpr std::uint16_t kStartVersion = 0x0105;

// An update takes about 45 s of table time; a run (two updates and their failures) far less than
// this. A product loop that keeps sleeping on the virtual clock passes the limit in moments.
constexpr auto kRealLimit = std::chrono::seconds(300);
constexpr auto kVirtualLimit = std::chrono::minutes(30);

// The caption and filled text, then the detail in brackets only when it is present.
std::string describe(const UpdateError& e)
{
    std::string text = std::string(e.message().caption) + ": " + e.message().filledText();
    if (!e.message().detail.empty())
        text += " [" + e.message().detail + "]";
    return text;
}

std::string describe(const Kalder::Utilities::KalderException& e)
{
    // The `%2$x` directive prints the second argument in lower-case hex, so code 31 appears as
    // `(0x1f)` after the message.
    return (boost::format("%1% (0x%2$x)") % e.what() % static_cast<std::uint32_t>(e.code())).str();
}

// Runs one step of the product as the update worker would, telling reported failures (the
// exceptions meant to reach the user) from anything else escaping, which is a defect.
template <class Step>
std::optional<std::string> reportedFailureOf(Step&& step, std::vector<std::string>& defects)
{
    // Exceptions not derived from std::exception are not caught here and leave the run.
    try {
        step();
        return std::nullopt;
    } catch (const UpdateError& e) {
        return describe(e);
    } catch (const Kalder::Utilities::KalderException& e) {
        return describe(e);
    } catch (const std::exception& e) {
        defects.push_back(std::string("an exception outside the product's family escaped: ") + e.what());
        // The foreign exception is still returned as a failure, so the run goes on to its second
        // update.
        return std::string(e.what());
    }
}

std::string flashFilePath()
{
    // Kept in memory where the system offers it: the table writes its flash after every change.
    const std::filesystem::path folder = std::filesystem::is_directory("/dev/shm")
                                             ? std::filesystem::path("/dev/shm")
                                             : std::filesystem::temp_directory_path();
    // The process id in the name keeps test processes running side by side from sharing a flash
    // file.
    return (folder / ("tabrix-matrix-" + std::to_string(::getpid()) + ".flash")).string();
}

} // namespace

// Loads the built-in image into a flash map and keeps a copy of each sector it fills, with the
// sector's start address, as the reference for every later flash comparison.
FaultMatrixRunner::FaultMatrixRunner()
    : mWatchdog(kRealLimit, kVirtualLimit), mImage(BuiltInFirmware::image()), mFlashFile(flashFilePath())
{
    FlashMemoryMap map;
    map.loadText(mImage);
    for (std::uint16_t n = 0; n < map.sectorCount(); ++n) {
        std::uint32_t start = 0;
        // Sectors the image does not touch are skipped, so flashHoldsImage never compares them.
        if (!map.hasSector(n, start))
            continue;
        std::vector<std::uint8_t> bytes(FlashMemoryMap::kSectorSize);
        map.copySector(n, start, bytes);
        mExpectedSectors.emplace_back(start, std::move(bytes));
    }
}

FaultMatrixRunner::~FaultMatrixRunner()
{
    SimBus::instance().unplug(kTableName);
    // The error_code overload keeps a missing file from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove(mFlashFile, ignored);
}

TableSettings FaultMatrixRunner::settings(bool keepFlashOnUnplug) const
{
    TableSettings settings;
    settings.speed = 1.0;
    settings.firmwareVersion = kStartVersion;
    settings.serialNumber = "12345";
    // A table pulled out and plugged in again powers up with the flash it had.
    if (keepFlashOnUnplug)
        settings.flashFile = mFlashFile;
    return settings;
}

std::size_t FaultMatrixRunner::commandCount()
{
    // Zero doubles as not yet counted; the clean run happens once, on the first call.
    if (mCommandCount != 0)
        return mCommandCount;
    SimBus& bus = SimBus::instance();
    const std::string path = bus.plug(kTableName, settings(false));
    const auto table = bus.table(kTableName);
    std::vector<std::string> defects;
    mWatchdog.arm("clean update");
    const auto failure = update(path, defects);
    mWatchdog.disarm();
    bus.unplug(kTableName);
    // A fault-free update must report no failure, raise no defect and leave the image in flash;
    // otherwise no cell of the matrix means anything.
    if (failure || !defects.empty() || !flashHoldsImage(*table))
        throw std::runtime_error("a clean update does not succeed: " + failure.value_or("flash differs"));
    // The shared_ptr taken before unplugging keeps the table's record of received frames readable
    // here.
    mCommandCount = table->receivedFrames().size();
    return mCommandCount;
}

MatrixRunResult FaultMatrixRunner::run(const Fault& fault, const std::string& what)
{
    MatrixRunResult result;
    SimBus& bus = SimBus::instance();
    const bool unplugs = fault.kind == FaultKind::Unplug;
    std::error_code ignored;
    // Each run starts from a fresh flash. Only an Unplug run passes the file to the table, so that
    // a replugged table powers up with the flash it had when pulled.
    std::filesystem::remove(mFlashFile, ignored);
    const std::string path = bus.plug(kTableName, settings(unplugs));
    const std::shared_ptr<SimTable> table = bus.table(kTableName);
    table->addFault(fault);

    mWatchdog.arm(what);
    const auto failure = update(path, result.defects);
    // For example, with after set to 10, a table that received only 10 frames saw the update end
    // before the fault's command, so the cell tested nothing.
    if (table->receivedFrames().size() <= fault.after)
        result.defects.push_back("the fault never struck: the table received only "
                                 + std::to_string(table->receivedFrames().size()) + " commands");
    if (!failure) {
        result.succeeded = true;
        checkTableIsCurrent(path, *table, "after a reported success", result.defects);
    } else {
        result.failure = *failure;
        std::shared_ptr<SimTable> now = bus.table(kTableName);
        // An empty pointer means the fault took the table off the bus.
        if (!now) {
            // Pulled out: the user plugs the same table in again.
            bus.plug(kTableName, settings(unplugs));
            now = bus.table(kTableName);
        }
        const auto second = updateAsUser(path, result.secondNotNeeded, result.defects);
        if (second) {
            result.secondFailure = *second;
        } else {
            // The second update counts as succeeded only if the currency check added no defect;
            // comparing the counts before and after isolates that check.
            const std::size_t before = result.defects.size();
            checkTableIsCurrent(path, *now, "after the second update", result.defects);
            result.secondSucceeded = result.defects.size() == before;
        }
    }
    // The watchdog stays armed across both updates and both checks.
    mWatchdog.disarm();
    bus.unplug(kTableName);
    return result;
}

std::optional<std::string> FaultMatrixRunner::update(const std::string& path, std::vector<std::string>& defects)
{
    using Kalder::DeviceDriver::Tabrix::Firmware::CheckedFirmware;
    return reportedFailureOf(
        [&] {
            // Checks the image size first, as the worker does; the factory lambda builds a
            // CheckedFirmware from the image whenever the download asks for one.
            UpdateCore::checkImageSize(mImage.size());
            UpdateCore::download(path, [&] { return std::make_shared<const CheckedFirmware>(mImage); }, {});
        },
        defects);
}

std::optional<std::string> FaultMatrixRunner::updateAsUser(const std::string& path, bool& notNeeded,
                                                           std::vector<std::string>& defects)
{
    // As the worker does it: read the table again, decide, download.
    TableVersions info;
    auto failure = reportedFailureOf(
        [&] {
            TableConnection connection(path);
            info = UpdateCore::readVersions(connection);
        },
        defects);
    if (failure)
        return "reading the versions: " + *failure;
    // A refusal to update counts as not needed only when the table already runs the built-in
    // version; any other refusal is returned as a failure with the prefix `decision:`.
    try {
        UpdateCore::requireUpdate(info);
    } catch (const UpdateError& e) {
        if (info.firmwareVersion != BuiltInFirmware::kVersion)
            return "decision: " + describe(e);
        notNeeded = true;
        return std::nullopt;
    }
    return update(path, defects);
}

void FaultMatrixRunner::checkTableIsCurrent(const std::string& path, const SimTable& table, const std::string& when,
                                            std::vector<std::string>& defects)
{
    // The flash bytes are checked before the version is read, and a mismatch ends the check with
    // one defect.
    if (!flashHoldsImage(table)) {
        defects.push_back("the flash differs from the image " + when);
        return;
    }
    TableVersions info;
    const auto failure = reportedFailureOf(
        [&] {
            // Opens a fresh connection on the same path, because the update's own connection has
            // ended by now.
            TableConnection connection(path);
            info = UpdateCore::readVersions(connection);
        },
        defects);
    if (failure)
        defects.push_back("the table cannot be read " + when + ": " + *failure);
    else if (info.firmwareVersion != BuiltInFirmware::kVersion)
        defects.push_back("the table runs firmware " + info.firmwareVersionText() + " " + when);
}

bool FaultMatrixRunner::flashHoldsImage(const SimTable& table) const
{
    const std::vector<std::uint8_t> flash = table.flash();
    return std::all_of(mExpectedSectors.begin(), mExpectedSectors.end(), [&](const auto& sector) {
        // Each sector must lie wholly inside the flash before its bytes are compared: a sector
        // starting at 0x1000 needs at least 0x1000 plus kSectorSize bytes of flash.
        return sector.first + sector.second.size() <= flash.size()
               && std::equal(sector.second.begin(), sector.second.end(), flash.begin() + sector.first);
    });
}
