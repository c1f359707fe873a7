#include "CommandHelpers.h"

#include "Interruption.h"
#include "Output.h"
#include "updater/core/BuiltInFirmware.h"
#include "updater/core/FirmwareImageFile.h"
#include "usb/session/UsbReplay.h"
#include "utilities/KalderException.h"
#include "utilities/VisibleText.h"

#include <array>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace Kalder::Tabrix::Cli {

using Kalder::Utilities::visibleText;

std::string codeText(std::int32_t code)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<std::uint32_t>(code));
    return text;
}

std::string failureText(const std::string& text)
{
    using Kalder::DeviceDriver::Tabrix::USB::UsbReplay;
    if (text.rfind(UsbReplay::kDifferenceStart, 0) != 0)
        return Kalder::Utilities::visibleText(text);
    std::string shown;
    std::string_view rest = text;
    for (std::size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
        shown += Kalder::Utilities::visibleText(rest.substr(0, end)) + '\n';
        rest.remove_prefix(end + 1);
    }
    return shown + Kalder::Utilities::visibleText(rest);
}

bool confirmed(const std::string& question, const Output& output, const Interruption& interruption, bool answerOnSignal)
{
    output.prompt(question + " [y/N] ");
    if (!interruption.waitForInput(STDIN_FILENO))
        return answerOnSignal && interruption.signalled();
    std::array<char, 64> answer{};
    if (!std::fgets(answer.data(), answer.size(), stdin))
        return false;
    return answer[0] == 'y' || answer[0] == 'Y';
}

std::optional<std::string> readFirmware(const std::string& fileName, const std::string& caption, const Output& output)
{
    if (fileName.empty())
        return BuiltInFirmware::image();
    try {
        return FirmwareImageFile::read(fileName);
    } catch (const FirmwareImageFile::Refused& refused) {
        const FirmwareImageFile::Fault& fault = refused.fault();
        // The system's reason goes beside the text: the file may be there and still unreadable.
        if (fault.kind == FirmwareImageFile::Fault::Kind::NotFound)
            output.error(caption, "Firmware file not found. (" + fault.reason + ")",
                         visibleText(fileName) + ": " + fault.reason);
        else
            output.error(caption, visibleText(fault.reason), visibleText(fileName) + " (" + codeText(fault.code) + ")");
        return std::nullopt;
    }
}

// The updater's own checks of an image, without a table: its size, the reader and the content rules.
UpdateCore::CheckedImage checkImage(const std::string& image, const std::string& name, const Output& output)
{
    try {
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
    return nullptr;
}

} // namespace Kalder::Tabrix::Cli
