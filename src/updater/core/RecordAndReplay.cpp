#include "updater/core/RecordAndReplay.h"

#include "notification/DeviceSourceRegistry.h"
#include "notification/session/ReplayDeviceSource.h"
#include "updater/core/ProgramVersion.h"
#include "usb/session/ReplayUsbDevice.h"
#include "usb/session/UsbRecorder.h"
#include "usb/session/UsbReplay.h"
#include "utilities/CommandLineParser.h"
#include "utilities/KalderException.h"

#include <filesystem>
#include <system_error>

using Kalder::DeviceDriver::Tabrix::USB::ReplayUsbDevice;
using Kalder::DeviceDriver::Tabrix::USB::UsbRecorder;
using Kalder::DeviceDriver::Tabrix::USB::UsbReplay;
using Kalder::Utilities::CommandLineParser;
using Kalder::Utilities::USB::DeviceSourceRegistry;
using Kalder::Utilities::USB::ReplayDeviceSource;

namespace {
constexpr const char* kReplayName = "recording";
}

struct RecordAndReplay::State {
    std::string recordFile;
    std::string replayFile;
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
        ReplayUsbDevice::unplug(kReplayName);
    mState->source.reset();
    if (mState->busRemoved)
        DeviceSourceRegistry::add(DeviceSourceRegistry::platform());
}

void RecordAndReplay::addOptions(CommandLineParser& parser)
{
    parser.addOption({{"record"}, "Record every USB exchange with the table into FILE (JSON lines).", "FILE"});
    parser.addOption({{"replay"},
                      "Use the table recorded in FILE as the only one, and check that this run sends what the "
                      "recording shows (exit status 8 when it does not).",
                      "FILE"});
}

std::optional<std::string> RecordAndReplay::configure(const CommandLineParser& parser)
{
    // An empty name (an unset variable in a script) would silently mean no recording, or the
    // machine's buses.
    for (const char* option : {"record", "replay"}) {
        if (parser.isSet(option) && parser.value(option).empty())
            return std::string("--") + option + " needs a file name; it was given an empty one";
    }
    mState->recordFile = parser.value("record");
    mState->replayFile = parser.value("replay");
    if (!mState->replayFile.empty() && (parser.isSet("simulate") || parser.isSet("sim-connect")))
        return "--replay takes the place of the tables present: it goes with neither --simulate nor --sim-connect";
    return std::nullopt;
}

const std::string& RecordAndReplay::recordFile() const
{
    return mState->recordFile;
}

const std::string& RecordAndReplay::replayFile() const
{
    return mState->replayFile;
}

std::optional<std::string> RecordAndReplay::setUp(const std::string& program, const StartRecording& startRecording)
{
    const std::string& recordFile = mState->recordFile;
    const std::string& replayFile = mState->replayFile;
    // Recording into the file being replayed would empty it before it is read: refused, whichever
    // names (a link, a relative path) lead to the one file.
    std::error_code error;
    if (!recordFile.empty() && !replayFile.empty()
        && (recordFile == replayFile || std::filesystem::equivalent(recordFile, replayFile, error)))
        return "--record and --replay name the same file (" + recordFile + "): the recording would be lost";
    try {
        if (!replayFile.empty()) {
            mState->replay = UsbReplay::load(replayFile);
            ReplayUsbDevice::plug(kReplayName, mState->replay);
            // The recorded table is the only one: tables on the machine's buses stay out of the run.
            DeviceSourceRegistry::remove(DeviceSourceRegistry::platform());
            mState->busRemoved = true;
            mState->source = std::make_unique<ReplayDeviceSource::Registration>();
        }
        if (!recordFile.empty() && startRecording)
            return startRecording(recordFile);
        if (!recordFile.empty()) {
            mState->recorder = UsbRecorder::create(recordFile, program, ProgramVersion::kText);
            mState->recorder->attach();
        }
    } catch (const Kalder::Utilities::KalderException& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

std::optional<RecordAndReplay::Verdict> RecordAndReplay::verdict() const
{
    if (!mState->replay)
        return std::nullopt;
    return Verdict{mState->replay->passed(), mState->replay->verdict()};
}

std::optional<std::string> RecordAndReplay::recordingFailure() const
{
    if (!mState->recorder || !mState->recorder->failed())
        return std::nullopt;
    return "Writing " + mState->recorder->fileName() + " failed after " + std::to_string(mState->recorder->count())
           + " exchange(s) (the disk may be full): the recording ends early and does not hold the whole run.";
}
