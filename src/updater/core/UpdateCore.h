// The update flow without Qt: read a table, decide whether it may be updated, check a firmware image
// without a table, download it with progress, and the whole update of one table in that order.
// The window's update thread and the command-line tool both run it; the window translates its
// messages (UpdateMessage) at its edge. Every operation runs in the calling thread.
#pragma once

#include "updater/core/TableVersions.h"
#include "updater/core/UpdateMessage.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Kalder::DeviceDriver::Tabrix::Firmware {
class CheckedFirmware;
}

namespace Kalder::Tabrix {

class TableConnection;

namespace UpdateCore {

using CheckedImage = std::shared_ptr<const Kalder::DeviceDriver::Tabrix::Firmware::CheckedFirmware>;

/// Firmware versions from 1.07 to 9.00 need no update.
constexpr std::uint32_t kFirstCurrentVersion = 0x0107;
constexpr std::uint32_t kLastCurrentVersion = 0x0900;
/// Images of this size or smaller are refused before the table is touched.
constexpr std::size_t kMinimumImageSize = 10000;

/// What is to be done with a table, and the message that says why not (empty for Update).
struct Decision {
    enum class Verdict { Update, UpToDate, NotSupported };
    Verdict verdict = Verdict::Update;
    UpdateMessage message;
};

/// Progress of one update on the window's scale of 0 to 100. The download's share lies between
/// kPrepared and kDownloaded: sectorPercent turns its time estimates into a value there.
struct Progress {
    enum class Phase {
        Started,    ///< before the table is read: kStarted
        Prepared,   ///< the table has been read: kPrepared
        Sector,     ///< before each sector of the map (written or not)
        Downloaded, ///< the download has completed: kDownloaded
    };
    static constexpr int kStarted = 5;
    static constexpr int kPrepared = 15;
    static constexpr int kDownloaded = 90;

    Phase phase = Phase::Started;
    int percent = kStarted;
    /// The sector about to be written (Sector only; -1 otherwise).
    int sector = -1;
    /// The time estimate still needed and the estimate at the start (Sector only; relative units).
    std::uint32_t remaining = 0;
    std::uint32_t total = 0;
};
using ProgressSink = std::function<void(const Progress&)>;

/// trunc(90 - remaining / total x 75) in single precision, the share held to 0..1: 15 when nothing
/// is written yet, towards 90 as the estimate falls. A total of 0 or less gives 90.
int sectorPercent(long long remaining, long long total);

/// Opens the table if needed and reads its versions and serial number. Throws UpdateError: the
/// connection's, or Unreadable ("Can't get Firmware version") with the failure as detail.
TableVersions readVersions(TableConnection& connection);

/// Firmware 1.07 to 9.00: UpToDate ("No update required"). Otherwise a serial number that is a
/// non-zero decimal number of 32 bits: Update. Otherwise NotSupported, the text showing all four values.
Decision decide(const TableVersions& versions);
/// decide, throwing UpdateError (UpToDate or NotSupported) unless the table may be updated.
void requireUpdate(const TableVersions& versions);

/// Throws UpdateError BadImage ("No valid firmware (%1)") for kMinimumImageSize bytes or fewer.
void checkImageSize(std::size_t size);
/// checkImageSize, then reads the image into the sector map with the content rules; no table is
/// touched. Throws UpdateError BadImage or the firmware layer's TabrixException.
CheckedImage checkImage(const std::string& image);

/// Opens the table at the path, then takes the image (asked for once the table is open, so that an
/// absent table is reported first) and writes it: bootloader entry, every sector of the map with a
/// Sector report before each, restart into the new firmware. Throws UpdateError when the table
/// cannot be opened; the download's KalderException and image's exceptions pass unchanged.
void download(const std::string& devicePath, const std::function<CheckedImage()>& image, const ProgressSink& progress);

/// The caller's part in runUpdate. Every call comes in runUpdate's thread.
class UpdateObserver {
public:
    virtual ~UpdateObserver() = default;
    /// Started, Prepared, the Sector reports, Downloaded, in this order.
    virtual void progress(const Progress& progress) = 0;
    /// The table's versions, read before the decision.
    virtual void tableRead(const TableVersions& versions) = 0;
    /// The table may be updated; the last word before the download opens it. False ends the update
    /// with nothing written. May throw (an image found unusable, say) to stop it.
    virtual bool proceed(const TableVersions& versions) = 0;
    /// The image to write, asked for once the table is open for the download.
    virtual CheckedImage image() = 0;
    /// The version the image carries, taken when the table cannot be read afterwards; 0 for unknown.
    virtual std::uint16_t imageVersion() const = 0;
};
// An observer stops an update by throwing from one of its calls; the table is closed on the way
// out. From image(), the last call before the table is put into its bootloader, the table is left
// as it was. From a Sector report the download ends before that sector's first command, between two
// commands, the table left in its bootloader.

struct Outcome {
    TableVersions before;
    /// False when proceed said no.
    bool written = false;
    /// The firmware version read after the update; the image's version when that read failed or gave 0.
    std::uint16_t firmwareAfter = 0;
    /// Whether the table was read after the update and reported a firmware version (not 0): only
    /// then does firmwareAfter say what the table runs.
    bool readBack = false;
    /// Why the read after the update failed (its message and code); empty when it did not fail.
    std::string readBackFailure;
};

/// One update of the table at the path: Started, read (table opened and closed), tableRead,
/// Prepared, decision (UpdateError when not Update), proceed, download (the table opened anew),
/// Downloaded, read again (failures ignored). Errors pass as described for each step.
Outcome runUpdate(const std::string& devicePath, UpdateObserver& observer);

} // namespace UpdateCore

} // namespace Kalder::Tabrix
