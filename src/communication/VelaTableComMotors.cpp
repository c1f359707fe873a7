/*
 * Switches the motors with s1 or s0 and exposes the switch as uncached dynamic property 44410,
 * whose getter returns the remembered mMotorState instead of asking the table. Also registers the
 * writable stored properties 44431 to 44435 with fixed defaults.
 */
#include "communication/VelaTableComMotors.h"

#include "configuration/Properties.h"
#include "utilities/TabrixException.h"

namespace Kalder::DeviceDriver::Tabrix::Communication {

VelaTableComMotors::VelaTableComMotors(const std::shared_ptr<SerialUSB>& serial, std::shared_ptr<Properties> properties)
    : VelaTableCommunication(serial, std::move(properties))
{
    auto store = this->properties();
    store->addDynamic<bool>(kMotorStateKey, guarded([this] { return motorState(); }),
                            guarded([this](bool on) { setMotorState(on); }), false);
    // Motion settings offered to users of the store; no operation here reads them.
    store->add<bool>(44431, true, false);
    store->add<bool>(44432, false, false);
    store->add<unsigned short>(44433, 200, false);
    store->add<unsigned int>(44434, 15000, false);
    store->add<unsigned int>(44435, 5000, false);
}

void VelaTableComMotors::setMotorState(bool on)
{
    VelaTableComCommand command('s', on ? '1' : '0', 0);
    execute(command);
    // A nonzero error digit throws kErrMotor and skips the assignment below, so motorState() keeps
    // the last state the table accepted.
    if (command.errorCode != 0)
        throw TabrixException(kErrMotor,
                              boost::format("unknown error (%1$02X") % static_cast<unsigned>(command.errorCode));
    mMotorState = on;
}

} // namespace Kalder::DeviceDriver::Tabrix::Communication
