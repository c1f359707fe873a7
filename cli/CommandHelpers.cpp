#include "CommandHelpers.h"

#include "Interruption.h"
#include "Output.h"
#include "firmware/FirmwareFile.h"
#include "firmware/FirmwareTextError.h"
#include "updater/core/BuiltInFirmware.h"
#include "usb/session/UsbReplay.h"
#include "utilities/KalderException.h"
#include "utilities/VisibleText.h"
#include "utilities/WideText.h"

#include <array>
#include <cstdio>
#include <optional>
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
    const auto* textError = dynamic_cast<const FirmwareTextError*>(&e);
    return textError && !textError->context().empty() ? ", " + textError->context() : std::string();
}

} // namespace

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
        std::string whyNot;
        auto image = FirmwareFile::read(Kalder::Utilities::pathFromUtf8(fileName), whyNot);
        // The system's reason goes beside the text: the file may be there and still unreadable.
        if (!image)
            output.error(caption, "Firmware file not found. (" + whyNot + ")", visibleText(fileName) + ": " + whyNot);
        return image;
    } catch (const KalderException& e) {
        output.error(caption, visibleText(e.what()), visibleText(fileName) + " (" + codeText(e.code()) + ")");
        return std::nullopt;
    }
}

// The updater's own checks of an image, without a table: its size, the reader and the content rules.
UpdateCore::CheckedImage checkImage(const std::string& image, const std::string& name, const Output& output)
{
    try {
        return UpdateCore::checkImage(image);
    } catch (const UpdateError& e) {
        // The figure in "No valid firmware (58)" is the image's size.
        output.error("Bad firmware file", e.message().filledText(),
                     visibleText(name) + ": " + std::to_string(image.size()) + " bytes, too few for a firmware");
    } catch (const KalderException& e) {
        output.error("Bad firmware file", visibleText(e.what()),
                     visibleText(name) + placeOf(e) + " (" + codeText(e.code()) + ")");
    }
    return nullptr;
}

} // namespace Kalder::Tabrix::Cli
