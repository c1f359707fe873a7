// One update attempt as the history keeps it: where and by whom it ran, the table, the image, and
// how it ended. A record is written when the attempt starts (outcome Unfinished) and completed when
// it ends, so that an attempt cut short by a crash or a power cut stays on record as unfinished.
// Texts from tables and files (serial numbers, paths, file names, failure texts) are kept exactly
// as given; whoever shows them passes them through visibleText.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Kalder::Tabrix::History {

/// How an attempt ended. Their names ("success", "download-failed"...) are what the history stores
/// and shows; they never change, for other versions of the program read the same files.
enum class Outcome {
    Unfinished,       ///< started and never completed: the program was killed or the computer went down
    Success,          ///< the image was written and verified
    Declined,         ///< the user did not confirm; nothing written
    UpToDate,         ///< the table's firmware needs no update
    NotSupported,     ///< the table's serial number rules an update out
    TableUnavailable, ///< the table could not be opened or read; nothing written
    BadImage,         ///< the image was found unusable before anything was written
    DownloadFailed,   ///< the download began and failed; the table may be left in its bootloader
    Interrupted,      ///< stopped by a signal (before the download: nothing written)
};

std::string_view outcomeName(Outcome outcome);
/// The outcome of a stored name; nothing for a name this version does not know.
std::optional<Outcome> outcomeFromName(std::string_view name);
/// Whether the attempt failed: it did not end in success or in a decision (declined, up to date,
/// not supported). Unfinished attempts count as failed.
bool isFailure(Outcome outcome);

struct UpdateRecord {
    std::int64_t id = 0;   ///< the record's number in its history file (0 before it is written)
    std::string uid;       ///< 32 hexadecimal digits, the same in every history the record reaches
    std::string startedAt; ///< UTC, "2026-12-13T21:40:01.123Z"
    std::string endedAt;   ///< UTC; empty while unfinished

    std::string computer;
    std::string user;
    std::string program; ///< "tabrix-fwupdate", "tabrix-updater"
    std::string programVersion;

    std::string serial; ///< empty until the table was read
    std::string devicePath;
    std::string firmwareBefore; ///< "1.05"; "none" for a table with only its bootloader; empty unknown
    std::string firmwareAfter;  ///< read back after the update; empty when not read

    std::string imageVersion;   ///< the built-in image's version ("1.07"); empty for a file
    std::string imageFile;      ///< the file's name as given; empty for the built-in image
    std::int64_t imageSize = 0; ///< bytes of the image's text
    std::string imageSha256;    ///< of the image's text, lower-case hexadecimal

    Outcome outcome = Outcome::Unfinished;
    std::int32_t errorCode = 0; ///< the failure's code (0x5003085...); 0 for none or a code-less failure
    std::string errorCaption;
    std::string errorText;
    std::string errorDetail;
    std::string outputFailure; ///< the output or recording of the run was cut off: why

    int sectorsWritten = 0;
    std::int64_t durationMs = 0;
};

/// The time now in UTC as the history writes it: "2026-12-13T21:40:01.123Z".
std::string utcNow();
/// A new record's uid: 128 random bits in 32 lower-case hexadecimal digits.
std::string newUid();
/// A date or time given by a user (--since) in the history's form for comparing: "2026-12-01",
/// "2026-12-01T08:00", "2026-12-01 08:00:00", with an optional "Z"; nothing for anything else.
std::optional<std::string> sinceValue(std::string_view text);

} // namespace Kalder::Tabrix::History
