// The exit statuses that both programs, the window (tabrix-updater) and the command-line updater
// (tabrix-fwupdate), end with for the same outcome; each program adds its own beside them
// (cli/ExitCode.h).
#pragma once

namespace Kalder::Tabrix::ProgramExitStatus {

constexpr int kUsage = 2;         ///< a bad command line
constexpr int kReplayDiffers = 8; ///< --replay: the run did not send what the recording shows
constexpr int kOutputCutOff = 10; ///< the work was done, but its output or --record file was cut off

} // namespace Kalder::Tabrix::ProgramExitStatus
