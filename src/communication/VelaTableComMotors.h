// Motor commands: switches the motors and remembers the last state it set. Registers the motor
// properties 44410 and 44431 to 44435 in the table's store.
#pragma once

#include "communication/VelaTableCommunication.h"

#include <cstdint>

namespace Kalder::DeviceDriver::Tabrix::Communication {

class VelaTableComMotors : public VelaTableCommunication {
public:
    static constexpr std::uint32_t kErrMotor = 0x5002029;
    static constexpr unsigned kMotorStateKey = 44410;

    VelaTableComMotors(const std::shared_ptr<SerialUSB>& serial, std::shared_ptr<Properties> properties);

    /// s0 or s1; the state is remembered only when the table took it.
    void setMotorState(bool on);
    /// The last state set; sends nothing.
    bool motorState() const { return mMotorState; }

private:
    bool mMotorState = false;
};

} // namespace Kalder::DeviceDriver::Tabrix::Communication
