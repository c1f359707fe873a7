/*
 * Turns what the update core and the tables report into the commands' text and JSON, asks the
 * yes/no question, and obtains and checks the firmware image to be written. Firmware state comes
 * from TableVersions, where a firmware version of 0 means only the bootloader answered, and from
 * an update's Outcome, whose read-back decides what is said afterwards. readFirmware and
 * checkImage report their own failures through Output, so a caller only has to stop on an empty
 * result. Both confirmed and readFirmware wait through an Interruption, so a signal can end the
 * wait.
 */
#include "CommandHelpers.h"

#include "Interruption.h"
#include "Output.h"
#include "firmware/FirmwareFile.h"
#include "firmware/FirmwareTextError.h"
#include "updater/core/BuiltInFirmware.h"
#include "utilities/KalderException.h"
#include "utilities/VersionText.h"
#include "utilities/VisibleText.h"
#include "utilities/WideText.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace Kalder::Tabrix::Cli {

using Kalder::DeviceDriver::Tabrix::Firmware::FirmwareFile;
using Kalder::DeviceDriver::Tabrix::Firmware::FirmwareTextError;
using Kalder::Utilities::KalderException;
using Kalder::Utilities::visibleText;

namespace {

// Where a firmware text's fault lies (its line, the record's address), beside the message.
std::string placeOf(const KalderException& e)
{
    // Only a FirmwareTextError carries a place. Any other KalderException, or one with an empty
    // context, adds nothing, and the caller's text stays "name (code)".
    const auto* textError = dynamic_cast<const FirmwareTextError*>(&e);
    return textError && !textError->context().empty() ? ", " + textError->context() : std::string();
}

} // namespace

std::string codeText(std::int32_t code)
{
    char text[16];
    // The code is printed as its unsigned bit pattern, so a negative code shows in full: -1 gives
    // "0xffffffff", ten characters, well within the buffer's sixteen.
    std::snprintf(text, sizeof text, "0x%x", static_cast<std::uint32_t>(code));
    return text;
}

bool hasFirmware(const TableVersions& versions)
{
    // A firmware version of 0 is taken as no firmware: the table answered only from its
    // bootloader.
    return versions.firmwareVersion != 0;
}

std::string firmwareText(const TableVersions& versions)
{
    return hasFirmware(versions) ? "firmware " + versions.firmwareVersionText()
                                 : "no working firmware (only its bootloader runs)";
}

nlohmann::json firmwareValue(const TableVersions& versions)
{
    // JSON null rather than a text, so a reader can tell a table without firmware from one with a
    // version.
    return hasFirmware(versions) ? nlohmann::json(versions.firmwareVersionText()) : nlohmann::json(nullptr);
}

std::string oneLine(const UpdateMessage& message)
{
    std::string text;
    const std::string filled = message.filledText();
    // A blank line ("\n\n") becomes one space and a single break becomes ", ", so "A\nB\n\nC"
    // gives "A, B C". The extra ++i skips the blank line's second break.
    for (std::size_t i = 0; i < filled.size(); ++i) {
        if (filled.compare(i, 2, "\n\n") == 0) {
            text += ' ';
            ++i;
        } else if (filled[i] == '\n') {
            text += ", ";
        } else {
            text += filled[i];
        }
    }
    return std::string(message.caption) + ": " + text;
}

std::string firmwareAfterText(const UpdateCore::Outcome& outcome)
{
    // Three cases, in order: the read-back gave a version; reading afterwards failed with a
    // reason; it was read but reported no version.
    if (outcome.readBack)
        return "now firmware " + Kalder::Utilities::VersionText::format(outcome.firmwareAfter);
    if (!outcome.readBackFailure.empty())
        return "verified, but not read afterwards: the firmware it runs is not known (" + outcome.readBackFailure + ")";
    return "verified, but read afterwards it reported no firmware version";
}

void addFirmwareAfter(nlohmann::json& object, const UpdateCore::Outcome& outcome)
{
    object["readBack"] = outcome.readBack;
    // firmwareAfter is always present, null without a read-back, so the object keeps its keys
    // whatever the outcome. readBackFailure is added only when there is one.
    object["firmwareAfter"] = outcome.readBack
                                  ? nlohmann::json(Kalder::Utilities::VersionText::format(outcome.firmwareAfter))
                                  : nlohmann::json(nullptr);
    if (!outcome.readBackFailure.empty())
        object["readBackFailure"] = outcome.readBackFailure;
}

