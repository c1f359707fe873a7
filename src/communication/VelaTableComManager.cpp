/*
 * Owns one table's connection. The constructor opens and configures the serial channel, builds the
 * four command groups on it with the shared property store, reads the versions, and registers
 * properties. The getters and setters of those properties call back into the command groups or
 * into this manager. Every dynamic callback captures this and is wrapped through mLifetime. The
 * extended properties exist only when the firmware version reaches kExtendedFirmware.
 */
#include "communication/VelaTableComManager.h"

#include "communication/VelaTableComFlash.h"
#include "communication/VelaTableComInfo.h"
#include "communication/VelaTableComMisc.h"
#include "communication/VelaTableComMotors.h"
#include "configuration/Properties.h"
#include "usb/SerialUSB.h"

#include <vector>

namespace Kalder::DeviceDriver::Tabrix::Communication {

using Utilities::Configuration::Properties;

namespace {

// Values are read and set by the decimal text of their numeric key; for example, 44442 is looked
// up as "44442".
std::string key(unsigned number)
{
    return std::to_string(number);
}

} // namespace

VelaTableComManager::VelaTableComManager(const std::string& devicePath)
    : mDevicePath(devicePath), mProperties(std::make_shared<Properties>(nullptr, kStoreName))
{
    // The device-path and serial-number properties are added only after connect has succeeded, and
    // connect itself registers all the others.
    connect();
    mProperties->add<std::string>(kDevicePathKey, mDevicePath, true);
    mProperties->addDynamic<std::string>(kSerialNumberKey, mLifetime.wrap([this] { return serialNumber(); }), {}, true);
}

VelaTableComManager::~VelaTableComManager()
{
    disconnect();
}

void VelaTableComManager::connect()
{
    mSerial = std::make_shared<USB::SerialUSB>();
    mSerial->open(mDevicePath);
    mSerial->purge();
    mSerial->configure();

    // All four groups share the one channel and the one store.
    mInfo = std::make_shared<VelaTableComInfo>(mSerial, mProperties);
    mMotors = std::make_shared<VelaTableComMotors>(mSerial, mProperties);
    mMisc = std::make_shared<VelaTableComMisc>(mSerial, mProperties);
    mFlash = std::make_shared<VelaTableComFlash>(mSerial, mProperties);

    registerProperties();
}

void VelaTableComManager::registerProperties()
{
    unsigned int bootloader = 0;
    unsigned int firmware = 0;
    unsigned int print = 0;
    mInfo->getVersions(bootloader, firmware, print);
    // The whole version word is compared: firmware 0x0106 is not extended, while 0x0107 and 0x0200
    // are.
    const bool extended = firmware >= kExtendedFirmware;

    Properties& store = *mProperties;
    const LifetimeGuard& guard = mLifetime;
    store.add<unsigned int>(kBootloaderKey, bootloader, true);
    store.add<unsigned int>(kFirmwareKey, firmware, true);
    store.add<unsigned int>(kPrintKey, print, true);
    store.add<bool>(kExtendedKey, extended, true);

    using Metrics = VelaTableComInfo::TableMetrics;
    // Member pointers let one loop register the seven metrics at keys 44423 to 44429. Each getter
    // issues a fresh a2 and picks its own field.
    const std::uint32_t Metrics::*const metrics[] = {&Metrics::metric1, &Metrics::metric2, &Metrics::metric3,
                                                     &Metrics::metric4, &Metrics::metric5, &Metrics::metric6,
                                                     &Metrics::metric7};
    unsigned metricKey = kFirstMetricKey;
    for (auto metric : metrics) {
        store.addDynamic<unsigned int>(
            metricKey++, guard.wrap([this, metric] { return getInfo()->getTableMetrics().*metric; }), {}, false);
    }
    // The count and timeout are read from 44442 and 44443 on each raw read; they start at 0 and
    // 100.
    store.addDynamic<std::string>(kRawKey, guard.wrap([this] { return rawRead(); }),
                                  guard.wrap([this](const std::string& text) { rawWrite(text); }), false);
    store.add<unsigned int>(kRawCountKey, 0, false);
    store.add<unsigned int>(kRawTimeoutKey, 100, false);

    // Older firmware lacks these commands, so their properties do not exist for it at all.
    if (!extended)
        return;

    store.addDynamic<unsigned short>(kWordY4Key, guard.wrap([this] { return getInfo()->getWordY4(); }), {}, true);
    store.addDynamic<unsigned short>(kWordY5Key, guard.wrap([this] { return getInfo()->getWordY5(); }), {}, true);
    // This property is write-only: the written bool is ignored, and any write triggers c3.
    store.addDynamic<bool>(kTriggerC3Key, {}, guard.wrap([this](bool) { getMisc()->triggerC3(); }), false);
    store.addDynamic<bool>(kQueryC2Key, guard.wrap([this] { return getMisc()->queryC2(); }), {}, false);
    store.addDynamic<unsigned short>(kQueryC4Key, guard.wrap([this] { return getMisc()->queryC4(); }), {}, false);
    store.addDynamic<unsigned short>(kC5C6Key, guard.wrap([this] { return getMisc()->queryC6(); }),
                                     guard.wrap([this](unsigned short value) { getMisc()->setC5(value); }), false);
    store.addDynamic<unsigned short>(kBufferSizeKey, guard.wrap([this] { return getInfo()->getBufferSize(); }),
                                     guard.wrap([this](unsigned short size) { getInfo()->setBufferSize(size); }),
                                     false);
    store.add<unsigned short>(kEntryThirdKey, 0, false);
    store.add<std::vector<short>>(kEntriesFirstKey, {}, false);
    store.add<std::vector<short>>(kEntriesSecondKey, {}, false);
    // This is a write-only trigger: any value written runs refreshEntries.
    store.addDynamic<unsigned short>(kRefreshEntriesKey, {}, guard.wrap([this](unsigned short) { refreshEntries(); }),
                                     false);
}

void VelaTableComManager::disconnect()
{
    // The command groups hold the channel too, so they are released before mSerial.
    mInfo.reset();
    mMotors.reset();
    mMisc.reset();
    mFlash.reset();
    mSerial.reset();
}

std::string VelaTableComManager::serialNumber()
{
    return mSerial->serialNumber();
}

void VelaTableComManager::rawWrite(const std::string& text)
{
    // The checksum is computed over the text alone, and the carriage return then ends the frame.
    mSerial->write(text + VelaTableCommunication::checksumOf(text) + '\r');
}

std::string VelaTableComManager::rawRead()
{
    const auto count = mProperties->get<unsigned int>(key(kRawCountKey));
    const auto timeout = mProperties->get<unsigned int>(key(kRawTimeoutKey));
    return mSerial->read(count, timeout);
}

void VelaTableComManager::refreshEntries()
{
    // The buffer size from y3 becomes the count passed to y1, which fixes the expected answer
    // length.
    const unsigned short count = mInfo->getBufferSize();
    // Cleared before reading, so that a throw from readEntries does not leave the previous entries
    // standing.
    mProperties->set<unsigned short>(key(kEntryThirdKey), 0);
    mProperties->set<std::vector<short>>(key(kEntriesFirstKey), {});
    mProperties->set<std::vector<short>>(key(kEntriesSecondKey), {});

    std::vector<short> first;
    std::vector<short> second;
    unsigned short third = 0;
    mInfo->readEntries(count, first, second, third);

    // Set only after readEntries has returned, so all three values come from the same answer.
    mProperties->set<unsigned short>(key(kEntryThirdKey), third);
    mProperties->set<std::vector<short>>(key(kEntriesFirstKey), first);
    mProperties->set<std::vector<short>>(key(kEntriesSecondKey), second);
}

} // namespace Kalder::DeviceDriver::Tabrix::Communication
