/*
 * Sends the table's a and y queries through query, which executes the command, checks the error
 * digit and length, and returns the data characters. Each getter then decodes fixed hex slices of
 * those characters. The y commands first pass through requireExtended with kErrNotSupported before
 * anything is sent.
 */
#include "communication/VelaTableComInfo.h"

#include "utilities/HexText.h"
#include "utilities/TabrixException.h"

namespace Kalder::DeviceDriver::Tabrix::Communication {

using namespace Kalder::Utilities;

bool VelaTableComInfo::isQueryFrame(std::string_view frame)
{
    // A query frame has at least four characters: ";a", at least one more, and the closing
    // carriage return.
    return frame.size() > 3 && frame.substr(0, 2) == ";a" && frame.back() == '\r';
}

std::string VelaTableComInfo::query(char code1, char code2, std::uint32_t expectedLength)
{
    VelaTableComCommand command(code1, code2, expectedLength);
    execute(command);
    command.check();
    return command.responseString();
}

unsigned short VelaTableComInfo::queryWord(char code2)
{
    requireExtended(kErrNotSupported, 'y', code2);
    return hexToUInt16(query('y', code2, 4).substr(0, 4));
}

std::vector<std::uint8_t> VelaTableComInfo::getStatusBytes()
{
    return hexToBytes(query('a', '0', 6).substr(0, 6));
}

unsigned VelaTableComInfo::getStatus()
{
    // Only the low three bits of the first byte are kept; a first byte of 0x09 gives 1, standby.
    return getStatusBytes().at(0) & 7u;
}

void VelaTableComInfo::getVersions(unsigned int& bootloader, unsigned int& firmware, unsigned int& print)
{
    // The ten characters are four hex digits of bootloader version, four of firmware version and
    // two of print version.
    const std::string answer = query('a', '1', 10);
    bootloader = hexToUInt32(answer.substr(0, 4));
    firmware = hexToUInt32(answer.substr(4, 4));
    print = hexToUInt16(answer.substr(8, 2));
}

VelaTableComInfo::TableMetrics VelaTableComInfo::getTableMetrics()
{
    const std::string answer = query('a', '2', 56);
    // Seven fields of eight hex digits make up the 56 characters, with field i starting at 8 * i.
    auto field = [&answer](std::size_t index) { return hexToUInt32(answer.substr(index * 8, 8)); };
    TableMetrics metrics;
    metrics.metric1 = field(0);
    metrics.metric2 = field(1);
    metrics.metric3 = field(2);
    metrics.metric4 = field(3);
    metrics.metric5 = field(4);
    metrics.metric6 = field(5);
    metrics.metric7 = field(6);
    return metrics;
}

void VelaTableComInfo::readEntries(unsigned short count, std::vector<short>& first, std::vector<short>& second,
                                   unsigned short& third)
{
    requireExtended(kErrNotSupported, 'y', '1');
    // Layout is a 12-character header of three four-digit values (total, valid, third), then total
    // first values and total second values of four digits each. For example, count 10 expects 92
    // characters.
    const std::uint32_t length = std::uint32_t{count} * 8 + 12;
    const std::string answer = query('y', '1', length);

    const std::uint32_t total = hexToUInt16(answer.substr(0, 4));
    const std::uint32_t valid = hexToUInt16(answer.substr(4, 4));
    third = hexToUInt16(answer.substr(8, 4));
    if (valid > total)
        throw TabrixException(kErrEntries, boost::format("Valid %1%, Total %2%") % valid % total);
    // total is bounded by the requested length so that the second array's slices, starting at 12 +
    // 4 * total, stay inside the answer. Only the first valid values of each array are kept.
    if (total * 8 + 12 > length)
        throw TabrixException(kErrEntries, boost::format("Total %1%, Length %2%") % total % length);

    first.clear();
    second.clear();
    first.reserve(valid);
    second.reserve(valid);
    for (std::uint32_t i = 0; i < valid; ++i)
        first.push_back(hexToInt16(answer.substr(12 + 4 * i, 4)));
    const std::uint32_t secondStart = 12 + 4 * total;
    for (std::uint32_t i = 0; i < valid; ++i)
        second.push_back(hexToInt16(answer.substr(secondStart + 4 * i, 4)));
}

void VelaTableComInfo::setBufferSize(unsigned short size)
{
    requireExtended(kErrNotSupported, 'y', '2');
    VelaTableComCommand command('y', '2', 0);
    command.setRequestData(toHex(static_cast<std::uint16_t>(size), 4));
    execute(command);
    // Unlike query, this has no length check; the error digit alone decides, and 1 and 2 map to
    // their own codes.
    switch (command.errorCode) {
    case 0:
        return;
    case 1:
        throw TabrixException(kErrBufferTooSmall, "Buffer too small");
    case 2:
        throw TabrixException(kErrBufferTooBig, "Buffer too big");
    default:
        throw TabrixException(kErrUnknown,
                              boost::format("unknown error (%1$02X)") % static_cast<unsigned>(command.errorCode));
    }
}

unsigned short VelaTableComInfo::getBufferSize()
{
    return queryWord('3');
}

unsigned short VelaTableComInfo::getWordY4()
{
    return queryWord('4');
}

unsigned short VelaTableComInfo::getWordY5()
{
    return queryWord('5');
}

} // namespace Kalder::DeviceDriver::Tabrix::Communication
