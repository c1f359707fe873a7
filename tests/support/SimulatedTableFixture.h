// A simulated table on the virtual bus, answering at once, with the product's clock virtual so
// that every wait of the download costs nothing. Without Qt: the firmware tests and the updater's
// download tests share it.
#pragma once

#include "firmware/FlashMemoryMap.h"
#include "sim/bridge/SimBus.h"
#include "sim/image/FirmwareImage.h"
#include "sim/table/SimTable.h"
#include "support/InstantTable.h"
#include "utilities/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <ostream>

using TabrixTest::instantTable;

/// A fault armed for some commands of the table and the failure it must end in: one case of a
/// parameterised test, named by name.
struct SectorFault {
    const char* name;
    Kalder::DeviceDriver::Tabrix::Sim::FaultKind kind;
    const char* letters;
    unsigned after;
    std::uint32_t code;
    const char* message;
};

inline void PrintTo(const SectorFault& c, std::ostream* out)
{
    *out << c.name;
}

class SimulatedTableFixture : public testing::Test {
protected:
    using Settings = Kalder::DeviceDriver::Tabrix::Sim::TableSettings;
    using Fault = Kalder::DeviceDriver::Tabrix::Sim::Fault;
    using FaultKind = Kalder::DeviceDriver::Tabrix::Sim::FaultKind;

    void plug(const Settings& settings)
    {
        mName = testing::UnitTest::GetInstance()->current_test_info()->name();
        mPath = Kalder::DeviceDriver::Tabrix::Sim::SimBus::instance().plug(mName, settings);
    }

    void TearDown() override
    {
        if (!mName.empty())
            Kalder::DeviceDriver::Tabrix::Sim::SimBus::instance().unplug(mName);
    }

    std::shared_ptr<Kalder::DeviceDriver::Tabrix::Sim::SimTable> table() const
    {
        return Kalder::DeviceDriver::Tabrix::Sim::SimBus::instance().table(mName);
    }

    /// Arms a fault for the chosen commands of the plugged table.
    void injectFault(FaultKind kind, const std::string& letters, unsigned after = 0)
    {
        Fault fault;
        fault.kind = kind;
        fault.letters = letters;
        fault.after = after;
        table()->addFault(fault);
    }

    /// The frames the table received whose body starts with the prefix.
    std::vector<std::string> framesStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& frame : table()->receivedFrames())
            if (frame.rfind(prefix, 0) == 0)
                found.push_back(frame);
        return found;
    }

    /// The built-in image as the image generator writes it: byte for byte src/resources/FW_Tx.txf,
    /// which tests/sim checks.
    static std::string builtInImage() { return Kalder::DeviceDriver::Tabrix::Sim::firmwareText(); }

    /// The table's flash holds the image's bytes in each listed sector.
    void expectFlashHolds(const std::string& text, std::initializer_list<std::uint16_t> sectors) const
    {
        using Kalder::DeviceDriver::Tabrix::Firmware::FlashMemoryMap;
        FlashMemoryMap map;
        map.loadText(text);
        const std::vector<std::uint8_t> flash = table()->flash();
        for (std::uint16_t n : sectors) {
            std::vector<std::uint8_t> image(FlashMemoryMap::kSectorSize);
            ASSERT_TRUE(map.copySector(n, n * FlashMemoryMap::kSectorSize, image));
            const auto begin = flash.begin() + n * FlashMemoryMap::kSectorSize;
            EXPECT_TRUE(std::equal(image.begin(), image.end(), begin)) << "sector " << n;
        }
    }

    Kalder::Utilities::VirtualClock mClock;
    Kalder::Utilities::ScopedClock mScope{mClock};
    std::string mName;
    std::string mPath;
};
