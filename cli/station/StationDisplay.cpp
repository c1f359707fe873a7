/*
 * Keeps one row per table path, holding the table's report, its shown state and its download
 * progress, and turns what the tables' threads report (reading, read, writing, progress, finished)
 * into output under one mutex. On a terminal that accepts ANSI cursor movements, the rows are
 * redrawn in place below the cursor, and readable lines from emit go above them. Otherwise each
 * event becomes one line naming its table, and with JSON only objects go out. pause holds lines
 * back while a question is asked, resume lets them out, and close lets them out and ends the
 * drawing in place. Ended turns are copied into mTurns, and reports, anyTable, status and summary
 * judge each table by them together with the rows still going.
 */
#include "station/StationDisplay.h"

#include "ExitCode.h"
#include "commands/CommandHelpers.h"
#include "utilities/VisibleText.h"

#include <algorithm>
#include <cstdio>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace Kalder::Tabrix::Cli {

using Kalder::Utilities::visibleText;

namespace {

// Width in characters of each table's progress bar: a percentage maps onto it, so 50 % fills 10
// characters.
constexpr int kTableBarWidth = 20;

// Whether stdout is a terminal that takes the cursor movements of the redraw, and its width.
bool redrawable(int& columns, int& lines)
{
#ifdef _WIN32
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // On Windows the escape sequences only work with virtual terminal processing on; if the mode
    // can't be read or set, each event is written as a line instead.
    if (!GetConsoleMode(out, &mode) || !SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        return false; // an old console: one line per event instead
    CONSOLE_SCREEN_BUFFER_INFO info{};
    // The visible window, not the whole buffer, gives the size; if it can't be read, the 80 by 24
    // defaults stay.
    if (GetConsoleScreenBufferInfo(out, &info)) {
        columns = info.srWindow.Right - info.srWindow.Left + 1;
        lines = info.srWindow.Bottom - info.srWindow.Top + 1;
    }
#else
    winsize size{};
    // A failing ioctl or a zero width or height keeps the defaults, but the function still returns
    // true, so the rows are drawn at 80 by 24.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        columns = size.ws_col;
        if (size.ws_row > 0)
            lines = size.ws_row;
    }
#endif
    return true;
}

const char* outcomeName(TableOutcome outcome)
{
    switch (outcome) {
    case TableOutcome::Updated:
        return "updated";
    case TableOutcome::UpToDate:
        return "up-to-date";
    case TableOutcome::NotSupported:
        return "not-supported";
    case TableOutcome::Unavailable:
        return "unavailable";
    case TableOutcome::Declined:
        return "declined";
    case TableOutcome::Failed:
        return "failed";
    case TableOutcome::Interrupted:
        return "interrupted";
    }
    // Reached only for a value outside the enumeration, which gets an empty name.
    return "";
}

const char* outcomeText(TableOutcome outcome)
{
    switch (outcome) {
    case TableOutcome::Updated:
        return "updated";
    case TableOutcome::UpToDate:
        return "up to date";
    case TableOutcome::NotSupported:
        return "not supported";
    case TableOutcome::Unavailable:
        return "not read";
    case TableOutcome::Declined:
        return "not confirmed";
    case TableOutcome::Failed:
        return "download failed";
    case TableOutcome::Interrupted:
        return "interrupted, nothing written";
    }
    return "";
}

} // namespace

// mColumns and mLines are declared before mTerminal, so they already hold their defaults when
// redrawable may overwrite them; redrawable is called only when terminal is true and JSON is off,
// because && stops at the first false.
StationDisplay::StationDisplay(const Output& output, bool terminal, UpdateCore::CheckedImage image)
    : mOutput(output), mTerminal(terminal && !output.json() && redrawable(mColumns, mLines)), mImage(std::move(image))
{
}

// Finds or makes the row for a path; a new path is appended to mOrder, so rows keep the order in
// which they first appeared. Callers hold mMutex.
StationDisplay::Row& StationDisplay::row(const std::string& path)
{
    const auto [it, added] = mRows.try_emplace(path);
    if (added) {
        mOrder.push_back(path);
        it->second.report.path = path;
    }
    return it->second;
}

