/*
 * Implements the update flow: readVersions and decide judge a table, checkImage judges an image
 * without one, download writes it sector by sector, and runUpdate chains these for one table,
 * calling the observer at each step. Each step opens its own TableConnection and closes it when
 * leaving its scope, so a full update opens the table three times.
 */
#include "updater/core/UpdateCore.h"

#include "communication/VelaTableComInfo.h"
#include "communication/VelaTableComManager.h"
#include "firmware/CheckedFirmware.h"
#include "firmware/TabrixFirmwareHandle.h"
#include "updater/core/TableConnection.h"
#include "utilities/KalderException.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace Kalder::Tabrix {

using Kalder::DeviceDriver::Tabrix::Firmware::CheckedFirmware;

namespace UpdateCore {

namespace {

// The serial number as the decision reads it, as Qt's base-10 unsigned conversion does: blanks
// around it and a leading '+' are allowed, then digits only, within 32 bits; 0 for anything else.
std::uint64_t serialValue(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    // " +42 " gives 42; "42a" gives 0; "4294967296" gives 0 because it is past 32 bits; a bare "+"
    // is empty after the sign and gives 0.
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return 0;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the value is at most 4294967295 before the next multiply
        // and the 64-bit arithmetic cannot overflow.
        if (value > std::numeric_limits<std::uint32_t>::max())
            return 0;
    }
    return value;
}

} // namespace

int sectorPercent(long long remaining, long long total)
{
    // A total of zero (or a broken estimate) must not turn into a division by zero or a value
    // outside the download's share of the bar.
    float share = 0.0f;
    // Remaining 300 of a total of 1000: share 0.3, then 90 - 0.3 x 75 = 67.5, truncated to 67; a
    // remaining equal to or above the total gives 15.
    if (total > 0)
        share = std::clamp(static_cast<float>(remaining) / static_cast<float>(total), 0.0f, 1.0f);
    const float span = static_cast<float>(Progress::kDownloaded - Progress::kPrepared);
    return static_cast<int>(std::trunc(static_cast<float>(Progress::kDownloaded) - share * span));
}

TableVersions readVersions(TableConnection& connection)
{
    TableVersions versions;
    // Taken outside the try, so the connection's NoTable, InUse or Disconnected errors pass
    // unchanged; only failures of the reads become Unreadable.
    const auto manager = connection.manager();
    try {
        unsigned int bootloader = 0;
        unsigned int firmware = 0;
        unsigned int print = 0;
        manager->getInfo()->getVersions(bootloader, firmware, print);
        versions.bootloaderVersion = bootloader;
        versions.firmwareVersion = firmware;
        versions.printVersion = print;
        versions.serialNumber = manager->serialNumber();
    } catch (const Kalder::Utilities::KalderException& e) {
        throw UpdateError(UpdateError::Reason::Unreadable,
                          UpdateMessage::from(MessageCatalogue::kUnreadable, {}, UpdateMessage::detailOf(e)));
    }
    return versions;
}

Decision decide(const TableVersions& versions)
{
    // Both ends are inclusive: 0x0107 and 0x0900 are up to date, while 0x0106 is judged by its
    // serial.
    if (versions.firmwareVersion >= kFirstCurrentVersion && versions.firmwareVersion <= kLastCurrentVersion)
        return {Decision::Verdict::UpToDate, UpdateMessage::from(MessageCatalogue::kUpToDate)};
    if (serialValue(versions.serialNumber) != 0)
        return {};
    return {Decision::Verdict::NotSupported,
            UpdateMessage::from(MessageCatalogue::kNotSupported,
                                {versions.serialNumber, versions.bootloaderVersionText(),
                                 versions.firmwareVersionText(), versions.printVersionText()})};
}

void requireUpdate(const TableVersions& versions)
{
    Decision decision = decide(versions);
    switch (decision.verdict) {
    case Decision::Verdict::Update:
        return;
    case Decision::Verdict::UpToDate:
        throw UpdateError(UpdateError::Reason::UpToDate, std::move(decision.message));
    case Decision::Verdict::NotSupported:
        throw UpdateError(UpdateError::Reason::NotSupported, std::move(decision.message));
    }
}

void checkImageSize(std::size_t size)
{
    // Exactly 10000 bytes is refused; 10001 bytes passes on to the content checks.
    if (size <= kMinimumImageSize)
        throw UpdateError(UpdateError::Reason::BadImage,
                          UpdateMessage::from(MessageCatalogue::kBadImage, {std::to_string(size)}));
}

CheckedImage checkImage(const std::string& image)
{
    checkImageSize(image.size());
    return std::make_shared<const CheckedFirmware>(image);
}

void download(const std::string& devicePath, const std::function<CheckedImage()>& image, const ProgressSink& progress)
{
    TableConnection connection(devicePath);
    const auto handle = connection.firmwareHandle();
    handle->loadFirmware(image());
    // The estimate taken after loading and before bootloader entry is the total that every Sector
    // report is measured against.
    const std::uint32_t total = handle->estimatedTime();
    handle->enterBootloader();
    // sectorCount is read on each pass; estimates are only queried when a progress sink is set.
    for (std::uint16_t sector = 0; sector < handle->sectorCount(); ++sector) {
        if (progress) {
            const std::uint32_t remaining = handle->estimatedTime();
            progress({Progress::Phase::Sector, sectorPercent(remaining, total), sector, remaining, total});
        }
        // The report comes before the sector's commands, so a sink that throws ends the download
        // with that sector untouched; the connection closes as the exception leaves.
        handle->downloadSector(sector);
    }
    handle->finishDownload();
}

Outcome runUpdate(const std::string& devicePath, UpdateObserver& observer)
{
    Outcome outcome;
    observer.progress({Progress::Phase::Started, Progress::kStarted, -1, 0, 0});
    {
        // This first connection closes at the end of the block, before the observer is told, so
        // the table is not held open during tableRead and proceed.
        TableConnection connection(devicePath);
        outcome.before = readVersions(connection);
    }
    observer.tableRead(outcome.before);
    observer.progress({Progress::Phase::Prepared, Progress::kPrepared, -1, 0, 0});
    requireUpdate(outcome.before);
    if (!observer.proceed(outcome.before))
        return outcome;

    download(
        devicePath, [&observer] { return observer.image(); },
        [&observer](const Progress& progress) { observer.progress(progress); });
    outcome.written = true;
    observer.progress({Progress::Phase::Downloaded, Progress::kDownloaded, -1, 0, 0});

    try {
        TableConnection connection(devicePath);
        outcome.firmwareAfter = static_cast<std::uint16_t>(readVersions(connection).firmwareVersion);
        // A read that succeeds but reports 0 leaves readBack false with no failure text.
        outcome.readBack = outcome.firmwareAfter != 0;
    } catch (const UpdateError& e) {
        // The download itself has been verified; an unreadable table afterwards is not a failure.
        outcome.readBackFailure = std::string(e.message().caption) + ": " + e.message().filledText()
                                  + (e.message().detail.empty() ? "" : " (" + e.message().detail + ")");
    } catch (const std::exception& e) {
        outcome.readBackFailure = e.what();
    } catch (...) {
        outcome.readBackFailure = "unknown failure";
    }
    if (outcome.firmwareAfter == 0)
        outcome.firmwareAfter = observer.imageVersion();
    return outcome;
}

} // namespace UpdateCore

} // namespace Kalder::Tabrix
