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
#include "utilities/VisibleText.h"

#include <filesystem>
#include <mutex>
#include <system_error>

namespace Kalder::Tabrix {

using Kalder::DeviceDriver::Tabrix::Communication::VelaTableComInfo;
using Kalder::DeviceDriver::Tabrix::USB::ReplayUsbDevice;
using Kalder::DeviceDriver::Tabrix::USB::UsbRecorder;
using Kalder::DeviceDriver::Tabrix::USB::UsbRecording;
using Kalder::DeviceDriver::Tabrix::USB::UsbReplay;
using Kalder::Utilities::CommandLineParser;
using Kalder::Utilities::visibleText;
using Kalder::Utilities::USB::DeviceSourceRegistry;
using Kalder::Utilities::USB::ReplayDeviceSource;

namespace {

// The name a recorded table is plugged in under: "recording", or with several tables in the
// recording (an update of all at once) "recording-1", "recording-2", ... in the order they were
// first opened.
constexpr const char* kReplayName = "recording";

std::string replayName(std::size_t table, std::size_t tables)
{
    return tables == 1 ? std::string(kReplayName) : std::string(kReplayName) + "-" + std::to_string(table + 1);
}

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
    /// One replay per recorded table, with the name and path it is plugged in under.
    struct Replayed {
        std::string name;
        std::string path;
        std::shared_ptr<UsbReplay> replay;
    };
    std::vector<Replayed> replays;
    std::unique_ptr<ReplayDeviceSource::Registration> source;
    bool busRemoved = false;
};

RecordAndReplay::RecordAndReplay() : mState(std::make_unique<State>()) {}

RecordAndReplay::~RecordAndReplay()
{
    stopRecording();
    for (const auto& replayed : mState->replays)
        ReplayUsbDevice::unplug(replayed.name);
    mState->source.reset();
    if (mState->busRemoved)
        DeviceSourceRegistry::add(DeviceSourceRegistry::platform());
}

void RecordAndReplay::addOptions(CommandLineParser& parser)
{
    parser.addOption({{"record"}, "Record every USB exchange with the table into FILE (JSON lines).", "FILE"});
    parser.addOption({{"replay"},
                      "Use the tables recorded in FILE as the only ones, and check that this run sends what the "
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
            const UsbRecording recording = UsbRecording::load(replayFile);
            // Each recorded table is replayed on its own: their calls interleave in the file when
            // they were at work at once, but each table's follow their own order.
            std::vector<std::string> tables = recording.tables();
            if (tables.empty())
                tables.push_back(recording.header.path);
            for (std::size_t i = 0; i < tables.size(); ++i) {
                auto replay = std::make_shared<UsbReplay>(tables.size() == 1 ? recording : recording.ofTable(tables[i]),
                                                          replayFile);
                // The programs read a table at different times (the window at its arrival too):
                // reading sessions may be passed over or made once more, whatever the recording's
                // program.
                replay->setReadingWrites([](const std::vector<std::uint8_t>& written) {
                    return VelaTableComInfo::isQueryFrame(std::string(written.begin(), written.end()));
                });
                const std::string name = replayName(i, tables.size());
                const std::string path = ReplayUsbDevice::plug(name, replay);
                mState->replays.push_back({name, path, std::move(replay)});
            }
            // The recorded tables are the only ones: tables on the machine's buses stay out of the run.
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
    const auto& replays = mState->replays;
    if (replays.empty())
        return std::nullopt;
    if (replays.size() == 1)
        return Verdict{replays.front().replay->passed(), replays.front().replay->verdict()};
    // Several tables: the first that differs, named; or that all matched.
    std::size_t exchanges = 0;
    for (const auto& replayed : replays) {
        const UsbReplay& replay = *replayed.replay;
        if (!replay.passed())
            return Verdict{false, replay.verdict() + "\n  (the recorded table " + visibleText(replay.header().path)
                                      + ", replayed as " + replayed.path + ")"};
        exchanges += replay.exchangeCount();
    }
    return Verdict{true, "Replay matched the recording " + visibleText(mState->replayFile) + ": "
                             + std::to_string(exchanges) + " exchanges with " + std::to_string(replays.size())
                             + " tables"};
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
