/*
 * Turns the failures that the file reader and the update core report as KalderException into a
 * single exception, Refused, whose Fault holds a kind, reason, place, code and size. read maps a
 * missing file, the size cap and other reading errors to NotFound, TooLarge and Unreadable. check
 * maps the core's UpdateError to TooShort and any other layer's refusal to Invalid.
 */
#include "updater/core/FirmwareImageFile.h"

#include "firmware/FirmwareFile.h"
#include "firmware/FirmwareTextError.h"
#include "utilities/KalderException.h"
#include "utilities/WideText.h"

namespace Kalder::Tabrix::FirmwareImageFile {

using Kalder::DeviceDriver::Tabrix::Firmware::FirmwareFile;
using Kalder::DeviceDriver::Tabrix::Firmware::FirmwareFileTooLarge;
using Kalder::DeviceDriver::Tabrix::Firmware::FirmwareTextError;
using Kalder::Utilities::KalderException;

namespace {

// Copies a refusing layer's message and code into a Fault; place is filled only when the exception
// is a FirmwareTextError, else it stays empty.
Fault faultOf(Fault::Kind kind, const KalderException& e, std::size_t size)
{
    Fault fault;
    fault.kind = kind;
    fault.reason = e.what();
    if (const auto* textError = dynamic_cast<const FirmwareTextError*>(&e))
        fault.place = textError->context();
    fault.code = e.code();
    fault.size = size;
    return fault;
}

} // namespace

Refused::Refused(Fault fault) : std::runtime_error(fault.reason), mFault(std::move(fault)) {}

std::string read(const std::string& utf8Path)
{
    try {
        std::string whyNot;
        auto image = FirmwareFile::read(Kalder::Utilities::pathFromUtf8(utf8Path), whyNot);
        if (!image) {
            Fault fault;
            fault.kind = Fault::Kind::NotFound;
            fault.reason = whyNot;
            throw Refused(std::move(fault));
        }
        return std::move(*image);
    } catch (const FirmwareFileTooLarge& e) {
        throw Refused(faultOf(Fault::Kind::TooLarge, e, 0));
    } catch (const KalderException& e) {
        throw Refused(faultOf(Fault::Kind::Unreadable, e, 0));
    }
}

UpdateCore::CheckedImage check(const std::string& image)
{
    try {
        return UpdateCore::checkImage(image);
    } catch (const UpdateError& e) {
        Fault fault;
        fault.kind = Fault::Kind::TooShort;
        fault.reason = e.message().filledText();
        fault.size = image.size();
        throw Refused(std::move(fault));
    } catch (const KalderException& e) {
        throw Refused(faultOf(Fault::Kind::Invalid, e, image.size()));
    }
}

} // namespace Kalder::Tabrix::FirmwareImageFile
