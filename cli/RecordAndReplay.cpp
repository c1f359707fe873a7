/*
 * Starts and ends --record and --replay. The recorder and the replay live behind a pointer to a
 * private State, so the header includes none of the USB types. setUp first loads the replay, plugs
 * it in as a device, takes the platform bus out of device discovery and registers the replay
 * source; then it creates and attaches the recorder. The destructor undoes these steps in reverse
 * order, and restores the platform bus only if setUp removed it.
 */
#include "RecordAndReplay.h"

#include "notification/DeviceSources.h"
#include "notification/ReplayDeviceSource.h"
#include "updater/ProgramVersion.h"
#include "usb/ReplayUSBDevice.h"
#include "usb/UsbRecorder.h"
#include "usb/UsbReplay.h"
#include "utilities/KalderException.h"

using Kalder::DeviceDriver::Tabrix::USB::ReplayUSBDevice;
using Kalder::DeviceDriver::Tabrix::USB::UsbRecorder;
using Kalder::DeviceDriver::Tabrix::USB::UsbReplay;
using Kalder::Utilities::USB::DeviceSources;
using Kalder::Utilities::USB::ReplayDeviceSource;

namespace {
constexpr const char* kReplayName = "recording";
}

struct RecordAndReplay::State {
    std::shared_ptr<UsbRecorder> recorder;
    std::shared_ptr<UsbReplay> replay;
    std::unique_ptr<ReplayDeviceSource::Registration> source;
    bool busRemoved = false;
};

RecordAndReplay::RecordAndReplay() : mState(std::make_unique<State>()) {}

RecordAndReplay::~RecordAndReplay()
{
    if (mState->recorder)
        mState->recorder->detach();
    if (mState->replay)
        ReplayUSBDevice::unplug(kReplayName);
    mState->source.reset();
    if (mState->busRemoved)
        DeviceSources::add(DeviceSources::platform());
}

std::optional<std::string> RecordAndReplay::setUp(const std::string& recordFile, const std::string& replayFile)
{
    try {
        if (!replayFile.empty()) {
            mState->replay = UsbReplay::load(replayFile);
            ReplayUSBDevice::plug(kReplayName, mState->replay);
            // The recorded table is the only one: tables on the machine's buses stay out of the run.
            DeviceSources::remove(DeviceSources::platform());
            // The flag is set right after the removal, so the destructor restores the bus even if
            // a later step throws.
            mState->busRemoved = true;
            mState->source = std::make_unique<ReplayDeviceSource::Registration>();
        }
        if (!recordFile.empty()) {
            mState->recorder = UsbRecorder::create(recordFile, "tabrix-fwupdate", ProgramVersion::kText);
            mState->recorder->attach();
        }
    } catch (const Kalder::Utilities::KalderException& e) {
        // Only a KalderException is turned into the returned message; any other exception leaves
        // setUp.
        return std::string(e.what());
    }
    return std::nullopt;
}

std::optional<RecordAndReplay::Verdict> RecordAndReplay::verdict() const
{
    if (!mState->replay)
        return std::nullopt;
    // Only this path reads passed() and verdict() from the replay; without a replay the caller
    // gets no value at all.
    return Verdict{mState->replay->passed(), mState->replay->verdict()};
}

std::optional<std::string> RecordAndReplay::recordingFailure() const
{
    // A recorder that has not failed gives no value; after a failure the message gives its file
    // name and how many exchanges it holds.
    if (!mState->recorder || !mState->recorder->failed())
        return std::nullopt;
    return "Writing " + mState->recorder->fileName() + " failed after " + std::to_string(mState->recorder->count())
           + " exchange(s) (the disk may be full): the recording ends early and does not hold the whole run.";
}
