/*
 * Shows several tables updated at once, with one row per device path, kept in the order the paths
 * first appear. On a terminal the rows are redrawn in place with ANSI cursor movements; otherwise
 * each event becomes a plain line, and with --json each becomes a JSON event. The public calls
 * take mMutex (summary through reports), so reports from several threads come out whole; emit,
 * redraw and row expect the lock to be held already. pause and resume hold lines back while a
 * question is on screen, and close prints what is held, then switches to plain lines. Each
 * finished turn is copied into mTurns for summary.
 */
#include "StationDisplay.h"

#include "ExitCode.h"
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

using Kalder::Utilities::Clock;
using Kalder::Utilities::visibleText;

namespace {

constexpr int kBarWidth = 20;

// Whether stdout is a terminal that takes the cursor movements of the redraw, and its width.
bool redrawable(int& columns)
{
#ifdef _WIN32
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(out, &mode) || !SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        return false; // an old console: one line per event instead
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(out, &info))
        columns = info.srWindow.Right - info.srWindow.Left + 1;
#else
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        columns = size.ws_col;
#endif
    return true;
}

// These are the names used in JSON; outcomeText gives the readable wording.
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

// Through short-circuiting, redrawable is called, and may change the console mode, only for a
// terminal without --json.
StationDisplay::StationDisplay(const Output& output, bool terminal, int sectorCount)
    : mOutput(output), mTerminal(terminal && !output.json() && redrawable(mColumns)), mSectorCount(sectorCount)
{
}

StationDisplay::Row& StationDisplay::row(const std::string& path)
{
    // A path seen again keeps its row and its place in mOrder; only a new path is appended.
    const auto [it, added] = mRows.try_emplace(path);
    if (added) {
        mOrder.push_back(path);
        it->second.report.path = path;
    }
    return it->second;
}

std::string StationDisplay::label(const Row& row) const
{
    // The serial shows as "?" until tableRead supplies it. visibleText is applied to text shown on
    // screen, while JSON carries it as read.
    const std::string serial = row.report.serial.empty() ? "?" : row.report.serial;
    return visibleText(serial) + " (" + visibleText(row.report.path) + ")";
}

int StationDisplay::remainingSeconds(const Row& row, const UpdateCore::Progress& progress) const
{
    const long long done = static_cast<long long>(progress.total) - progress.remaining;
    // Returns -1 before the first sector's time is known or while nothing is done. Otherwise it
    // uses the same ratio as the single-table bar: 30 s for 250 of 1000 gives 90.
    if (!row.start || done <= 0)
        return -1;
    const double elapsed = std::chrono::duration<double>(Clock::now() - *row.start).count();
    return static_cast<int>(elapsed * progress.remaining / static_cast<double>(done) + 0.5);
}

int StationDisplay::secondsLeft() const
{
    const std::lock_guard lock(mMutex);
    // This is the longest estimate among unfinished rows; it is -1 when none has an estimate.
    int longest = -1;
    for (const auto& [path, r] : mRows)
        if (!r.report.outcome)
            longest = std::max(longest, r.secondsLeft);
    return longest;
}

void StationDisplay::emit(const std::string& text)
{
    if (mOutput.json())
        return;
    // While paused, lines wait in mHeld in order, and resume or close prints them.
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
    mOutput.text(up + "\r\x1b[J" + text + "\n");
    mDrawn = 0;
    redraw();
}

void StationDisplay::redraw()
{
    if (!mTerminal || mPaused || mClosed)
        return;
    // mDrawn records how many lines the last redraw wrote, so this moves the cursor back to the
    // first row before rewriting each row with "\x1b[K".
    std::string screen = mDrawn > 0 ? "\x1b[" + std::to_string(mDrawn) + "A" : "";
    for (const std::string& path : mOrder) {
        const Row& r = mRows.at(path);
        char text[512];
        std::snprintf(text, sizeof text, "%-40s %s", label(r).c_str(), r.state.c_str());
        // A line wider than the terminal would wrap, and the next redraw would no longer find its start.
        std::string line = text;
        // Example: an 80-column terminal cuts the line to 79 characters.
        if (line.size() >= static_cast<std::size_t>(mColumns))
            line.resize(static_cast<std::size_t>(mColumns - 1));
        screen += "\r\x1b[K" + line + "\n";
    }
    mDrawn = static_cast<int>(mOrder.size());
    mOutput.text(screen);
}

// Both calls are made, but each prints only in its own mode: emit in text mode, object with
// --json.
void StationDisplay::note(const std::string& text, const nlohmann::json& object)
{
    const std::lock_guard lock(mMutex);
    emit(text);
    mOutput.object(object);
}

