// What tabrix-fwupdate shows while several tables are updated at once (update --all, watch --update):
// on a terminal one line per table redrawn in place, otherwise one line per event naming its table,
// with --json one object per event carrying the table's path and serial number. Every table's
// thread reports here; one lock orders the output and is never held across a table's I/O.
#pragma once

#include "terminal/DownloadProgress.h"
#include "terminal/Output.h"
#include "updater/core/TableVersions.h"
#include "updater/core/UpdateCore.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Kalder::Tabrix::Cli {

/// How one table's turn ended.
enum class TableOutcome {
    Updated,      ///< the image was written and the table restarted
    UpToDate,     ///< its firmware needs no update
    NotSupported, ///< its serial number rules an update out
    Unavailable,  ///< it could not be opened or read; nothing was written
    Declined,     ///< the user said no; nothing was written
    Failed,       ///< the download began and failed (a fault, the table pulled out, a second interrupt)
    Interrupted,  ///< an interrupt came before its download began; nothing was written
};

/// A table's turn for the summary.
struct TableReport {
    std::string path;
    std::string serial;                        ///< empty until read
    std::optional<TableVersions> before;       ///< the versions read at the start of the turn
    std::optional<UpdateCore::Outcome> update; ///< Updated: what the update left, as read back
    std::optional<TableOutcome> outcome;
    std::string reason; ///< why it was not updated, in one line
};

class StationDisplay {
public:
    /// image: the image written into every table, whose sectors the progress counts.
    StationDisplay(const Output& output, bool terminal, UpdateCore::CheckedImage image);

    /// A line of the station's own (arrivals, removals, questions), above the tables' lines.
    void note(const std::string& text, const nlohmann::json& object);
    /// The table at the path is being read (a new line for it, or its line again after a re-plug).
    void reading(const std::string& path);
    /// The table's versions and what is to be done with it.
    void tableRead(const std::string& path, const TableVersions& versions, const std::string& decision,
                   const std::string& reason);
    /// The download begins.
    void writing(const std::string& path);
    void progress(const std::string& path, const UpdateCore::Progress& progress);
    /// The longest time left of the tables being written, in seconds; -1 when none is known.
    int secondsLeft() const;
    /// The table's turn ended: update is what an Updated turn left, reason (one line) why any
    /// other turn wrote nothing or failed.
    void finished(const std::string& path, TableOutcome outcome, const std::optional<UpdateCore::Outcome>& update,
                  const std::string& reason);

    /// While a question waits for its answer nothing is drawn; what happens meanwhile shows after.
    void pause();
    void resume();
    /// Ends the drawing in place before the summary or the program's last words.
    void close();

    /// Every table's turns, those ended in the order they ended, then those still going.
    std::vector<TableReport> reports() const;
    /// The exit status for the tables, each judged by its last turn (a turn that wrote nothing after
    /// one that updated the table leaves it updated): 7 when a download failed, 1 when not confirmed,
    /// 5 when a table could not be read (or none came), 0 when one was updated, 4 when none was and
    /// one is not supported, 3 when none needed an update. The command may put its own in place.
    int status() const;
    /// Whether a table's turns (judged as for status) ended so.
    bool anyTable(TableOutcome outcome) const;
    /// The summary: one line (or object) per turn, the tables and turns counted, and the command's
    /// exit status in the JSON summary.
    void summary(int status) const;

private:
    struct Row {
        TableReport report;
        std::string state;                        ///< the terminal line's text after the serial number
        std::optional<DownloadProgress> download; ///< from the download's start
    };

    Row& row(const std::string& path);
    std::string label(const Row& row) const;
    /// Writes a readable line: above the redrawn lines on a terminal, else as it comes.
    void emit(const std::string& text);
    /// The tables' lines in place, as many as the screen holds, the rest summed up in one.
    void redraw();

    const Output& mOutput;
    int mColumns = 80; ///< the terminal's width
    int mLines = 24;   ///< the terminal's height
    const bool mTerminal;
    const UpdateCore::CheckedImage mImage;
    mutable std::mutex mMutex;
    std::vector<std::string> mOrder; ///< paths by first appearance
    std::map<std::string, Row> mRows;
    std::vector<TableReport> mTurns; ///< turns ended
    std::vector<std::string> mHeld;  ///< readable lines held back while paused
    int mDrawn = 0;                  ///< lines drawn in place below the cursor's line
    bool mPaused = false;
    bool mClosed = false;
};

} // namespace Kalder::Tabrix::Cli
