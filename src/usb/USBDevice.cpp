/*
 * Builds the message of read's time-out and recognises it again. isReadTimeout treats a failure as
 * that time-out only when its code is kErrRead and its text equals readTimeoutMessage for the same
 * pipe.
 */
#include "usb/USBDevice.h"

#include <boost/format.hpp>

namespace Kalder::DeviceDriver::Tabrix::USB {

std::string USBDevice::readTimeoutMessage(std::uint8_t pipe)
{
    // unsigned{pipe} makes boost::format print the pipe as a number rather than as a character.
    return (boost::format("Read timeout on pipe %1%") % unsigned{pipe}).str();
}

bool USBDevice::isReadTimeout(const TabrixException& failure, std::uint8_t pipe)
{
    return failure.code() == static_cast<std::int32_t>(kErrRead) && failure.what() == readTimeoutMessage(pipe);
}

} // namespace Kalder::DeviceDriver::Tabrix::USB
