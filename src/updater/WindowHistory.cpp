#include "updater/WindowHistory.h"

#include <mutex>
#include <optional>

using Kalder::Tabrix::History::HistoryLog;
using Kalder::Tabrix::History::HistorySettings;

namespace {

// Never destroyed: an update may still write through its log while the program exits.
struct State {
    std::mutex mutex;
    std::optional<HistorySettings> settings;
    HistoryLog* log = nullptr;
};

State& state()
{
    static State* const instance = new State;
    return *instance;
}

const HistorySettings& settingsLocked(State& s)
{
    if (!s.settings)
        s.settings = HistorySettings::fromEnvironment();
    return *s.settings;
}

} // namespace

namespace WindowHistory {

void Configure(const HistorySettings& xSettings)
{
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.settings = xSettings;
    // An update that began with the earlier log completes its record there; that log stays.
    s.log = nullptr;
}

HistorySettings Settings()
{
    State& s = state();
    const std::lock_guard lock(s.mutex);
    return settingsLocked(s);
}

HistoryLog* Log()
{
    State& s = state();
    const std::lock_guard lock(s.mutex);
    const HistorySettings& settings = settingsLocked(s);
    if (!s.log && settings.enabled)
        s.log = new HistoryLog(settings);
    return s.log;
}

} // namespace WindowHistory
