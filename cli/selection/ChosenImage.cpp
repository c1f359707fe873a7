/*
 * Loads the firmware image an update writes: the built-in image when no --firmware file is given,
 * otherwise that file. The image is read with readFirmware, named, checked with checkImage, and
 * described the way the update history records it. Either failure returns nothing, since the
 * helpers have already reported it. isSimulatedTable tells whether a device path uses the
 * simulator's scheme.
 */
#include "selection/ChosenImage.h"

#include "commands/CommandHelpers.h"
#include "firmware/CheckedFirmware.h"
#include "updater/core/BuiltInFirmware.h"
#include "usb/DevicePath.h"
#include "utilities/VersionText.h"
#include "utilities/VisibleText.h"

#include <cstdio>

namespace Kalder::Tabrix::Cli {

std::optional<ChosenImage> ChosenImage::load(const CommandLine& line, const Output& output,
                                             const Interruption& interruption)
{
    const auto text = readFirmware(line.firmwareFile, "Firmware update failed", output, interruption);
    if (!text)
        return std::nullopt;
    ChosenImage station;
    // An empty --firmware path means the built-in image; readFirmware is given the same empty
    // path.
    const bool builtIn = line.firmwareFile.empty();
    station.name = builtIn
                       ? "the built-in firmware " + Kalder::Utilities::VersionText::format(BuiltInFirmware::kVersion)
                       : Kalder::Utilities::visibleText(line.firmwareFile);
    station.version = builtIn ? BuiltInFirmware::kVersion : 0;
    // On a failed check checkImage reports it and returns nothing, which ends the load.
    station.image = checkImage(*text, station.name, output);
    if (!station.image)
        return std::nullopt;
    // A file's record is built from its path and its content, a built-in one from the built-in
    // image.
    station.recorded = builtIn ? AttemptImage::builtIn() : AttemptImage::fromFile(line.firmwareFile, *text);
    return station;
}

bool isSimulatedTable(const std::string& path)
{
    using Kalder::DeviceDriver::Tabrix::USB::DevicePath;
    return DevicePath::hasScheme(path, DevicePath::kSimulatorScheme);
}

} // namespace Kalder::Tabrix::Cli