// A table not yet read shows "?" as its serial.
std::string StationDisplay::label(const Row& row) const
{
    const std::string serial = row.report.serial.empty() ? "?" : row.report.serial;
    return visibleText(serial) + " (" + visibleText(row.report.path) + ")";
}

// Only rows whose turn has not ended and whose download has begun count; for example, two tables
// with 30 and 90 s left give 90, and with none -1 stays.
int StationDisplay::secondsLeft() const
{
    const std::lock_guard lock(mMutex);
    int longest = -1;
    for (const auto& [path, r] : mRows)
        if (!r.report.outcome && r.download)
            longest = std::max(longest, r.download->secondsLeft());
    return longest;
}

// Called with mMutex held. JSON output gets no readable lines; while paused they wait in mHeld;
// without in-place drawing, or after close, they go out as plain lines.
void StationDisplay::emit(const std::string& text)
{
    if (mOutput.json())
        return;
    if (mPaused) {
        mHeld.push_back(text);
        return;
    }
    if (!mTerminal || mClosed) {
        mOutput.line(text);
        return;
    }
    // Above the tables' lines: they are cleared, the line goes out, they are drawn again below it.
    const std::string up = mDrawn > 0 ? "\x1b[" + std::to_string(mDrawn) + "A" : "";
    // Moving the cursor up mDrawn lines and clearing to the end of the screen removes the rows;
    // the text is written there, and mDrawn is zeroed so that redraw draws the rows beneath it
    // without moving up again.
    mOutput.text(up + "\r\x1b[J" + text + "\n");
    mDrawn = 0;
    redraw();
}

void StationDisplay::redraw()
{
    // Nothing is drawn without a terminal, while a question is on screen, or after close.
    if (!mTerminal || mPaused || mClosed)
        return;
    // Tables still going come first. Lines drawn beyond the screen's height would scroll away where
    // the next redraw cannot reach them: what does not fit is summed up in a last line.
    std::vector<const Row*> shown;
    // Two passes over mOrder: first the rows without an outcome, then the ended ones, each in
    // order of first appearance.
    for (const bool ended : {false, true})
        for (const std::string& path : mOrder)
            if (mRows.at(path).report.outcome.has_value() == ended)
                shown.push_back(&mRows.at(path));
    // Two lines of the height are kept free, but room is at least 2. For example, 24 lines give
    // room 22: 22 tables show in full, while 23 tables show 21 rows plus one summary line.
    const std::size_t room = static_cast<std::size_t>(std::max(2, mLines - 2));
    const std::size_t full = shown.size() <= room ? shown.size() : room - 1;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < full; ++i) {
        const Row& r = *shown[i];
        // The serial number and the state first, the path last: a cut line keeps what matters.
        char text[512];
        // %-10s pads the serial to ten characters so the states line up; snprintf cuts anything
        // past the 512-byte buffer.
        std::snprintf(text, sizeof text, "%-10s %s  %s",
                      visibleText(r.report.serial.empty() ? "?" : r.report.serial).c_str(), r.state.c_str(),
                      visibleText(r.report.path).c_str());
        lines.emplace_back(text);
    }
    if (full < shown.size()) {
        int writing = 0, reading = 0, done = 0;
        for (std::size_t i = full; i < shown.size(); ++i)
            (shown[i]->report.outcome ? done : shown[i]->download ? writing : reading)++;
        std::string rest = std::to_string(shown.size() - full) + " more:";
        for (const auto& [count, name] : {std::pair{writing, "writing"}, {reading, "reading"}, {done, "done"}})
            if (count > 0)
                rest += std::string(rest.back() == ':' ? " " : ", ") + std::to_string(count) + " " + name;
        lines.push_back(rest);
    }
    std::string screen = mDrawn > 0 ? "\x1b[" + std::to_string(mDrawn) + "A" : "";
    for (std::string& line : lines) {
        // A line wider than the terminal would wrap, and the next redraw would no longer find its start.
        if (line.size() >= static_cast<std::size_t>(mColumns))
            line.resize(static_cast<std::size_t>(std::max(1, mColumns - 1)));
        // Each line starts at column zero and clears old text to its right before printing.
        screen += "\r\x1b[K" + line + "\n";
    }
    // Lines of an earlier, longer redraw below the new ones are cleared.
    screen += "\x1b[J";
    // mDrawn tells the next redraw, emit or pause how far up the rows begin.
    mDrawn = static_cast<int>(lines.size());
    mOutput.text(screen);
}

