// What the update core tells a user when it stops: caption and text as untranslated source texts
// with their translation context (an entry of MessageCatalogue), the values for the text's %1,
// %2..., and a technical detail. The window translates them (MessageException); the command-line
// tool shows the English texts. Both fill in the values with fill.
#pragma once

#include "updater/core/MessageCatalogue.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Kalder::Utilities {
class KalderException;
}

namespace Kalder::Tabrix {

struct UpdateMessage {
    /// The translation context of caption and text ("QObject" or a class name).
    const char* context = "QObject";
    /// Source texts; an empty caption stays empty (no caption at all).
    const char* caption = "";
    const char* text = "";
    /// The values of %1, %2, ... in text, in order.
    std::vector<std::string> values;
    /// Technical detail in 8-bit text, not translated; empty when there is none.
    std::string detail;

    /// The catalogue's entry with the values of its %1, %2... and a detail.
    static UpdateMessage from(const MessageText& entry, std::vector<std::string> values = {}, std::string detail = {});

    /// The text with its values put in (English).
    std::string filledText() const { return fill(text, values); }
    /// The text with its values shown visibly (control characters escaped, Kalder::Utilities::
    /// visibleText): the values came from a table or a file, the text's own line breaks stay.
    std::string visibleFilledText() const;

    /// Replaces each %N (N from 1 to 9) in one pass by values[N-1]; markers without a value and
    /// markers inside the values stay as they are, and %10 is %1 followed by 0. The window fills
    /// its translated texts with this too (MessageException::filled), so both read one rule.
    static std::string fill(std::string_view pattern, const std::vector<std::string>& values);
    /// "<message> (0x<code>)", the code in lower-case hexadecimal without padding.
    static std::string detailOf(const Kalder::Utilities::KalderException& cause);
};

/// The update core's own failures: the table cannot be reached or read, may not be updated, or the
/// image is unusable. Failures inside a download pass as the lower layers' KalderException instead.
class UpdateError : public std::runtime_error {
public:
    enum class Reason {
        NoTable,      ///< no device path
        InUse,        ///< the table is open in another program
        Disconnected, ///< the table could not be opened
        Unreadable,   ///< its versions or serial number could not be read
        UpToDate,     ///< firmware 1.07 to 9.00
        NotSupported, ///< the serial number is not a non-zero decimal number of 32 bits
        BadImage,     ///< the image is too short to be a firmware
    };

    UpdateError(Reason reason, UpdateMessage message);

    Reason reason() const { return mReason; }
    const UpdateMessage& message() const { return mMessage; }

private:
    Reason mReason;
    UpdateMessage mMessage;
};

} // namespace Kalder::Tabrix
