/*
 * Defines each catalogue message as context, caption and text; TABRIX_TEXT marks each source text
 * for the translation list and leaves the plain string, so the messages stay constants. all()
 * gathers them for the translation-list checks.
 */
#include "updater/core/MessageCatalogue.h"

namespace Kalder::Tabrix {

namespace MessageCatalogue {

namespace {

// Shared as the text of kDisconnected and kUnreadable, marked once under the QObject context that
// both use.
constexpr const char* kReconnect =
    TABRIX_TEXT("QObject", "Please disconnect and reconnect the Tabrix and try it again.");

} // namespace

// TABRIX_TEXT's context reaches only the translation list; the struct's first field must name the
// same context for the text to be found when translated.
const MessageText kNoTable{"QObject", TABRIX_TEXT("QObject", "No Tabrix connected"),
                           TABRIX_TEXT("QObject", "Connect an Tabrix instrument.")};
const MessageText kInUse{"QObject", TABRIX_TEXT("QObject", "This Tabrix is already in use"),
                         TABRIX_TEXT("QObject", "Please quit all Vela applications first.")};
const MessageText kDisconnected{"QObject", TABRIX_TEXT("QObject", "Tabrix disconnected"), kReconnect};
const MessageText kUnreadable{"QObject", TABRIX_TEXT("QObject", "Can't get Firmware version"), kReconnect};
const MessageText kUpToDate{"TabrixFWUpdater", TABRIX_TEXT("TabrixFWUpdater", "No update required"),
                            TABRIX_TEXT("TabrixFWUpdater", "This Tabrix is already up to date.")};
const MessageText kNotSupported{
    "QObject", TABRIX_TEXT("QObject", "Tabrix not supported"),
    TABRIX_TEXT("QObject", "The updater does not support this Tabrix. It has an unsupported Serial Number.\n\n"
                           "Serialnumber: %1\nBootloader Version: %2\nFirmware Version: %3\nPrint Version: %4")};
// An empty caption: this message shows none.
const MessageText kBadImage{"TabrixFWUpdater", "", TABRIX_TEXT("TabrixFWUpdater", "No valid firmware (%1)")};

std::span<const MessageText* const> all()
{
    // A function-local static, so the returned span stays valid for the whole run; a message
    // missing here escapes the checks.
    static const MessageText* const entries[] = {&kNoTable,  &kInUse,        &kDisconnected, &kUnreadable,
                                                 &kUpToDate, &kNotSupported, &kBadImage};
    return entries;
}

} // namespace MessageCatalogue

} // namespace Kalder::Tabrix