void StationDisplay::note(const std::string& text, const nlohmann::json& object)
{
    // The readable line and the JSON object are both issued under one lock, so no other table's
    // output comes between them.
    const std::lock_guard lock(mMutex);
    emit(text);
    mOutput.object(object);
}

void StationDisplay::reading(const std::string& path)
{
    const std::lock_guard lock(mMutex);
    Row& r = row(path);
    // A table plugged in again starts a new turn under its old line.
    r = Row{TableReport{path, r.report.serial, std::nullopt, std::nullopt, std::nullopt, {}}, "reading", std::nullopt};
    // Off a terminal redraw returns at once, so the reading state produces no line.
    redraw();
}

void StationDisplay::tableRead(const std::string& path, const TableVersions& versions, const std::string& decision,
                               const std::string& reason)
{
    const std::lock_guard lock(mMutex);
    Row& r = row(path);
    r.report.serial = versions.serialNumber;
    r.report.before = versions;
    // The state is the firmware followed by the reason when one is given, else the decision.
    r.state = firmwareText(versions) + ", " + (reason.empty() ? decision : visibleText(reason));
    if (mTerminal)
        redraw();
    else
        emit(label(r) + ": " + r.state);
    mOutput.object({{"event", "table"},
                    {"path", path},
                    {"serial", versions.serialNumber},
                    {"firmware", firmwareValue(versions)},
                    {"workingFirmware", hasFirmware(versions)},
                    {"decision", decision},
                    {"reason", reason}});
}

void StationDisplay::writing(const std::string& path)
{
    const std::lock_guard lock(mMutex);
    Row& r = row(path);
    // emplace replaces any tracker from an earlier turn with a new one for the station's image.
    r.download.emplace(mImage);
    // An empty bar at 0 % until the first sector is reported.
    r.state = "[" + std::string(kTableBarWidth, '.') + "]   0%  starting";
    if (mTerminal)
        redraw();
    else
        emit(label(r) + ": start update");
    mOutput.object({{"event", "start"}, {"path", path}, {"serial", r.report.serial}});
}

void StationDisplay::progress(const std::string& path, const UpdateCore::Progress& progress)
{
    using Phase = UpdateCore::Progress::Phase;
    // Only sector and completion reports change the display; every other phase is dropped before
    // the lock is taken.
    if (progress.phase != Phase::Sector && progress.phase != Phase::Downloaded)
        return;
    const std::lock_guard lock(mMutex);
    Row& r = row(path);
    // A report that comes before writing() still gets a tracker.
    if (!r.download)
        r.download.emplace(mImage);
    const auto step = r.download->report(progress);
    // JSON keeps the update core's scale and a report for every sector of the map, as a single update's.
    if (progress.phase == Phase::Sector)
        mOutput.object({{"event", "progress"},
                        {"path", path},
                        {"serial", r.report.serial},
                        {"sector", progress.sector},
                        {"percent", progress.percent}});
    // Without a step the bar is drawn full; past the next check that only happens in the
    // Downloaded phase.
    const int percent = step ? step->percent : 100;
    if (!step && progress.phase != Phase::Downloaded)
        return; // a sector without data is skipped by the download
    // For example, 37 % gives 37 * 20 / 100 = 7 filled characters by integer division; the clamp
    // keeps the bar within its width.
    const int filled = std::clamp(percent, 0, 100) * kTableBarWidth / 100;
    const std::string bar = "[" + std::string(static_cast<std::size_t>(filled), '#')
                            + std::string(static_cast<std::size_t>(kTableBarWidth - filled), '.') + "]";
    char text[160];
    // On a terminal the row's state is replaced and redrawn; otherwise each report becomes its own
    // line after the label.
    if (mTerminal) {
        if (step)
            std::snprintf(text, sizeof text, "%s %3d%%  %s  %s left", bar.c_str(), percent,
                          r.download->where(*step).c_str(), r.download->remainingText().c_str());
        else
            std::snprintf(text, sizeof text, "%s 100%%  %d sector(s) written, table restarted", bar.c_str(),
                          r.download->sectorsToWrite());
        r.state = text;
        redraw();
        return;
    }
    if (step)
        std::snprintf(text, sizeof text, ": progress %d%% (%s, about %s left)", percent,
                      r.download->where(*step).c_str(), r.download->remainingText().c_str());
    else
        std::snprintf(text, sizeof text, ": progress 100%% (%d sector(s) written, table restarted)",
                      r.download->sectorsToWrite());
    emit(label(r) + text);
}

