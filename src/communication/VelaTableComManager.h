// One connected table: opens its serial channel by device path, creates its command groups on
// that channel and its property store, and registers the table's properties (the extended ones
// only for firmware 1.07 or later). Held by shared pointer; the last holder of the channel closes it.
#pragma once

#include "communication/LifetimeGuard.h"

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

class VelaTableComInfo;
class VelaTableComMisc;
class VelaTableComMotors;
class VelaTableComFlash;

class VelaTableComManager {
public:
    static constexpr const char* kStoreName = "VelaTableComManager";
    /// First firmware version with the extended command set (1.07).
    static constexpr unsigned kExtendedFirmware = 0x0107;

    // Property keys registered here.
    static constexpr unsigned kDevicePathKey = 44401;
    static constexpr unsigned kSerialNumberKey = 44402;
    static constexpr unsigned kExtendedKey = 44403;
    static constexpr unsigned kFirmwareKey = 44420;
    static constexpr unsigned kBootloaderKey = 44421;
    static constexpr unsigned kPrintKey = 44422;
    static constexpr unsigned kFirstMetricKey = 44423; ///< to 44429
    static constexpr unsigned kRawKey = 44441;
    static constexpr unsigned kRawCountKey = 44442;
    static constexpr unsigned kRawTimeoutKey = 44443;
    static constexpr unsigned kTriggerC3Key = 44450;
    static constexpr unsigned kQueryC2Key = 44451;
    static constexpr unsigned kQueryC4Key = 44452;
    static constexpr unsigned kC5C6Key = 44453;
    static constexpr unsigned kWordY4Key = 44460;
    static constexpr unsigned kWordY5Key = 44461;
    static constexpr unsigned kBufferSizeKey = 44462;
    static constexpr unsigned kRefreshEntriesKey = 44463;
    static constexpr unsigned kEntryThirdKey = 44464;
    static constexpr unsigned kEntriesFirstKey = 44465;
    static constexpr unsigned kEntriesSecondKey = 44466;

    /// Opens the channel, reads the versions (a1, the first command the table gets) and registers
    /// the properties. Throws what opening the channel, the a1 command or the store throw; all
    /// that was built until then is released again.
    explicit VelaTableComManager(const std::string& devicePath);
    ~VelaTableComManager();
    VelaTableComManager(const VelaTableComManager&) = delete;
    VelaTableComManager& operator=(const VelaTableComManager&) = delete;

    std::shared_ptr<Utilities::Configuration::Properties> getProperties() const { return mProperties; }
    std::shared_ptr<VelaTableComInfo> getInfo() const { return mInfo; }
    std::shared_ptr<VelaTableComMotors> getMotors() const { return mMotors; }
    std::shared_ptr<VelaTableComMisc> getMisc() const { return mMisc; }
    std::shared_ptr<VelaTableComFlash> getFlash() const { return mFlash; }
    const std::string& devicePath() const { return mDevicePath; }

    /// The USB serial-number string of the table.
    std::string serialNumber();
    /// Sends text with its checksum and a carriage return appended; reads no answer.
    void rawWrite(const std::string& text);
    /// Up to 44442 characters within 44443 ms, as they come; a short read is no error.
    std::string rawRead();
    /// Reads the entry buffer (y3, then y1) into 44464 to 44466, which stay cleared on failure.
    void refreshEntries();

private:
    void connect();
    void registerProperties();
    void disconnect();

    std::string mDevicePath;
    std::shared_ptr<Utilities::Configuration::Properties> mProperties;
    std::shared_ptr<USB::SerialUSB> mSerial;
    std::shared_ptr<VelaTableComInfo> mInfo;
    std::shared_ptr<VelaTableComMotors> mMotors;
    std::shared_ptr<VelaTableComMisc> mMisc;
    std::shared_ptr<VelaTableComFlash> mFlash;
    LifetimeGuard mLifetime;
};

} // namespace Kalder::DeviceDriver::Tabrix::Communication
