#include "Commands.h"

#include "ExitCode.h"
#include "ProgressDisplay.h"
#include "TableDiscovery.h"
#include "firmware/FirmwareFile.h"
#include "firmware/FirmwareParser.h"
#include "firmware/TabrixFirmwareHandle.h"
#include "updater/BuiltInFirmware.h"
#include "updater/TabrixConnection.h"
#include "updater/TabrixFWUpdater.h"
#include "utilities/MessageException.h"
#include "utilities/TabrixException.h"
#include "utilities/VisibleText.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <unistd.h>

using Kalder::DeviceDriver::Tabrix::Firmware::FirmwareFile;
using Kalder::DeviceDriver::Tabrix::Firmware::FirmwareParser;
using Kalder::DeviceDriver::Tabrix::Firmware::TabrixFirmwareHandle;
using Kalder::Utilities::KalderException;

namespace {

// Text from the table (its serial number above all) with control characters shown visibly, so
// that an escape sequence in it cannot act on the terminal. JSON output escapes on its own.
QString shown(const QString& text)
{
    return QString::fromStdString(Kalder::Utilities::visibleText(text.toStdString()));
}

QString codeText(std::int32_t code)
{
    return QString("0x%1").arg(static_cast<std::uint32_t>(code), 0, 16);
}

QJsonObject versionObject(const QString& path, const TabrixVersionInfo& info)
{
    return {{"path", path},
            {"serial", info.serialNumber},
            {"bootloader", info.bootloaderVersionText()},
            {"firmware", info.firmwareVersionText()},
            {"print", info.printVersionText()}};
}

// The table the command works on: --device, or the only one present.
std::optional<QString> chooseTable(const CommandLine& line, const Output& output)
{
    if (!line.device.isEmpty())
        return line.device;
    const QStringList paths = presentTables();
    if (paths.size() == 1)
        return paths.front();
    if (paths.isEmpty()) {
        output.error(QCoreApplication::translate("QObject", "No Tabrix connected"),
                     QCoreApplication::translate("QObject", "Connect an Tabrix instrument."), QString());
        return std::nullopt;
    }
    output.error("Several tables are present", "Choose one with --device PATH: " + paths.join(", "), QString());
    return std::nullopt;
}

// Reads a firmware file, or the built-in image when the name is empty.
std::optional<QByteArray> readFirmware(const QString& fileName, const QString& caption, const Output& output)
{
    if (fileName.isEmpty()) {
        QByteArray image = BuiltInFirmware::image();
        if (image.isEmpty())
            output.error(caption, "The built-in firmware is missing from this program.", QString());
        else
            return image;
        return std::nullopt;
    }
    // Read with a size cap: a file far larger than any firmware is refused before it is read.
    std::string whyNot;
    std::optional<std::string> bytes;
    try {
        bytes = FirmwareFile::read(std::filesystem::path(fileName.toStdU16String()), whyNot);
    } catch (const KalderException& e) {
        output.error("Bad firmware file", QString::fromLocal8Bit(e.what()), fileName + " (" + codeText(e.code()) + ")");
        return std::nullopt;
    }
    if (!bytes) {
        output.error(caption, QCoreApplication::translate("MainWindow", "Firmware file not found."),
                     fileName + ": " + QString::fromLocal8Bit(whyNot.c_str()));
        return std::nullopt;
    }
    return QByteArray::fromStdString(*bytes);
}

// The updater's own checks of an image, without a table: its size, the reader and the content rules.
// On success gives the handle, whose map tells the sectors.
std::unique_ptr<TabrixFirmwareHandle> checkImage(const QByteArray& image, const QString& name, const Output& output)
{
    try {
        TabrixFWUpdater::CheckImageSize(image);
        auto handle = std::make_unique<TabrixFirmwareHandle>(nullptr);
        handle->loadFirmware(image.toStdString());
        return handle;
    } catch (const MessageException& e) {
        output.error("Bad firmware file", e.text(), name);
    } catch (const KalderException& e) {
        output.error("Bad firmware file", QString::fromLocal8Bit(e.what()), name + " (" + codeText(e.code()) + ")");
    }
    return nullptr;
}

bool confirmed(const QString& question)
{
    std::printf("%s [y/N] ", qPrintable(question));
    std::fflush(stdout);
    std::array<char, 64> answer{};
    if (!std::fgets(answer.data(), answer.size(), stdin))
        return false;
    return answer[0] == 'y' || answer[0] == 'Y';
}

} // namespace

