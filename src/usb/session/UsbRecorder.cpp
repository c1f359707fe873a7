/*
 * Writes the recording file, timing each exchange against the moment the recorder was made, with
 * every write done under one mutex. attach() installs a factory decorator that wraps each new
 * device in a RecordingUsbDevice pointing back here. The decorator holds only a weak pointer, so
 * once the last owner lets the recorder go, devices made later come back unwrapped. write() puts
 * the header before the first exchange, naming that exchange's path, and after the first stream
 * error it writes nothing more.
 */
#include "usb/session/UsbRecorder.h"

#include "usb/USBDeviceFactory.h"
#include "usb/session/RecordingUsbDevice.h"
#include "utilities/Clock.h"
#include "utilities/TabrixException.h"
#include "utilities/WideText.h"

#include <boost/format.hpp>

#include <chrono>
#include <ctime>

namespace Kalder::DeviceDriver::Tabrix::USB {

namespace {

// Only differences of this value are used (elapsedUs), so the clock's epoch does not matter; the
// clock is the same one Clock::sleepFor uses.
std::int64_t nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Kalder::Utilities::Clock::now().time_since_epoch())
        .count();
}

// Wall-clock UTC from std::time, not the Clock above; it only stamps the header. The 32-byte
// buffer holds the 20 characters of "YYYY-MM-DDTHH:MM:SSZ" and the terminator.
std::string utcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
#ifdef _WIN32
    // The reentrant forms fill parts rather than a shared static; the two platforms take their
    // arguments in opposite order.
    gmtime_s(&parts, &now);
#else
    gmtime_r(&now, &parts);
#endif
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

} // namespace

std::shared_ptr<UsbRecorder> UsbRecorder::create(const std::string& fileName, std::string program, std::string version)
{
    // The constructor is private, so make_shared cannot reach it; a shared owner is needed for
    // weak_from_this() in attach().
    return std::shared_ptr<UsbRecorder>(new UsbRecorder(fileName, std::move(program), std::move(version)));
}

UsbRecorder::UsbRecorder(const std::string& fileName, std::string program, std::string version)
    : mFileName(fileName), mProgram(std::move(program)), mVersion(std::move(version)), mStartUs(nowUs()),
      mFile(Kalder::Utilities::pathFromUtf8(fileName), std::ios::binary | std::ios::trunc)
{
    if (!mFile) {
        throw TabrixException(kErrCannotRecord, boost::format("Cannot write the recording %1%") % fileName);
    }
}

UsbRecorder::~UsbRecorder() = default;

void UsbRecorder::attach()
{
    // A weak pointer, so the decorator installed in the factory does not keep the recorder alive
    // on its own.
    std::weak_ptr<UsbRecorder> self = weak_from_this();
    USBDeviceFactory::setDecorator(
        [self](const std::string& path, std::shared_ptr<USBDevice> device) -> std::shared_ptr<USBDevice> {
            const auto recorder = self.lock();
            if (!recorder) {
                return device;
            }
            return std::make_shared<RecordingUsbDevice>(std::move(device), path, recorder);
        });
}

void UsbRecorder::detach()
{
    USBDeviceFactory::setDecorator({});
}

std::int64_t UsbRecorder::elapsedUs() const
{
    return nowUs() - mStartUs;
}

void UsbRecorder::write(const UsbExchange& exchange, const std::string& path)
{
    const std::lock_guard lock(mMutex);
    // After a failure nothing is written, so the file ends at the line that failed.
    if (mFailed) {
        return;
    }
    if (!mHeaderWritten) {
        RecordingHeader header;
        header.program = mProgram;
        header.version = mVersion;
        // The header names the path of the first exchange written, whatever its kind.
        header.path = path;
        header.started = utcNow();
        mFile << toJsonLine(header) << '\n';
        mHeaderWritten = true;
    }
    mFile << toJsonLine(exchange) << '\n';
    // Flushing each line also makes a write error show on the stream here, at the line that caused
    // it.
    mFile.flush();
    if (!mFile) {
        mFailed = true;
        return;
    }
    // Counts only exchanges whose write and flush succeeded; the header is not counted.
    ++mCount;
}

std::size_t UsbRecorder::count() const
{
    const std::lock_guard lock(mMutex);
    return mCount;
}

bool UsbRecorder::failed() const
{
    const std::lock_guard lock(mMutex);
    return mFailed;
}

} // namespace Kalder::DeviceDriver::Tabrix::USB
