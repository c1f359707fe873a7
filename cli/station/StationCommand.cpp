// tabrix-fwupdate watch --update: a station. Each table plugged in is read and, when allowed,
// updated at once on a thread of its own, beside those already in progress. Questions for real
// tables (without --yes) are asked one at a time on the main thread, which alone reads stdin.
// An interrupt ends the watch; tables being written go on under the rules of a single update
// (the first interrupt warns, a second stops them before their next sector).
#include "station/StationCommands.h"

#include "ExitCode.h"
#include "commands/CommandHelpers.h"
#include "selection/ChosenImage.h"
#include "selection/TableDiscovery.h"
#include "selection/TableEvents.h"
#include "station/StationDisplay.h"
#include "station/TableJob.h"
#include "utilities/Clock.h"
#include "utilities/VisibleText.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unistd.h>
#include <utility>

namespace Kalder::Tabrix::Cli {

using Kalder::Utilities::Clock;
using Kalder::Utilities::visibleText;

namespace {

// Lets simulated tables, and every table with --yes, be written at once; the others wait for the
// main thread's question.
class StationGate : public WriteGate {
public:
    explicit StationGate(bool yes) : mYes(yes) {}

    bool mayWrite(const std::string& path, const TableVersions& versions) override
    {
        if (mYes || isSimulatedTable(path))
            return true;
        std::unique_lock lock(mMutex);
        const int id = mNextId++;
        mQuestions.push_back({id, path, versions});
        mAnswered.wait(lock, [this, id] { return mAnswers.count(id) != 0; });
        const bool answer = mAnswers[id];
        mAnswers.erase(id);
        return answer;
    }

    void settled(const std::string&) override {}

    struct Question {
        int id;
        std::string path;
        TableVersions versions;
    };
    std::optional<Question> nextQuestion()
    {
        const std::lock_guard lock(mMutex);
        if (mQuestions.empty())
            return std::nullopt;
        Question question = mQuestions.front();
        mQuestions.pop_front();
        return question;
    }
    void answer(int id, bool write)
    {
        const std::lock_guard lock(mMutex);
        mAnswers[id] = write;
        mAnswered.notify_all();
    }

private:
    const bool mYes;
    std::mutex mMutex;
    std::condition_variable mAnswered;
    std::deque<Question> mQuestions;
    std::map<int, bool> mAnswers;
    int mNextId = 0;
};

class Station {
public:
    Station(const CommandLine& line, const Output& output, StationDisplay& display, const ChosenImage& image,
            Interruption& interruption)
        : mOutput(output), mDisplay(display), mImage(image), mInterruption(interruption), mGate(line.yes)
    {
    }

    /// A table came (or was there at the start): its turn begins now, or after its last one ends.
    void arrived(const std::string& path)
    {
        if (!mPresent.insert(path).second)
            return; // reported by the start-up scan and by the notification alike
        if (mActive.count(path) != 0)
            mPending.insert(path);
        else
            begin(path);
    }

    /// Whether the table is there as far as the station knows (arrived and not removed since).
    bool present(const std::string& path) const { return mPresent.count(path) != 0; }

    void removed(const std::string& path)
    {
        mPresent.erase(path);
        mPending.erase(path);
    }

    /// Asks the questions waiting, ends the turns that are over and begins those that waited.
    void serve()
    {
        while (const auto question = mGate.nextQuestion()) {
            // After an interrupt the answer is yes: the table's bootloader entry then ends its turn
            // with nothing written (Interruption::beginFlashing).
            if (mInterruption.signalled()) {
                mGate.answer(question->id, true);
                continue;
            }
            mDisplay.pause();
            const bool write = confirmed("Write " + mImage.name + " into the Tabrix with serial number "
                                         + visibleText(question->versions.serialNumber) + " ("
                                         + visibleText(question->path) + ") now? Do not unplug it during the update.");
            mDisplay.resume();
            mGate.answer(question->id, write);
        }
        for (auto it = mActive.begin(); it != mActive.end();) {
            if (!it->second->done()) {
                ++it;
                continue;
            }
            it->second->join();
            const std::string path = it->first;
            it = mActive.erase(it);
            if (mPending.erase(path) != 0 && !mInterruption.signalled())
                begin(path);
        }
    }

    bool busy() const { return !mActive.empty(); }

private:
    void begin(const std::string& path)
    {
        auto job = std::make_unique<TableJob>(path, mDisplay, mGate, mInterruption, mImage.image, mImage.version,
                                              mImage.recorded);
        job->start();
        mActive.emplace(path, std::move(job));
    }