void StationDisplay::reading(const std::string& path)
{
    const std::lock_guard lock(mMutex);
    Row& r = row(path);
    // A table plugged in again starts a new turn under its old line.
    r = Row{TableReport{path, r.report.serial, {}, {}, std::nullopt, {}}, "reading", 0, -1, -1, std::nullopt};
    redraw();
}

void StationDisplay::tableRead(const std::string& path, const TableVersions& versions, const std::string& decision,
                               const std::string& reason)
{
    const std::lock_guard lock(mMutex);
    Row& r = row(path);
    r.report.serial = versions.serialNumber;
    r.report.firmwareBefore = versions.firmwareVersionText();
    // A non-empty reason replaces the decision in the text; JSON carries both.
    r.state = "firmware " + r.report.firmwareBefore + ", " + (reason.empty() ? decision : visibleText(reason));
    const std::string text =
        label(r) + ": firmware " + r.report.firmwareBefore + ", " + (reason.empty() ? decision : visibleText(reason));
    // On a terminal only the row changes; without one the event becomes a line of its own.
    if (mTerminal)
        redraw();
    else
        emit(text);
    mOutput.object({{"event", "table"},
                    {"path", path},
                    {"serial", versions.serialNumber},
                    {"firmware", r.report.firmwareBefore},
                    {"decision", decision},
                    {"reason", reason}});
}

void StationDisplay::writing(const std::string& path)
{
    const std::lock_guard lock(mMutex);
    Row& r = row(path);
    r.state = "[" + std::string(kBarWidth, '.') + "]   0%  starting";
    if (mTerminal)
        redraw();
    else
        emit(label(r) + ": start update");
    mOutput.object({{"event", "start"}, {"path", path}, {"serial", r.report.serial}});
}

void StationDisplay::progress(const std::string& path, const UpdateCore::Progress& progress)
{
    // Other phases return before the lock is taken.
    if (progress.phase != UpdateCore::Progress::Phase::Sector)
        return;
    const std::lock_guard lock(mMutex);
    Row& r = row(path);
    if (!r.start)
        r.start = Clock::now();
    r.percent = progress.percent;
    r.sector = progress.sector;
    r.secondsLeft = remainingSeconds(r, progress);
    // The remaining time is formatted as minutes:seconds, for example 90 seconds as "1:30", and
    // stays "--:--" while there is no estimate.
    char remaining[32] = "--:--";
    if (r.secondsLeft >= 0)
        std::snprintf(remaining, sizeof remaining, "%d:%02d", r.secondsLeft / 60, r.secondsLeft % 60);
    mOutput.object({{"event", "progress"},
                    {"path", path},
                    {"serial", r.report.serial},
                    {"sector", progress.sector},
                    {"percent", progress.percent}});
    char text[160];
    if (mTerminal) {
        // The clamp keeps the bar within its 20 cells for a percent outside 0 to 100.
        const int filled = std::clamp(progress.percent, 0, 100) * kBarWidth / 100;
        std::snprintf(text, sizeof text, "[%s%s] %3d%%  sector %2d/%d  %s left",
                      std::string(static_cast<std::size_t>(filled), '#').c_str(),
                      std::string(static_cast<std::size_t>(kBarWidth - filled), '.').c_str(), progress.percent,
                      progress.sector, mSectorCount - 1, remaining);
        r.state = text;
        redraw();
        return;
    }
    std::snprintf(text, sizeof text, ": progress %d%% (sector %d of %d, about %s left)", progress.percent,
                  progress.sector, mSectorCount - 1, remaining);
    emit(label(r) + text);
}

void StationDisplay::finished(const std::string& path, TableOutcome outcome, const std::string& firmwareAfter,
                              const std::string& reason)
{
    const std::lock_guard lock(mMutex);
    Row& r = row(path);
    r.report.outcome = outcome;
    r.report.firmwareAfter = firmwareAfter;
    r.report.reason = reason;
    // The turn is copied, so a table plugged in again keeps its earlier result in the summary.
    mTurns.push_back(r.report);
    std::string text = outcomeText(outcome);
    if (outcome == TableOutcome::Updated)
        text += ", now firmware " + firmwareAfter;
    else if (!reason.empty())
        text += ": " + visibleText(reason);
    r.state = text;
    if (mTerminal)
        redraw();
    else
        emit(label(r) + ": " + text);
    nlohmann::json object{{"event", "result"},
                          {"path", path},
                          {"serial", r.report.serial},
                          {"outcome", outcomeName(outcome)},
                          {"firmwareBefore", r.report.firmwareBefore.empty() ? "-" : r.report.firmwareBefore}};
    if (outcome == TableOutcome::Updated)
        object["firmwareAfter"] = firmwareAfter;
    else
        object["reason"] = reason;
    mOutput.object(object);
}

