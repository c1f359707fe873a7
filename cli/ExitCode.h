// The exit codes of tabrix-fwupdate, one per kind of outcome, so that scripts can act on them.
#pragma once

#include "updater/core/ProgramExitStatus.h"

namespace Kalder::Tabrix::Cli {

namespace ExitCode {

constexpr int Success = 0;
constexpr int Declined = 1;                      ///< the user did not confirm the update
constexpr int Usage = ProgramExitStatus::kUsage; ///< bad command line
constexpr int NoUpdateRequired = 3;              ///< the table's firmware is already 1.07 to 9.00
constexpr int NotSupported = 4;                  ///< the table's serial number is not a non-zero decimal number
constexpr int TableUnavailable = 5;              ///< no table found, several without --device, in use, or unreadable
constexpr int BadFirmwareFile = 6; ///< the firmware file cannot be read or breaks the format or content rules
constexpr int DownloadFailed = 7;  ///< the download began and failed; the table may be left in its bootloader
constexpr int ReplayDiffers =
    ProgramExitStatus::kReplayDiffers; ///< --replay: the run did not send what the recording shows
constexpr int DoctorProblem = 9;       ///< doctor: a check found a problem (warnings alone give 0)
constexpr int OutputFailed =
    ProgramExitStatus::kOutputCutOff; ///< the command succeeded, but its output, --record file or history was cut off
constexpr int HistoryFailed = 11;     ///< history: the history cannot be read, or --push did not reach the server
// A signal before the table was put into its bootloader ends an update with nothing changed, with
// 128 + the signal's number: 129 SIGHUP, 130 SIGINT (Ctrl-C), 143 SIGTERM (Interruption.h).

constexpr const char* kHelpText = "Exit status:\n"
                                  "  0  success\n"
                                  "  1  update not confirmed\n"
                                  "  2  bad command line\n"
                                  "  3  no update required (firmware 1.07 to 9.00)\n"
                                  "  4  table not supported (serial number)\n"
                                  "  5  table not found, not chosen, in use or unreadable\n"
                                  "  6  bad firmware file\n"
                                  "  7  download failed\n"
                                  "  8  --replay: the run differs from the recording\n"
                                  "  9  doctor: a check found a problem\n"
                                  "  10 the output, the --record file or the history could not be written in full\n"
                                  "  11 history: the history cannot be read, or --push did not reach the server\n"
                                  "  129, 130, 143  update: ended by SIGHUP, SIGINT or SIGTERM before anything\n"
                                  "     was written (a signal while flashing warns; a second one stops: 7)\n";

} // namespace ExitCode

} // namespace Kalder::Tabrix::Cli
