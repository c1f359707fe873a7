// The desktop updater's recording of USB sessions (start option --record FILE, or the Service
// menu): while on, every USB exchange with a table goes into the file, for a report to the
// developers that the tests can replay. The Qt face of the program's one recording, which the
// start-up (RecordAndReplay) owns: the option and the menu start and end the same one. GUI thread only.
#pragma once

#include <QString>

namespace SessionRecording {

/// Starts recording into the file, ending a recording under way first. Returns why it cannot,
/// or an empty text.
QString Start(const QString& fileName);
/// Ends the recording; tables open now are recorded until they close.
void Stop();
bool IsActive();
/// The file of the recording under way, or of the last one.
QString FileName();

} // namespace SessionRecording
