/*
 * Sends the table's miscellaneous commands through the inherited execute(). Each builds a local
 * VelaTableComCommand record. The query paths then call the record's check(), while reset and boot
 * break test errorCode themselves and throw kErrFailed. The two flags become uncached dynamic
 * properties, so each read or write of keys 44411 and 44412 sends a command. The c3 to c6 commands
 * first pass requireExtended().
 */
#include "communication/VelaTableComMisc.h"

#include "configuration/Properties.h"
#include "utilities/Clock.h"
#include "utilities/HexText.h"
#include "utilities/TabrixException.h"

#include <chrono>

namespace Kalder::DeviceDriver::Tabrix::Communication {

using namespace Kalder::Utilities;

VelaTableComMisc::VelaTableComMisc(const std::shared_ptr<SerialUSB>& serial, std::shared_ptr<Properties> properties)
    : VelaTableCommunication(serial, std::move(properties))
{
    auto store = this->properties();
    // The bindings go through guarded() because the store can call them after this group is gone.
    store->addDynamic<bool>(kFlagAKey, guarded([this] { return flagA(); }), guarded([this](bool on) { setFlagA(on); }),
                            false);
    store->addDynamic<bool>(kFlagBKey, guarded([this] { return flagB(); }), guarded([this](bool on) { setFlagB(on); }),
                            false);
}

std::string VelaTableComMisc::query(char code1, char code2, std::uint32_t expectedLength, const std::string& request)
{
    VelaTableComCommand command(code1, code2, expectedLength);
    if (!request.empty())
        command.setRequestData(request);
    execute(command);
    command.check();
    return command.responseString();
}

unsigned short VelaTableComMisc::queryByte(char code1, char code2)
{
    return hexToUInt16(query(code1, code2, 2).substr(0, 2));
}

void VelaTableComMisc::resetTable(bool wait)
{
    VelaTableComCommand command('r', ' ', 0);
    execute(command);
    // The error digit is tested here rather than by check(). A nonzero digit becomes kErrFailed,
    // with the digit printed in decimal.
    if (command.errorCode != 0)
        throw TabrixException(kErrFailed,
                              boost::format("Can't reset table (%1%).") % static_cast<unsigned>(command.errorCode));
    // With wait, the caller is held kResetWaitMs after the answer, so the next command meets a
    // table that listens again.
    if (wait)
        Clock::sleepFor(std::chrono::milliseconds(kResetWaitMs));
}

void VelaTableComMisc::bootBreak(unsigned char mode)
{
    VelaTableComCommand command('o', static_cast<char>('0' + mode), 0);
    execute(command);
    if (command.errorCode != 0)
        throw TabrixException(kErrFailed,
                              boost::format("Boot break not ok (%1%).") % static_cast<unsigned>(command.errorCode));
}

void VelaTableComMisc::setFlagA(bool on)
{
    query('f', on ? '1' : '0', 2);
}

void VelaTableComMisc::setFlagB(bool on)
{
    query('f', on ? '3' : '2', 2);
}

bool VelaTableComMisc::flagA()
{
    return (queryByte('f', '4') & 1u) != 0;
}

bool VelaTableComMisc::flagB()
{
    // Bit 1 reads inverted, so a clear bit means on. For example, "01" gives flag B on and "03"
    // gives it off.
    return (queryByte('f', '4') & 2u) == 0;
}

bool VelaTableComMisc::queryC2()
{
    return queryByte('c', '2') != 0;
}

void VelaTableComMisc::triggerC3()
{
    requireExtended(kErrNotSupported, 'c', '3');
    query('c', '3', 0);
}

unsigned short VelaTableComMisc::queryC4()
{
    requireExtended(kErrNotSupported, 'c', '4');
    VelaTableComCommand command('c', '4', 2);
    // Set before execute() because readAnswer waits for the result data with the record's
    // resultTimeout.
    command.setResultTimeout(kC4ResultTimeoutMs);
    execute(command);
    command.check();
    return hexToUInt16(command.responseString().substr(0, 2));
}

void VelaTableComMisc::setC5(unsigned short value)
{
    requireExtended(kErrNotSupported, 'c', '5');
    // The value travels as two hex digits of request data. For example, 26 is sent as "1a".
    query('c', '5', 2, toHex(static_cast<std::uint16_t>(value), 2));
}

unsigned short VelaTableComMisc::queryC6()
{
    requireExtended(kErrNotSupported, 'c', '6');
    return queryByte('c', '6');
}

} // namespace Kalder::DeviceDriver::Tabrix::Communication
