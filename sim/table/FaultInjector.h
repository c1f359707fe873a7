// Faults to inject into a simulated table, each armed for chosen commands (by count or by
// command letters). The table asks it which faults strike each command frame it takes in.
// Owned by SimTable and used under its lock.
#pragma once

#include <string>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::Sim {

enum class FaultKind {
    NoAnswer,       ///< the frame is lost: not executed, not answered
    CorruptByte,    ///< executed; one character of the answer is changed
    StrayBytes,     ///< executed; noise characters go out before the answer
    Nak,            ///< refused with "&", not executed
    Busy,           ///< refused with "#", not executed
    BootStatus,     ///< not executed; answered with the status `value`
    BareStatus,     ///< not executed; answered "$" with the status `value` and no data field
    WrongChecksum,  ///< a u7 answer carries a sum one too high
    BlankCheckFail, ///< a u3 answer reports the sectors not blank
    NoStandby,      ///< after the next restart the firmware reports a start-up fault, not standby
    Stall,          ///< from this command on the bridge sends nothing, not even status packets
    Unplug,         ///< the table is pulled out: every USB call fails as for a removed device
    PowerLoss,      ///< power fails: an erase or copy is cut short, the table restarts unanswered
};

struct Fault {
    FaultKind kind = FaultKind::NoAnswer;
    std::string letters;   ///< command letters it waits for ("u1", "r"); empty: any command
    unsigned after = 0;    ///< matching commands that pass before it strikes
    unsigned times = 1;    ///< matching commands it strikes; 0: every one from then on
    unsigned value = 6;    ///< BootStatus: the status; StrayBytes: how many characters
    int position = -1;     ///< CorruptByte: character index; negative counts from the checksum
    double fraction = 0.5; ///< PowerLoss: share of the interrupted erase or copy that is done
};

class FaultInjector {
public:
    void add(const Fault& fault) { mArmed.push_back({fault, 0, 0}); }
    void clear() { mArmed.clear(); }
    bool empty() const { return mArmed.empty(); }

    /// Counts one received command and returns the faults that strike it.
    std::vector<Fault> strike(const std::string& letters);

private:
    struct Armed {
        Fault fault;
        unsigned seen;
        unsigned struck;
    };
    std::vector<Armed> mArmed;
};

} // namespace Kalder::DeviceDriver::Tabrix::Sim
