/*
 * Turns fault text such as nak:u1::3 into a Fault. The text is split at every colon, and the first
 * part must name a kind from the table below. The later parts fill letters, after, times and value
 * in that order. An empty or missing part keeps the Fault's default, so nak:u1::3 strikes the
 * first three u1 commands (after 0, times 3). Position and fraction have no text field and keep
 * their defaults.
 */
#include "sim/table/FaultText.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::Sim {

namespace {

constexpr std::pair<const char*, FaultKind> kKinds[] = {
    {"no-answer", FaultKind::NoAnswer},
    {"corrupt-byte", FaultKind::CorruptByte},
    {"stray-bytes", FaultKind::StrayBytes},
    {"nak", FaultKind::Nak},
    {"busy", FaultKind::Busy},
    {"status", FaultKind::BootStatus},
    {"bare-status", FaultKind::BareStatus},
    {"wrong-checksum", FaultKind::WrongChecksum},
    {"blank-check", FaultKind::BlankCheckFail},
    {"no-standby", FaultKind::NoStandby},
    {"power-loss", FaultKind::PowerLoss},
    {"stall", FaultKind::Stall},
    {"unplug", FaultKind::Unplug},
};

// Accepts only one to nine decimal digits, so the value is at most 999999999 and always fits an
// unsigned. Signs, blanks and hex digits are refused with the whole fault text in the message.
unsigned wholeNumber(const std::string& text, const std::string& fault)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        throw std::invalid_argument("fault '" + fault + "': '" + text + "' is not a whole number");
    return static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
}

} // namespace

const char* const kFaultKindNames = "no-answer corrupt-byte stray-bytes nak busy status bare-status wrong-checksum "
                                    "blank-check no-standby power-loss stall unplug";

Fault parseFault(const std::string& text)
{
    // A text with no colon gives one part, and a trailing colon gives an empty last part, which
    // then reads as unset.
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto colon = text.find(':', start);
        parts.push_back(text.substr(start, colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    if (parts.size() > 5)
        throw std::invalid_argument("fault '" + text + "' has more than KIND:LETTERS:AFTER:TIMES:VALUE");
    Fault fault;
    bool known = false;
    for (const auto& [name, kind] : kKinds)
        if (parts[0] == name) {
            fault.kind = kind;
            known = true;
        }
    if (!known)
        throw std::invalid_argument("unknown fault " + parts[0]);
    if (parts.size() > 1)
        fault.letters = parts[1];
    if (parts.size() > 2 && !parts[2].empty())
        fault.after = wholeNumber(parts[2], text);
    if (parts.size() > 3 && !parts[3].empty())
        fault.times = wholeNumber(parts[3], text);
    if (parts.size() > 4 && !parts[4].empty())
        fault.value = wholeNumber(parts[4], text);
    return fault;
}

} // namespace Kalder::DeviceDriver::Tabrix::Sim
