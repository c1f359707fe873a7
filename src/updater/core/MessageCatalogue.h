// The texts the update core shows its user, each written once: translation context, caption and
// text as untranslated source texts. The core makes its messages (UpdateMessage) from them, the
// command-line tool shows them in English and the window translates them (MessageException).
#pragma once

#include <span>

namespace Kalder::Tabrix {

/// Marks a source text for the translation list with its context and stands for the text itself.
/// lupdate reads it as QT_TRANSLATE_NOOP: lupdate -tr-function-alias QT_TRANSLATE_NOOP+=TABRIX_TEXT.
#define TABRIX_TEXT(context, text) text

/// One message: caption and text translated in context; an empty caption means none. The text
/// may hold the markers %1 to %9 (UpdateMessage::fill).
struct MessageText {
    const char* context;
    const char* caption;
    const char* text;
};

namespace MessageCatalogue {

extern const MessageText kNoTable;      ///< no table, or no device path
extern const MessageText kInUse;        ///< the table is open in another program
extern const MessageText kDisconnected; ///< the table could not be opened
extern const MessageText kUnreadable;   ///< its versions or serial number could not be read
extern const MessageText kUpToDate;     ///< its firmware needs no update
extern const MessageText kNotSupported; ///< %1 serial number, %2 bootloader, %3 firmware, %4 print version
extern const MessageText kBadImage;     ///< %1 the image's size in bytes

/// Every message above, for the checks of the translation list.
std::span<const MessageText* const> all();

} // namespace MessageCatalogue

} // namespace Kalder::Tabrix
