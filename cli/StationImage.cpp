/*
 * Builds a StationImage from the command line, taking the built-in firmware when no file is named
 * and otherwise the named file. The text is then checked by the update core, and the result keeps
 * the checked image and its sector count. Every failure, in reading or in checking, is reported
 * through the given Output under the firmware's name and gives an empty optional instead of an
 * exception. isSimulatedTable, separately, recognises a simulated table's path by its bus scheme
 * prefix.
 */
#include "StationImage.h"
#include "ErrorCodeText.h"

#include "CommandHelpers.h"
#include "firmware/CheckedFirmware.h"
#include "firmware/FirmwareFile.h"
#include "sim/bridge/SimBus.h"
#include "updater/BuiltInFirmware.h"
#include "utilities/KalderException.h"
#include "utilities/VersionText.h"

#include <cstdio>

using Kalder::DeviceDriver::Tabrix::Firmware::FirmwareFile;
using Kalder::Utilities::KalderException;

std::optional<StationImage> StationImage::load(const CommandLine& line, const Output& output)
{
    StationImage station;
    std::optional<std::string> text;
    // An empty firmwareFile selects the built-in image, whose version is known, so the name
    // carries that version in its formatted form.
    if (line.firmwareFile.empty()) {
        text = BuiltInFirmware::image();
        station.name = "the built-in firmware " + Kalder::Utilities::VersionText::format(BuiltInFirmware::kVersion);
        station.version = BuiltInFirmware::kVersion;
    } else {
        station.name = line.firmwareFile;
        // A file's version is left 0 here; only the built-in image sets one.
        station.version = 0;
        try {
            std::string whyNot;
            text = FirmwareFile::read(line.firmwareFile, whyNot);
            // FirmwareFile::read reports an unreadable file by an empty result with its reason in
            // whyNot, and other failures by a KalderException with a code; both end the load.
            if (!text) {
                output.error("Firmware update failed", "Firmware file not found.", line.firmwareFile + ": " + whyNot);
                return std::nullopt;
            }
        } catch (const KalderException& e) {
            output.error("Firmware update failed", e.what(), line.firmwareFile + " (" + codeText(e.code()) + ")");
            return std::nullopt;
        }
    }
    try {
        // UpdateError carries a ready message for content the core refuses, and KalderException a
        // code; each is reported under station.name.
        station.image = UpdateCore::checkImage(*text);
    } catch (const UpdateError& e) {
        output.error("Bad firmware file", e.message().filledText(), station.name);
        return std::nullopt;
    } catch (const KalderException& e) {
        output.error("Bad firmware file", e.what(), station.name + " (" + codeText(e.code()) + ")");
        return std::nullopt;
    }
    station.sectorCount = static_cast<int>(station.image->sectorCount());
    return station;
}

bool isSimulatedTable(const std::string& path)
{
    using Kalder::DeviceDriver::Tabrix::Sim::SimBus;
    // A simulated path starts with the bus scheme followed by '#'; a path shorter than that prefix
    // simply compares unequal.
    const std::string scheme = std::string(SimBus::kScheme) + "#";
    return path.compare(0, scheme.size(), scheme) == 0;
}