    bool confirmed(const std::string& question) const
    {
        return Cli::confirmed(question, mOutput, mInterruption, true); // an interrupt: see serve()
    }

    const Output& mOutput;
    StationDisplay& mDisplay;
    const ChosenImage& mImage;
    Interruption& mInterruption;
    StationGate mGate;
    std::set<std::string> mPresent;
    std::map<std::string, std::unique_ptr<TableJob>> mActive;
    std::set<std::string> mPending;
};

} // namespace

int runWatchUpdate(const CommandLine& line, const Output& output)
{
    constexpr std::chrono::milliseconds kPoll{50};
    // With no table at work only arrivals and signals matter: a signal ends the wait at once, and
    // an arrival waits at most this long, so that an idle station sleeps instead of polling.
    constexpr std::chrono::milliseconds kIdlePoll{250};

    Interruption interruption;
    std::optional<ChosenImage> image;
    try {
        image = ChosenImage::load(line, output, interruption);
    } catch (const Interruption::Interrupted& stop) {
        output.error("Station interrupted", "Nothing was written to any table.", {});
        return Interruption::exitStatus(stop.signal);
    }
    if (!image)
        return ExitCode::BadFirmwareFile;

    TableEvents events;
    StationDisplay display(output, isatty(STDOUT_FILENO) != 0, image->image);
    Station station(line, output, display, *image, interruption);
    display.note("Station: every table plugged in (USB " + TableEvents::usbIds() + ") is updated with " + image->name
                     + "; Ctrl-C ends.",
                 {{"event", "watching"}, {"update", true}});
    // Tables already there when the station starts take their turn too, and count as arrivals: a
    // table plugged in just before the start is one of those the station is to see.
    int seen = 0;
    for (const std::string& path : presentTables()) {
        display.note("Tabrix present: " + visibleText(path), {{"event", "present"}, {"path", path}});
        station.arrived(path);
        ++seen;
    }

    const auto deadline = Clock::now() + std::chrono::seconds(line.watchSeconds);
    bool timedOut = false;
    while (line.watchEvents == 0 || seen < line.watchEvents) {
        for (const auto& [arrived, path] : events.take()) {
            // A table plugged in while the station started is reported by the start-up scan and by
            // the notification alike: one arrival, told and counted once.
            if (arrived && station.present(path))
                continue;
            display.note((arrived ? "Tabrix arrived: " : "Tabrix removed: ") + visibleText(path),
                         {{"event", arrived ? "arrival" : "removal"}, {"path", path}});
            if (arrived)
                station.arrived(path);
            else
                station.removed(path);
            ++seen;
        }
        station.serve();
        if (line.watchEvents != 0 && seen >= line.watchEvents)
            break;
        if (line.watchSeconds > 0 && Clock::now() >= deadline) {
            timedOut = true;
            break;
        }
        // Nobody left to read what comes next: no new table is taken, those being written finish.
        if (output.readerGone() || !interruption.sleepFor(station.busy() ? kPoll : kIdlePoll))
            break;
    }
    events.stop();
    // A table being written is never left behind: the station ends once every turn has.
    station.serve();
    while (station.busy()) {
        Clock::sleepFor(kPoll);
        station.serve();
    }
    display.close();
    // A failed download comes first, then a table that arrived and was never read; tables that
    // needed nothing or were not confirmed are the station's ordinary work.
    int status = display.anyTable(TableOutcome::Failed)        ? ExitCode::DownloadFailed
                 : display.anyTable(TableOutcome::Unavailable) ? ExitCode::TableUnavailable
                                                               : ExitCode::Success;
    std::string missing;
    if (interruption.signalled()) {
        try {
            interruption.checkBeforeFlashing();
        } catch (const Interruption::Interrupted& e) {
            // Ended by an interrupt: its status, unless a download failed.
            if (status != ExitCode::DownloadFailed)
                status = Interruption::exitStatus(e.signal);
        }
    } else if (timedOut && line.watchEvents != 0) {
        missing = std::to_string(seen) + " of " + std::to_string(line.watchEvents) + " events within "
                  + std::to_string(line.watchSeconds) + " s.";
        if (status == ExitCode::Success)
            status = ExitCode::TableUnavailable;
    }
    display.summary(status);
    if (!missing.empty())
        output.error("Tables did not come or go as awaited", missing, {});
    return status;
}

} // namespace Kalder::Tabrix::Cli
