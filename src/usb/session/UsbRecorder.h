// Writes a recording of USB exchanges to a file: the header before the first exchange, then one
// line per exchange, flushed at once so that a program that ends abruptly still leaves its record.
// attach() makes USBDeviceFactory wrap every new device in a RecordingUsbDevice writing here.
// Owned through a shared pointer by whoever asked for the recording and by the devices it wraps.
// Thread-safe: tables may be opened from several threads, one after another or at once.
#pragma once

#include "usb/session/UsbRecording.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <string>

namespace Kalder::DeviceDriver::Tabrix::USB {

class UsbRecorder : public std::enable_shared_from_this<UsbRecorder> {
public:
    /// The code of a recording file that cannot be written.
    static constexpr std::uint32_t kErrCannotRecord = 0x5001012;

    /// Creates (or empties) the file. Throws TabrixException kErrCannotRecord when it cannot.
    static std::shared_ptr<UsbRecorder> create(const std::string& fileName, std::string program, std::string version);
    ~UsbRecorder();
    UsbRecorder(const UsbRecorder&) = delete;
    UsbRecorder& operator=(const UsbRecorder&) = delete;

    /// Every device USBDeviceFactory makes from now on is recorded here, until detach().
    void attach();
    void detach();

    /// Microseconds since the recorder was made, on the active clock.
    std::int64_t elapsedUs() const;
    /// Appends one exchange (the header first, naming path, if none is written yet).
    /// A write failure (disk full) ends the recording quietly: recording never disturbs the update.
    void write(const UsbExchange& exchange, const std::string& path);

    const std::string& fileName() const { return mFileName; }
    /// Exchanges written so far.
    std::size_t count() const;
    /// Whether a write failed: the file then ends early, most likely inside a line, and holds fewer
    /// exchanges than the run made.
    bool failed() const;

private:
    UsbRecorder(const std::string& fileName, std::string program, std::string version);

    const std::string mFileName;
    const std::string mProgram;
    const std::string mVersion;
    const std::int64_t mStartUs;
    mutable std::mutex mMutex;
    std::ofstream mFile;
    bool mHeaderWritten = false;
    bool mFailed = false;
    std::size_t mCount = 0;
};

} // namespace Kalder::DeviceDriver::Tabrix::USB