bool confirmed(const std::string& question, const Output& output, const Interruption& interruption, bool answerOnSignal)
{
    output.prompt(question + " [y/N] ");
    // waitForInput is false when the wait ended without input. Only then can a signal decide, and
    // answerOnSignal lets the caller go on so that it finds the signal itself.
    if (!interruption.waitForInput(STDIN_FILENO))
        return answerOnSignal && interruption.signalled();
    std::array<char, 64> answer{};
    // End of input, such as a closed stdin, counts as no.
    if (!std::fgets(answer.data(), answer.size(), stdin))
        return false;
    // Only the first character counts: "yes" and "y" mean yes, while an empty line or anything
    // else means no.
    return answer[0] == 'y' || answer[0] == 'Y';
}

std::optional<std::string> readFirmware(const std::string& fileName, const std::string& caption, const Output& output,
                                        const Interruption& interruption)
{
    // An empty name picks the built-in image without touching the file system.
    if (fileName.empty())
        return BuiltInFirmware::image();
    // Opening a FIFO waits for its writer and reading a pipe for its data, and neither call ends on
    // a signal: the file is read on a thread of its own while this one waits for the result or a
    // signal. A thread left waiting for a file ends with the program.
    struct Reading {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::optional<std::string> image;
        std::string whyNot;
        std::exception_ptr failure;
    };
    // Shared ownership keeps the result alive for the reading thread even when this function
    // leaves through the exception below while that thread still waits.
    const auto reading = std::make_shared<Reading>();
    const auto path = Kalder::Utilities::pathFromUtf8(fileName);
    // The thread captures its own copy of path and the shared pointer, never this frame's locals,
    // because it may outlive the call.
    std::thread([reading, path] {
        std::optional<std::string> image;
        std::string whyNot;
        std::exception_ptr failure;
        try {
            image = FirmwareFile::read(path, whyNot);
        } catch (...) {
            failure = std::current_exception();
        }
        // The results are stored under the lock and finished is set last, so the waiter sees all
        // of them together once finished is true.
        const std::lock_guard lock(reading->mutex);
        reading->image = std::move(image);
        reading->whyNot = std::move(whyNot);
        reading->failure = failure;
        reading->finished = true;
        reading->done.notify_all();
    }).detach();
    {
        std::unique_lock lock(reading->mutex);
        // Wakes every 20 ms to look for a signal; checkBeforeFlashing then leaves by an exception
        // and abandons the read.
        while (!reading->done.wait_for(lock, std::chrono::milliseconds(20), [&reading] { return reading->finished; }))
            if (interruption.signalled())
                interruption.checkBeforeFlashing(); // throws
    }
    try {
        // An exception from the reader is raised again here, on the caller's thread, so the
        // KalderException handler below reports it; other kinds pass on to the caller.
        if (reading->failure)
            std::rethrow_exception(reading->failure);
        // The system's reason goes beside the text: the file may be there and still unreadable.
        if (!reading->image)
            output.error(caption, FirmwareFile::failureText(path, reading->whyNot),
                         visibleText(fileName) + ": " + reading->whyNot);
        // When there is no image, the error has already been reported and the empty optional is
        // what is returned.
        return std::move(reading->image);
    } catch (const KalderException& e) {
        output.error(caption, visibleText(e.what()), visibleText(fileName) + " (" + codeText(e.code()) + ")");
        return std::nullopt;
    }
}

// The updater's own checks of an image, without a table: its size, the reader and the content rules.
UpdateCore::CheckedImage checkImage(const std::string& image, const std::string& name, const Output& output)
{
    try {
        // The two handlers report differently: UpdateError for an image too small, and
        // KalderException for a fault in the text or content, with its place when it is known.
        return UpdateCore::checkImage(image);
    } catch (const UpdateError& e) {
        // The figure in "No valid firmware (58)" is the image's size.
        output.error("Bad firmware file", e.message().filledText(),
                     visibleText(name) + ": " + std::to_string(image.size()) + " bytes, too few for a firmware");
    } catch (const KalderException& e) {
        output.error("Bad firmware file", visibleText(e.what()),
                     visibleText(name) + placeOf(e) + " (" + codeText(e.code()) + ")");
    }
    // Reached only after a reported failure; a null CheckedImage tells the caller to stop.
    return nullptr;
}

} // namespace Kalder::Tabrix::Cli
