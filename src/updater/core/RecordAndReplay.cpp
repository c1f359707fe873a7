#include "updater/core/RecordAndReplay.h"

#include "communication/VelaTableComInfo.h"
#include "notification/DeviceSourceRegistry.h"
#include "notification/session/ReplayDeviceSource.h"
#include "updater/core/ProgramVersion.h"
#include "usb/session/ReplayUsbDevice.h"
#include "usb/session/UsbRecorder.h"
#include "usb/session/UsbReplay.h"
#include "utilities/CommandLineParser.h"
#include "utilities/KalderException.h"

#include <filesystem>
#include <mutex>
#include <system_error>

namespace Kalder::Tabrix {

using Kalder::DeviceDriver::Tabrix::Communication::VelaTableComInfo;
using Kalder::DeviceDriver::Tabrix::USB::ReplayUsbDevice;
using Kalder::DeviceDriver::Tabrix::USB::UsbRecorder;
using Kalder::DeviceDriver::Tabrix::USB::UsbReplay;
using Kalder::Utilities::CommandLineParser;
using Kalder::Utilities::USB::DeviceSourceRegistry;
using Kalder::Utilities::USB::ReplayDeviceSource;

namespace {

constexpr const char* kReplayName = "recording";

// The program's one recording, whoever started it.
struct Recording {
    std::mutex mutex;
    std::shared_ptr<UsbRecorder> recorder;
    std::string lastFile;
};

Recording& theRecording()
{
    static Recording instance;
    return instance;
}

} // namespace

struct RecordAndReplay::State {
    std::string recordFile;
    std::string replayFile;
    std::shared_ptr<UsbReplay> replay;
    std::unique_ptr<ReplayDeviceSource::Registration> source;
    bool busRemoved = false;
};

RecordAndReplay::RecordAndReplay() : mState(std::make_unique<State>()) {}

RecordAndReplay::~RecordAndReplay()
{
    stopRecording();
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

std::optional<std::string> RecordAndReplay::setUp(const std::string& program)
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
            // The programs read a table at different times (the window at its arrival too): reading
            // sessions may be passed over or made once more, whatever the recording's program.
            mState->replay->setReadingWrites([](const std::vector<std::uint8_t>& written) {
                return VelaTableComInfo::isQueryFrame(std::string(written.begin(), written.end()));
            });
            ReplayUsbDevice::plug(kReplayName, mState->replay);
            // The recorded table is the only one: tables on the machine's buses stay out of the run.
            DeviceSourceRegistry::remove(DeviceSourceRegistry::platform());
            mState->busRemoved = true;
            mState->source = std::make_unique<ReplayDeviceSource::Registration>();
        }
    } catch (const Kalder::Utilities::KalderException& e) {
        return std::string(e.what());
    }
    if (!recordFile.empty())
        return startRecording(recordFile, program);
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
    Recording& recording = theRecording();
    const std::lock_guard lock(recording.mutex);
    const std::shared_ptr<UsbRecorder>& recorder = recording.recorder;
    if (!recorder || !recorder->failed())
        return std::nullopt;
    return "Writing " + recorder->fileName() + " failed after " + std::to_string(recorder->count())
           + " exchange(s) (the disk may be full): the recording ends early and does not hold the whole run.";
}

std::optional<std::string> RecordAndReplay::startRecording(const std::string& file, const std::string& program)
{
    stopRecording();
    Recording& recording = theRecording();
    const std::lock_guard lock(recording.mutex);
    try {
        recording.recorder = UsbRecorder::create(file, program, ProgramVersion::kText);
    } catch (const Kalder::Utilities::KalderException& e) {
        return std::string(e.what());
    }
    recording.recorder->attach();
    recording.lastFile = file;
    return std::nullopt;
}

void RecordAndReplay::stopRecording()
{
    Recording& recording = theRecording();
    const std::lock_guard lock(recording.mutex);
    if (recording.recorder) {
        recording.recorder->detach();
        recording.recorder.reset();
    }
}

bool RecordAndReplay::recording()
{
    Recording& recording = theRecording();
    const std::lock_guard lock(recording.mutex);
    return recording.recorder != nullptr;
}

std::string RecordAndReplay::recordingFile()
{
    Recording& recording = theRecording();
    const std::lock_guard lock(recording.mutex);
    return recording.lastFile;
}

} // namespace Kalder::Tabrix
