/*
 * Helpers shared by the tool's commands turn codes, failure texts, versions and update outcomes
 * into terminal lines and JSON values, ask yes/no questions, and get and check the firmware image.
 * readFirmware yields the built-in image, or reads a file on a detached thread so that a signal
 * can end the wait. checkImage then applies the update core's checks to that text. Both report
 * their failures through Output and return empty; only a signal during reading throws, through
 * Interruption. hasFirmware's test of version 0 underlies both the text and the JSON form of a
 * firmware version.
 */
#include "commands/CommandHelpers.h"

#include "firmware/FirmwareFile.h"
#include "terminal/Interruption.h"
#include "terminal/Output.h"
#include "updater/core/BuiltInFirmware.h"
#include "updater/core/FirmwareImageFile.h"
#include "usb/session/UsbReplay.h"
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
using Kalder::Utilities::visibleText;

std::string codeText(std::int32_t code)
{
    char text[16];
    // The code is printed as its unsigned 32-bit pattern, so -1 shows as 0xffffffff; 16 bytes hold
    // that longest form and its terminator.
    std::snprintf(text, sizeof text, "0x%x", static_cast<std::uint32_t>(code));
    return text;
}

std::string failureText(const std::string& text)
{
    using Kalder::DeviceDriver::Tabrix::USB::UsbReplay;
    // Only a text beginning with the replay's difference marker keeps its line breaks; any other
    // text is escaped whole, its newlines with it.
    if (text.rfind(UsbReplay::kDifferenceStart, 0) != 0)
        return Kalder::Utilities::visibleText(text);
    std::string shown;
    std::string_view rest = text;
    // Each line up to a '\n' is escaped alone and the break is appended raw; the rest after the
    // last break, possibly empty, is escaped last.
    for (std::size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
        shown += Kalder::Utilities::visibleText(rest.substr(0, end)) + '\n';
        rest.remove_prefix(end + 1);
    }
    return shown + Kalder::Utilities::visibleText(rest);
}

bool hasFirmware(const TableVersions& versions)
{
    return versions.firmwareVersion != 0;
}

std::string firmwareText(const TableVersions& versions)
{
    return hasFirmware(versions) ? "firmware " + versions.firmwareVersionText()
                                 : "no working firmware (only its bootloader runs)";
}

nlohmann::json firmwareValue(const TableVersions& versions)
{
    return hasFirmware(versions) ? nlohmann::json(versions.firmwareVersionText()) : nlohmann::json(nullptr);
}

std::string oneLine(const UpdateMessage& message)
{
    std::string text;
    const std::string filled = message.filledText();
    for (std::size_t i = 0; i < filled.size(); ++i) {
        // A blank line "\n\n" becomes one space and skips its second break, and a single break
        // becomes ", "; e.g. "a\nb\n\nc" gives "a, b c".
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
    // A version read back wins; else a read failure explains why none is known; else the table was
    // read but gave no version.
    if (outcome.readBack)
        return "now firmware " + Kalder::Utilities::VersionText::format(outcome.firmwareAfter);
    if (!outcome.readBackFailure.empty())
        return "verified, but not read afterwards: the firmware it runs is not known (" + outcome.readBackFailure + ")";
    return "verified, but read afterwards it reported no firmware version";
}

void addFirmwareAfter(nlohmann::json& object, const UpdateCore::Outcome& outcome)
{
    object["readBack"] = outcome.readBack;
    object["firmwareAfter"] = outcome.readBack
                                  ? nlohmann::json(Kalder::Utilities::VersionText::format(outcome.firmwareAfter))
                                  : nlohmann::json(nullptr);
    if (!outcome.readBackFailure.empty())
        object["readBackFailure"] = outcome.readBackFailure;
}

bool confirmed(const std::string& question, const Output& output, const Interruption& interruption, bool answerOnSignal)
{
    output.prompt(question + " [y/N] ");
    // A false result means the wait ended without input; only a signal can then give the caller's
    // chosen answer.
    if (!interruption.waitForInput(STDIN_FILENO))
        return answerOnSignal && interruption.signalled();
    std::array<char, 64> answer{};
    // End of input or a read error counts as no; only the first character is looked at, so "yes"
    // confirms and an empty line ("\n") does not.
    if (!std::fgets(answer.data(), answer.size(), stdin))
        return false;
    return answer[0] == 'y' || answer[0] == 'Y';
}

std::optional<std::string> readFirmware(const std::string& fileName, const std::string& caption, const Output& output,
                                        const Interruption& interruption)
{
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
        std::optional<FirmwareImageFile::Fault> fault;
    };
    // Shared ownership lets the detached thread outlive this call: if a signal throws below, the
    // thread still writes into a live Reading.
    const auto reading = std::make_shared<Reading>();
    std::thread([reading, fileName] {
        std::optional<std::string> image;
        std::optional<FirmwareImageFile::Fault> fault;
        try {
            image = FirmwareImageFile::read(fileName);
        } catch (const FirmwareImageFile::Refused& refused) {
            fault = refused.fault();
        }
        const std::lock_guard lock(reading->mutex);
        reading->image = std::move(image);
        reading->fault = std::move(fault);
        // finished is set under the mutex so the waiting predicate cannot miss it.
        reading->finished = true;
        reading->done.notify_all();
    }).detach();
    {
        std::unique_lock lock(reading->mutex);
        // Wakes every 20 ms to look for a signal; checkBeforeFlashing then throws Interrupted and
        // leaves the reading thread behind.
        while (!reading->done.wait_for(lock, std::chrono::milliseconds(20), [&reading] { return reading->finished; }))
            if (interruption.signalled())
                interruption.checkBeforeFlashing(); // throws
    }
    if (reading->image)
        return std::move(reading->image);
    // A missing file is worded by FirmwareFile with the system's reason; any other fault shows its
    // reason with its code, e.g. "(0x5003085)".
    const FirmwareImageFile::Fault& fault = *reading->fault;
    // The system's reason goes beside the text: the file may be there and still unreadable.
    if (fault.kind == FirmwareImageFile::Fault::Kind::NotFound)
        output.error(caption, FirmwareFile::failureText(Kalder::Utilities::pathFromUtf8(fileName), fault.reason),
                     visibleText(fileName) + ": " + fault.reason);
    else
        output.error(caption, visibleText(fault.reason), visibleText(fileName) + " (" + codeText(fault.code) + ")");
    return std::nullopt;
}

// The updater's own checks of an image, without a table: its size, the reader and the content rules.
UpdateCore::CheckedImage checkImage(const std::string& image, const std::string& name, const Output& output)
{
    try {
        // On success the checked image is returned; a Refused fault is reported below and the
        // function falls through to null.
        return FirmwareImageFile::check(image);
    } catch (const FirmwareImageFile::Refused& refused) {
        const FirmwareImageFile::Fault& fault = refused.fault();
        // The figure in "No valid firmware (58)" is the image's size.
        if (fault.kind == FirmwareImageFile::Fault::Kind::TooShort)
            output.error("Bad firmware file", fault.reason,
                         visibleText(name) + ": " + std::to_string(image.size()) + " bytes, too few for a firmware");
        else
            output.error("Bad firmware file", visibleText(fault.reason),
                         visibleText(name) + (fault.place.empty() ? "" : ", " + fault.place) + " ("
                             + codeText(fault.code) + ")");
    }
    // Reached only after a refusal has been reported.
    return nullptr;
}

} // namespace Kalder::Tabrix::Cli
