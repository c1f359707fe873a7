/*
 * Holds one table command's request and answer, and checks the answer after the line layer has
 * filled errorCode and responseData. Request and response are kept as raw bytes and converted to
 * and from text one character per byte.
 */
#include "communication/VelaTableComCommand.h"

#include "utilities/TabrixException.h"

namespace Kalder::DeviceDriver::Tabrix::Communication {

VelaTableComCommand::VelaTableComCommand(char c1, char c2, std::uint32_t length)
    : code1(c1), code2(c2), expectedLength(length)
{
}

void VelaTableComCommand::setRequestData(const std::string& text)
{
    requestData.assign(text.begin(), text.end());
}

std::string VelaTableComCommand::responseString() const
{
    return std::string(responseData.begin(), responseData.end());
}

void VelaTableComCommand::check() const
{
    // errorCode starts as 0xFF, so a command whose answer never set the error digit fails here as
    // well.
    if (errorCode != 0)
        throw TabrixException(kErrCommand, boost::format("Tx communication error %1%%2%: %3%") % code1 % code2
                                               % static_cast<unsigned>(errorCode));
    if (responseData.size() != expectedLength)
        throw TabrixException(kErrCommand, boost::format("Tx communication response %1%%2%: %3%/%4%") % code1 % code2
                                               % responseData.size() % expectedLength);
}

} // namespace Kalder::DeviceDriver::Tabrix::Communication
