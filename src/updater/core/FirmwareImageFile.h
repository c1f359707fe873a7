// A firmware file as both programs take it: read from disk with the size cap, then checked as an
// update checks it (its size, the Intel HEX reader, the content rules), without a table. The window
// checks a chosen file with it as soon as the file is chosen, tabrix-fwupdate in check and update,
// so that a file is refused with the same reason wherever it is given. Runs in the calling thread.
#pragma once

#include "updater/core/UpdateCore.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace Kalder::Tabrix::FirmwareImageFile {

/// Why a firmware file cannot be written. The texts are English, as the layers below give them.
struct Fault {
    enum class Kind {
        NotFound,   ///< the file cannot be opened (missing, no permission, a folder)
        TooLarge,   ///< far larger than any firmware: refused before its contents were read
        Unreadable, ///< reading failed part way
        TooShort,   ///< too few bytes for a firmware ("No valid firmware (%1)")
        Invalid,    ///< the Intel HEX reader or the content rules refused it
    };
    Kind kind = Kind::NotFound;
    /// The system's reason (NotFound), the filled "No valid firmware (%1)" (TooShort), or the
    /// message of the layer that refused the file.
    std::string reason;
    /// Where the fault lies, for example "line 12, 16 bytes at address 0x1E000"; empty when unknown.
    std::string place;
    /// The refusing layer's error code; 0 for NotFound and TooShort.
    std::int32_t code = 0;
    /// The image's size in bytes, where it was read.
    std::size_t size = 0;
};

class Refused : public std::runtime_error {
public:
    explicit Refused(Fault fault);
    const Fault& fault() const { return mFault; }

private:
    Fault mFault;
};

/// The file's content, the path in UTF-8. Throws Refused (NotFound, TooLarge, Unreadable).
std::string read(const std::string& utf8Path);

/// The update core's checks of an image (UpdateCore::checkImage). Throws Refused (TooShort, Invalid).
UpdateCore::CheckedImage check(const std::string& image);

} // namespace Kalder::Tabrix::FirmwareImageFile