void StationDisplay::pause()
{
    const std::lock_guard lock(mMutex);
    // The rows are cleared so the question appears where they were. mDrawn goes to 0 so the next
    // redraw draws them fresh.
    if (mTerminal && !mClosed && mDrawn > 0) {
        // The question goes where the tables' lines were; they come back with the answer.
        mOutput.text("\x1b[" + std::to_string(mDrawn) + "A\r\x1b[J");
        mDrawn = 0;
    }
    mPaused = true;
}

void StationDisplay::resume()
{
    const std::lock_guard lock(mMutex);
    mPaused = false;
    for (const std::string& text : std::exchange(mHeld, {}))
        emit(text);
    redraw();
}

void StationDisplay::close()
{
    const std::lock_guard lock(mMutex);
    mPaused = false;
    for (const std::string& text : std::exchange(mHeld, {}))
        emit(text);
    redraw();
    // mClosed is set after the last redraw, so the final state of the rows stays on screen and
    // later lines go out plainly below it.
    mClosed = true;
}

std::vector<TableReport> StationDisplay::reports() const
{
    const std::lock_guard lock(mMutex);
    // Finished turns come first, in the order they finished, then the unfinished rows in the order
    // they appeared.
    std::vector<TableReport> reports = mTurns;
    for (const std::string& path : mOrder)
        if (!mRows.at(path).report.outcome)
            reports.push_back(mRows.at(path).report);
    return reports;
}

int StationDisplay::summary()
{
    const std::vector<TableReport> all = reports();
    const auto count = [&all](TableOutcome outcome) {
        return std::count_if(all.begin(), all.end(), [outcome](const TableReport& r) { return r.outcome == outcome; });
    };
    int status = ExitCode::Success;
    // The first match wins: failed, then declined, unavailable, updated, not supported, and last
    // up to date. Example: one table updated and one failed give 7; one updated and one up to date
    // give 0.
    if (all.empty())
        status = ExitCode::TableUnavailable;
    else if (count(TableOutcome::Failed) > 0)
        status = ExitCode::DownloadFailed;
    else if (count(TableOutcome::Declined) > 0)
        status = ExitCode::Declined;
    else if (count(TableOutcome::Unavailable) > 0)
        status = ExitCode::TableUnavailable;
    else if (count(TableOutcome::Updated) > 0)
        status = ExitCode::Success;
    else if (count(TableOutcome::NotSupported) > 0)
        status = ExitCode::NotSupported;
    else
        status = ExitCode::NoUpdateRequired;

    nlohmann::json tables = nlohmann::json::array();
    if (!all.empty())
        mOutput.line("Summary:");
    for (const TableReport& r : all) {
        // A row with no outcome is listed as unavailable.
        const TableOutcome outcome = r.outcome.value_or(TableOutcome::Unavailable);
        std::string text = "  " + visibleText(r.serial.empty() ? "?" : r.serial) + "  " + visibleText(r.path) + "  "
                           + outcomeText(outcome);
        if (!r.firmwareBefore.empty())
            text += "  firmware " + r.firmwareBefore;
        if (outcome == TableOutcome::Updated)
            text += " -> " + r.firmwareAfter;
        else if (!r.reason.empty())
            text += "  (" + visibleText(r.reason) + ")";
        mOutput.line(text);
        nlohmann::json table{{"path", r.path},
                             {"serial", r.serial},
                             {"outcome", outcomeName(outcome)},
                             {"firmwareBefore", r.firmwareBefore.empty() ? "-" : r.firmwareBefore}};
        if (outcome == TableOutcome::Updated)
            table["firmwareAfter"] = r.firmwareAfter;
        else
            table["reason"] = r.reason;
        tables.push_back(std::move(table));
    }
    if (!all.empty())
        mOutput.line(std::to_string(count(TableOutcome::Updated)) + " of " + std::to_string(all.size())
                     + " table(s) updated, " + std::to_string(count(TableOutcome::Failed)) + " failed.");
    // The JSON summary goes out even with no tables, carrying an empty list and status 5.
    mOutput.object({{"event", "summary"}, {"tables", tables}, {"status", status}});
    return status;
}

} // namespace Kalder::Tabrix::Cli