int runList(const CommandLine& line, const Output& output)
{
    const QStringList paths = line.device.isEmpty() ? presentTables() : QStringList{line.device};
    if (paths.isEmpty())
        output.line("No Tabrix connected.");
    QJsonArray tables;
    for (const QString& path : paths) {
        QJsonObject table{{"path", path}};
        try {
            TabrixConnection connection(path);
            const TabrixVersionInfo info = TabrixFWUpdater::ReadVersionInfo(connection);
            table = versionObject(path, info);
            try {
                TabrixFWUpdater::CheckUpdateRequired(info);
                table["decision"] = "update";
                table["reason"] = "Firmware " + info.firmwareVersionText() + " can be updated to " +
                                  TabrixVersionInfo::versionText(BuiltInFirmware::kVersion) + ".";
            } catch (const MessageException& e) {
                const bool current = e.caption() == TabrixFWUpdater::tr("No update required");
                table["decision"] = current ? "up-to-date" : "not-supported";
                table["reason"] = e.caption() + ": " + QString(e.text()).replace("\n\n", " ").replace('\n', ", ");
            }
        } catch (const MessageException& e) {
            table["decision"] = "unavailable";
            table["reason"] = e.caption() + ": " + e.text() + (e.detail().isEmpty() ? "" : " " + e.detail());
        }
        tables.append(table);
        output.line(shown(QString("%1  serial %2  firmware %3  %4")
                              .arg(path, table["serial"].toString("-"), table["firmware"].toString("-"),
                                   table["reason"].toString())));
    }
    output.object({{"event", "list"}, {"tables", tables}});
    return ExitCode::Success;
}

int runInfo(const CommandLine& line, const Output& output)
{
    const auto path = chooseTable(line, output);
    if (!path)
        return ExitCode::TableUnavailable;
    try {
        TabrixConnection connection(*path);
        const TabrixVersionInfo info = TabrixFWUpdater::ReadVersionInfo(connection);
        output.line("Path:               " + shown(*path));
        output.line("Serial number:      " + shown(info.serialNumber));
        output.line("Bootloader version: " + info.bootloaderVersionText());
        output.line("Firmware version:   " + info.firmwareVersionText());
        output.line("Print version:      " + info.printVersionText());
        QJsonObject object = versionObject(*path, info);
        object["event"] = "info";
        output.object(object);
        return ExitCode::Success;
    } catch (const MessageException& e) {
        output.error(e.caption(), e.text(), e.detail());
        return ExitCode::TableUnavailable;
    }
}

int runCheck(const CommandLine& line, const Output& output)
{
    const auto image = readFirmware(line.checkFile, "Bad firmware file", output);
    if (!image)
        return ExitCode::BadFirmwareFile;

    if (line.records) {
        FirmwareParser parser(image->toStdString());
        std::array<std::uint8_t, FirmwareParser::kMaxRecordBytes> buffer{};
        std::uint32_t address = 0;
        std::uint32_t count = 0;
        try {
            while (parser.nextDataRecord(address, buffer, count)) {
                output.line(QString("0x%1 %2").arg(address, 8, 16, QLatin1Char('0')).arg(count, 3));
                output.object({{"event", "record"}, {"address", static_cast<qint64>(address)}, {"length", int(count)}});
            }
        } catch (const KalderException&) {
            // reported with its code by the full check below
        }
    }

    const auto handle = checkImage(*image, line.checkFile, output);
    if (!handle)
        return ExitCode::BadFirmwareFile;
    QJsonArray sectors;
    QStringList ranges;
    for (std::uint16_t n = 0; n < handle->sectorCount(); ++n) {
        if (!handle->isPending(n))
            continue;
        sectors.append(n);
        const std::uint32_t start = n * 0x2000u;
        ranges << QString("%1 (0x%2-0x%3)")
                      .arg(n)
                      .arg(start, 5, 16, QLatin1Char('0'))
                      .arg(start + 0x1FFF, 5, 16, QLatin1Char('0'));
    }
    output.line(QString("%1: %2 bytes, fills %3 sector(s)").arg(line.checkFile).arg(image->size()).arg(sectors.size()));
    for (const QString& range : ranges)
        output.line("  sector " + range);
    output.object({{"event", "check"}, {"file", line.checkFile}, {"bytes", image->size()}, {"sectors", sectors}});
    return ExitCode::Success;
}