namespace {

// The turn's versions and result for JSON, as a single update gives them.
nlohmann::json turnObject(const TableReport& report, TableOutcome outcome)
{
    // firmwareBefore is null when the turn ended before the table was read, and workingFirmware is
    // then left out.
    nlohmann::json object{{"path", report.path},
                          {"serial", report.serial},
                          {"outcome", outcomeName(outcome)},
                          {"firmwareBefore", report.before ? firmwareValue(*report.before) : nlohmann::json(nullptr)}};
    if (report.before)
        object["workingFirmware"] = hasFirmware(*report.before);
    // An Updated turn with a read-back outcome carries the firmware after; any other turn,
    // including Updated without one, carries its reason.
    if (outcome == TableOutcome::Updated && report.update)
        addFirmwareAfter(object, *report.update);
    else
        object["reason"] = report.reason;
    return object;
}

} // namespace

void StationDisplay::finished(const std::string& path, TableOutcome outcome,
                              const std::optional<UpdateCore::Outcome>& update, const std::string& reason)
{
    const std::lock_guard lock(mMutex);
    Row& r = row(path);
    r.report.outcome = outcome;
    r.report.update = update;
    r.report.reason = reason;
    // The report is copied into mTurns now, so a later turn on the same path, which resets the
    // row, leaves this record as it is.
    mTurns.push_back(r.report);
    std::string text = outcomeText(outcome);
    // Updated shows the firmware after; any other outcome adds its reason after a colon when there
    // is one.
    if (outcome == TableOutcome::Updated && update)
        text += ", " + visibleText(firmwareAfterText(*update));
    else if (!reason.empty())
        text += ": " + visibleText(reason);
    r.state = text;
    if (mTerminal)
        redraw();
    else
        emit(label(r) + ": " + text);
    nlohmann::json object = turnObject(r.report, outcome);
    object["event"] = "result";
    mOutput.object(object);
}

void StationDisplay::pause()
{
    const std::lock_guard lock(mMutex);
    if (mTerminal && !mClosed && mDrawn > 0) {
        // The question goes where the tables' lines were; they come back with the answer.
        mOutput.text("\x1b[" + std::to_string(mDrawn) + "A\r\x1b[J");
        mDrawn = 0;
    }
    // From here emit keeps lines in mHeld and redraw draws nothing, until resume or close.
    mPaused = true;
}

void StationDisplay::resume()
{
    const std::lock_guard lock(mMutex);
    mPaused = false;
    // Held lines go out in their order through emit, and each one is printed above freshly drawn
    // rows.
    for (const std::string& text : std::exchange(mHeld, {}))
        emit(text);
    // This draws the rows even when no line was held.
    redraw();
}

void StationDisplay::close()
{
    const std::lock_guard lock(mMutex);
    mPaused = false;
    for (const std::string& text : std::exchange(mHeld, {}))
        emit(text);
    redraw();
    // The rows were drawn one last time and stay on screen; after this, emit writes plain lines
    // below them, and redraw and pause no longer touch them.
    mClosed = true;
}

std::vector<TableReport> StationDisplay::reports() const
{
    const std::lock_guard lock(mMutex);
    // Ended turns come first in the order they ended, then one report per row still going, in
    // order of first appearance, so a path can appear several times.
    std::vector<TableReport> reports = mTurns;
    for (const std::string& path : mOrder)
        if (!mRows.at(path).report.outcome)
            reports.push_back(mRows.at(path).report);
    return reports;
}

