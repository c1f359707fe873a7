// The image an update writes: the built-in firmware or --firmware FILE, read, named and checked once
// before any table is touched, for update as for a station, whose tables' threads share it read-only.
#pragma once

#include "CommandLine.h"
#include "terminal/Interruption.h"
#include "terminal/Output.h"
#include "updater/core/UpdateAttempt.h"
#include "updater/core/UpdateCore.h"

#include <optional>
#include <string>

namespace Kalder::Tabrix::Cli {

struct ChosenImage {
    UpdateCore::CheckedImage image;
    std::string name;      ///< for the question: "the built-in firmware 1.07" or the file's name
    std::uint16_t version; ///< the built-in image's version; 0 for a file
    AttemptImage recorded; ///< the image as the update history names it

    /// Reads and checks the image; on failure reports it and returns nothing (exit status 6). A
    /// signal while the file is awaited throws Interruption::Interrupted.
    static std::optional<ChosenImage> load(const CommandLine& line, const Output& output,
                                           const Interruption& interruption);
};

/// True for a path of the simulator's virtual bus (its scheme is the simulator's, as the device
/// factory reads it): writing it needs no confirmation.
bool isSimulatedTable(const std::string& path);

} // namespace Kalder::Tabrix::Cli
