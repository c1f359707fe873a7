#include "app/SessionRecording.h"

#include "updater/core/ProgramVersion.h"
#include "usb/session/UsbRecorder.h"
#include "utilities/KalderException.h"

#include <memory>

namespace SessionRecording {

namespace {

std::shared_ptr<Kalder::DeviceDriver::Tabrix::USB::UsbRecorder>& recorder()
{
    static std::shared_ptr<Kalder::DeviceDriver::Tabrix::USB::UsbRecorder> instance;
    return instance;
}

QString& lastFileName()
{
    static QString instance;
    return instance;
}

} // namespace

QString Start(const QString& fileName)
{
    Stop();
    try {
        recorder() = Kalder::DeviceDriver::Tabrix::USB::UsbRecorder::create(fileName.toStdString(), "tabrix-updater",
                                                                            ProgramVersion::kText);
    } catch (const Kalder::Utilities::KalderException& e) {
        return QString::fromLocal8Bit(e.what());
    }
    recorder()->attach();
    lastFileName() = fileName;
    return QString();
}

void Stop()
{
    if (recorder()) {
        recorder()->detach();
        recorder().reset();
    }
}

bool IsActive()
{
    return recorder() != nullptr;
}

QString FileName()
{
    return lastFileName();
}

} // namespace SessionRecording