namespace {

// Each table's outcome: its last turn's, but a turn that wrote nothing leaves an updated table updated.
std::map<std::string, TableOutcome> tableOutcomes(const std::vector<TableReport>& turns)
{
    std::map<std::string, TableOutcome> tables;
    for (const TableReport& turn : turns) {
        // A turn still going counts as Unavailable.
        const TableOutcome outcome = turn.outcome.value_or(TableOutcome::Unavailable);
        const auto [it, added] = tables.try_emplace(turn.path, outcome);
        // A later turn replaces the table's outcome unless the table is already Updated and the
        // new turn did not fail. For example, Updated then UpToDate leaves Updated, Updated then
        // Failed leaves Failed, and Failed then Updated leaves Updated.
        if (!added && !(it->second == TableOutcome::Updated && outcome != TableOutcome::Failed))
            it->second = outcome;
    }
    return tables;
}

} // namespace

bool StationDisplay::anyTable(TableOutcome outcome) const
{
    const auto tables = tableOutcomes(reports());
    // Judged per table, not per turn, so a failure followed by an update counts only as updated.
    return std::any_of(tables.begin(), tables.end(), [outcome](const auto& t) { return t.second == outcome; });
}

int StationDisplay::status() const
{
    const auto tables = tableOutcomes(reports());
    const auto any = [&tables](TableOutcome outcome) {
        return std::any_of(tables.begin(), tables.end(), [outcome](const auto& t) { return t.second == outcome; });
    };
    // No table at all counts as unavailable.
    if (tables.empty())
        return ExitCode::TableUnavailable;
    // The checks run in priority order, so a single table decides the status whatever the others
    // did; for example, one Updated and one Declined table give Declined.
    if (any(TableOutcome::Failed))
        return ExitCode::DownloadFailed;
    if (any(TableOutcome::Declined))
        return ExitCode::Declined;
    if (any(TableOutcome::Unavailable))
        return ExitCode::TableUnavailable;
    if (any(TableOutcome::Updated))
        return ExitCode::Success;
    if (any(TableOutcome::NotSupported))
        return ExitCode::NotSupported;
    // Reached only when every table ended UpToDate or Interrupted.
    return ExitCode::NoUpdateRequired;
}

void StationDisplay::summary(int status) const
{
    const std::vector<TableReport> all = reports();
    const auto tables = tableOutcomes(all);
    const auto count = [&tables](TableOutcome outcome) {
        return std::count_if(tables.begin(), tables.end(), [outcome](const auto& t) { return t.second == outcome; });
    };
    nlohmann::json turns = nlohmann::json::array();
    // The heading and the totals line are written only when there was a turn; the JSON summary is
    // issued either way.
    if (!all.empty())
        mOutput.line("Summary:");
    for (const TableReport& r : all) {
        // A turn still going is listed as "not read".
        const TableOutcome outcome = r.outcome.value_or(TableOutcome::Unavailable);
        std::string text = "  " + visibleText(r.serial.empty() ? "?" : r.serial) + "  " + visibleText(r.path) + "  "
                           + outcomeText(outcome);
        if (r.before)
            text += "  " + firmwareText(*r.before);
        if (outcome == TableOutcome::Updated && r.update)
            text += ", " + visibleText(firmwareAfterText(*r.update));
        else if (!r.reason.empty())
            text += "  (" + visibleText(r.reason) + ")";
        mOutput.line(text);
        turns.push_back(turnObject(r, outcome));
    }
    // These counts are per table, by the outcome that tableOutcomes gives, while the lines above
    // are per turn.
    const auto updated = count(TableOutcome::Updated);
    const auto failed = count(TableOutcome::Failed);
    // For example, three turns on two tables, one of them updated, give "1 of 2 table(s) updated,
    // 0 failed (3 turns)."; the turns appear only when their count differs from the tables'.
    if (!all.empty())
        mOutput.line(std::to_string(updated) + " of " + std::to_string(tables.size()) + " table(s) updated, "
                     + std::to_string(failed) + " failed"
                     + (all.size() != tables.size() ? " (" + std::to_string(all.size()) + " turns)." : "."));
    // status is the one the caller passes in, which may differ from what status() would give.
    mOutput.object(
        {{"event", "summary"},
         {"tables", turns},
         {"status", status},
         {"counts", {{"tables", tables.size()}, {"turns", all.size()}, {"updated", updated}, {"failed", failed}}}});
}

} // namespace Kalder::Tabrix::Cli
