/*
 * Thin wrappers over RecordAndReplay that convert file names between Qt and standard strings. A
 * failure text in the local 8-bit encoding becomes the returned message, and success becomes an
 * empty text.
 */
#include "app/SessionRecording.h"

#include "updater/core/RecordAndReplay.h"

using namespace Kalder::Tabrix;

namespace SessionRecording {

QString Start(const QString& fileName)
{
    const auto failure = RecordAndReplay::startRecording(fileName.toStdString(), "tabrix-updater");
    return failure ? QString::fromLocal8Bit(failure->c_str()) : QString();
}

void Stop()
{
    RecordAndReplay::stopRecording();
}

bool IsActive()
{
    return RecordAndReplay::recording();
}

QString FileName()
{
    return QString::fromStdString(RecordAndReplay::recordingFile());
}

} // namespace SessionRecording
