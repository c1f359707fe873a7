// A recorded session served to the updater again: the replay compares every call the updater makes
// with the recording and answers with the recorded bytes and failures. Shared by the ReplayUsbDevice
// objects the updater opens one after another, so the session runs on across them. Thread-safe.
//
// The rule: what the updater sends (open, vendor requests, writes, serial-number requests, close)
// must match the recording exactly and in order. What the table sent is handed out in the recorded
// transfers and order. Only idle reads, in which the table had nothing to say (a status-only packet
// or a read time-out), may differ in number, as they do between two runs with one table: recorded
// idle reads the updater does not make are skipped when it sends next, and a read beyond the
// recording's at that point gets the line's idle answer again. A table's answer that the updater
// does not wait for, a read on another pipe, or anything sent differently is a difference: the
// replay then fails that call and every later one with a message that shows both sides.
//
// Reading sessions (open to close, every write a query that changes nothing on the table, as the
// predicate given to setReadingWrites says) may differ in number, as they do between the programs:
// the window reads a table when it arrives and again when its update starts, the command line only
// at the start. A recorded reading session the updater does not make is passed over, and a session
// of the updater's may read the table once more where the session it made last was a reading one,
// answered as that one was. Which of these serves an updater's session is settled by what it sends:
// every way that takes each of its calls and gives back the same answers is followed at once, the
// recording's own order first. Everything else sent, every write to the flash above all, is compared
// exactly and in order as before.
#pragma once

#include "usb/session/UsbRecording.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::USB {

class UsbReplay {
public:
    /// The code of the failure that reports a difference from the recording.
    static constexpr std::uint32_t kErrDiffers = 0x5001010;
    /// How the text of a difference begins. Its text is on several lines where it sets the two
    /// sides' bytes under each other; what it quotes of the recording (the file's name, the bytes, a
    /// failure's message) is escaped as visibleText escapes it.
    static constexpr const char* kDifferenceStart = "Replay differs from the recording: ";
    /// Idle reads in a row beyond the recording's before the replay calls it a difference: an updater
    /// that reads this long without sending has stopped honouring its own time budget.
    static constexpr std::size_t kMaxExtraIdleReads = 100000;

    /// name: where the recording came from, for the messages (a file name; shown escaped).
    UsbReplay(UsbRecording recording, std::string name);
    /// Reads a recording file; throws TabrixException (UsbRecording::kErrBadRecording).
    static std::shared_ptr<UsbReplay> load(const std::string& fileName);

    UsbReplay(const UsbReplay&) = delete;
    UsbReplay& operator=(const UsbReplay&) = delete;

    const RecordingHeader& header() const { return mHeader; }
    /// Replays each read's recorded duration times factor on the active clock; 0 (the default)
    /// answers at once.
    void setSpeed(double factor);
    /// Whether written bytes only read (a query of the table's versions): sessions whose writes all
    /// do may be passed over or made once more. Without it (the default) every session counts.
    using ReadingWrite = std::function<bool(const std::vector<std::uint8_t>& written)>;
    void setReadingWrites(ReadingWrite readingWrite);

    // The device's calls, answered from the recording; a difference throws kErrDiffers.
    void open();
    /// Never throws: a close off the recording is noted as the difference.
    void close();
    void vendorRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index, bool deviceToHost,
                       std::vector<std::uint8_t>& buffer);
    void read(std::uint8_t pipe, std::uint8_t* destination, std::uint32_t& length);
    void write(std::uint8_t pipe, const std::vector<std::uint8_t>& data);
    std::string serialNumber();

    /// The first difference, empty while there is none.
    std::string difference() const;
    /// How many recorded exchanges it serves.
    std::size_t exchangeCount() const { return mExchanges.size(); }
    /// Whether the updater made every recorded exchange (idle reads left over do not count).
    bool complete() const;
    /// One text for the user: the difference, or what of the recording was left, or that it matched.
    std::string verdict() const;
    /// Whether the replay matched and is complete.
    bool passed() const { return difference().empty() && complete(); }

private:
    /// A way through the recording for the updater's session under way other than the one taken:
    /// the recorded open it started from, the next recorded exchange, and how many of the table's
    /// bytes in it (a read) have been given already: another session may have received the same
    /// answer in other pieces.
    struct Alternative {
        std::size_t open;
        std::size_t next;
        std::size_t given = 0;
    };

    const UsbExchange& sent(const UsbExchange& seen);
    std::string mismatch(std::size_t from, const UsbExchange& seen, std::size_t& at) const;
    void passTo(std::size_t at);
    void followAlternatives(const UsbExchange& seen, const UsbExchange& answer);
    bool receives(Alternative& alternative, const UsbExchange& answer) const;
    std::size_t nextSent(std::size_t from) const;
    bool readingSession(std::size_t open) const;
    std::optional<std::size_t> followingOpen(std::size_t open) const;
    std::size_t firstLeft() const;
    [[noreturn]] void differs(const std::string& what);
    void throwIfDiffered() const;
    void serve(const UsbExchange& exchange) const;
    std::string where(const UsbExchange& exchange) const;
    bool completeLocked() const;

    RecordingHeader mHeader;
    std::vector<UsbExchange> mExchanges;
    std::string mName;
    double mSpeed = 0;

    mutable std::mutex mMutex;
    std::size_t mNext = 0;
    std::size_t mExtraIdleReads = 0;
    const UsbExchange* mIdle = nullptr; ///< the idle read most recently passed, served again on demand
    std::string mDifference;
    ReadingWrite mReadingWrite;
    std::size_t mSessionOpen = 0; ///< the recorded open of the updater's session under way
    /// The recorded open of the updater's last session when that was a reading one.
    std::optional<std::size_t> mLastReading;
    std::vector<Alternative> mAlternatives; ///< other ways for the session under way, in order
};

} // namespace Kalder::DeviceDriver::Tabrix::USB
