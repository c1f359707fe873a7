// The line protocol: frames a command record, writes it to the table's serial channel, reads and
// checks the answer character by character and retries as the record asks. Base of every command
// group; the groups of one table share its channel and its property store.
#pragma once

#include "communication/LifetimeGuard.h"
#include "communication/VelaTableComCommand.h"
#include "utilities/Clock.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Kalder::DeviceDriver::Tabrix::USB {
class SerialUSB;
}
namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration {
class Properties;
}

namespace Kalder::DeviceDriver::Tabrix::Communication {

using USB::SerialUSB;
using Utilities::Configuration::Properties;

class VelaTableCommunication {
public:
    static constexpr std::uint32_t kErrNotEstablished = 0x5002000;
    static constexpr std::uint32_t kErrReadTimeout = 0x5002002;
    static constexpr std::uint32_t kErrBusy = 0x5002010;
    static constexpr std::uint32_t kErrRejected = 0x5002011;
    static constexpr std::uint32_t kErrUnknownAcknowledge = 0x5002012;
    static constexpr std::uint32_t kErrFrame = 0x5002013;
    static constexpr std::uint32_t kErrChecksum = 0x5002014;
    /// Reads of one answer before the command counts as unanswered.
    static constexpr int kReadAttempts = 5;
    /// Characters one read attempt takes beyond the longest possible answer frame (stray
    /// characters in front of it) before it gives up on a line that keeps sending.
    static constexpr std::size_t kAnswerSlack = 128;
    /// Key of the extended-command gate: true for firmware 1.07 or later.
    static constexpr const char* kExtendedKey = "44403";

    VelaTableCommunication(const std::shared_ptr<SerialUSB>& serial, std::shared_ptr<Properties> properties);
    virtual ~VelaTableCommunication();
    VelaTableCommunication(const VelaTableCommunication&) = delete;
    VelaTableCommunication& operator=(const VelaTableCommunication&) = delete;

    /// One complete exchange, with the record's whole-command retries. On return the record holds
    /// the acknowledge and, where the answer carried them, the error digit and the data characters;
    /// neither is judged here. Throws TabrixException: the acknowledge errors, or the channel's
    /// write errors, once the retries are used up. The record's timeouts are restored on every way out.
    void execute(VelaTableComCommand& command);

    std::shared_ptr<Properties> properties() const { return mProperties; }

    /// The command frame: ";", the characters, the request data, the checksum and a carriage return.
    static std::string buildFrame(const VelaTableComCommand& command);
    /// Two lower-case hex digits making the 8-bit sum of text and themselves zero.
    static std::string checksumOf(const std::string& text);

protected:
    /// The extended-command gate: throws code with "%1%%2% not supported" unless the store's
    /// gate property reads true; a missing property fails with the store's own error.
    void requireExtended(std::uint32_t code, char code1, char code2) const;

    /// Wraps a member call for a property binding, which may be called after this group is gone.
    template <class F>
    auto guarded(F call) const
    {
        return mLifetime.wrap(std::move(call));
    }

    const std::shared_ptr<SerialUSB>& serial() const { return mSerial; }

    /// One read attempt of an answer frame; throws the frame's own error, which execute() turns
    /// into a further attempt. Reachable from derived classes so that each check can be exercised.
    void readAnswer(VelaTableComCommand& command);

private:
    void transmit(VelaTableComCommand& command);
    void receiveAnswer(VelaTableComCommand& command);
    std::string readChars(std::uint32_t count, std::uint32_t timeoutMs);
    /// readChars with the time-out cut to what is left before deadline; "Read timeout" once it has passed.
    std::string readCharsBefore(std::uint32_t count, std::uint32_t timeoutMs,
                                Kalder::Utilities::Clock::TimePoint deadline);
    static bool checksumValid(const std::string& frame);
    static Acknowledge acknowledgeOf(char c);

    std::shared_ptr<SerialUSB> mSerial;
    std::shared_ptr<Properties> mProperties;
    LifetimeGuard mLifetime;
};

} // namespace Kalder::DeviceDriver::Tabrix::Communication