int runUpdate(const CommandLine& line, const Output& output)
{
    const auto image = readFirmware(line.firmwareFile, "Firmware update failed", output);
    if (!image)
        return ExitCode::BadFirmwareFile;
    const QString imageName = line.firmwareFile.isEmpty()
                                  ? "the built-in firmware " + TabrixVersionInfo::versionText(BuiltInFirmware::kVersion)
                                  : line.firmwareFile;
    const auto checked = checkImage(*image, imageName, output);
    if (!checked)
        return ExitCode::BadFirmwareFile;
    int sectorCount = checked->sectorCount();

    const auto path = chooseTable(line, output);
    if (!path)
        return ExitCode::TableUnavailable;

    TabrixVersionInfo before;
    try {
        TabrixConnection connection(*path);
        before = TabrixFWUpdater::ReadVersionInfo(connection);
    } catch (const MessageException& e) {
        output.error(e.caption(), e.text(), e.detail());
        return ExitCode::TableUnavailable;
    }
    output.line(shown(QString("Tabrix with serial number %1 (%2): firmware %3")
                          .arg(before.serialNumber, *path, before.firmwareVersionText())));
    try {
        TabrixFWUpdater::CheckUpdateRequired(before);
    } catch (const MessageException& e) {
        output.error(e.caption(), e.text(), e.detail());
        return e.caption() == TabrixFWUpdater::tr("No update required") ? ExitCode::NoUpdateRequired
                                                                        : ExitCode::NotSupported;
    }

    if (!line.yes &&
        !confirmed(QString("Write %1 into this Tabrix now? Do not unplug it during the update.").arg(imageName))) {
        output.error("Update cancelled", "Nothing was written to the table.", QString());
        return ExitCode::Declined;
    }

    TabrixFWUpdater updater;
    updater.SetDevicePath(*path);
    updater.SetFirmwareImage(*image);
    ProgressDisplay progress(output, isatty(STDOUT_FILENO), sectorCount);
    QObject::connect(&updater, &TabrixFWUpdater::ProgressEvent,
                     [&progress](int current, int total) { progress.report(current, total); });
    output.line(QString("Start update Tabrix with serial number %1").arg(shown(before.serialNumber)));
    try {
        updater.DownloadFirmware();
    } catch (const MessageException& e) {
        progress.finish(false);
        output.error(e.caption(), e.text(), e.detail());
        return ExitCode::TableUnavailable;
    } catch (const KalderException& e) {
        progress.finish(false);
        output.error("Firmware update failed",
                     "The table may be left in its bootloader; run the update again to complete it.",
                     QString::fromLocal8Bit(e.what()) + " (" + codeText(e.code()) + ")");
        return ExitCode::DownloadFailed;
    }
    progress.finish(true);

    QString after = "-";
    try {
        TabrixConnection connection(*path);
        after = TabrixFWUpdater::ReadVersionInfo(connection).firmwareVersionText();
    } catch (const MessageException&) {
        if (line.firmwareFile.isEmpty())
            after = TabrixVersionInfo::versionText(BuiltInFirmware::kVersion);
    }
    output.line(QString("Firmware update finished. The Tabrix now runs firmware %1.").arg(after));
    output.object({{"event", "result"},
                   {"outcome", "success"},
                   {"path", *path},
                   {"serial", before.serialNumber},
                   {"firmwareBefore", before.firmwareVersionText()},
                   {"firmwareAfter", after}});
    return ExitCode::Success;
}
