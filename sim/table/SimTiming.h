// How long the simulated table takes for what it does, at speed 1 (a real table) and scaled by
// the speed factor (0: everything at once). All times run on Kalder::Utilities::Clock.
#pragma once

#include "utilities/Clock.h"

#include <charconv>
#include <chrono>
#include <optional>
#include <string_view>

namespace Kalder::DeviceDriver::Tabrix::Sim {

using Duration = Kalder::Utilities::Clock::Duration;
using TimePoint = Kalder::Utilities::Clock::TimePoint;
using namespace std::chrono_literals;

struct SimTiming {
    /// One character on the line: 10 bits (start, 8 data, stop) at 57600 baud.
    static constexpr Duration kByteTime = Duration(1'000'000'000LL * 10 / 57600);

    // Processing times of a real table (a flash microcontroller at about 60 MHz).
    static constexpr Duration kCommand = 2ms;     ///< decode and answer an ordinary command
    static constexpr Duration kBootCommand = 1ms; ///< bootloader prepare, unlock, boot break
    static constexpr Duration kRamWrite = 1ms;    ///< decode 512 hex digits into the RAM buffer
    static constexpr Duration kErasePerSector = 100ms;
    static constexpr Duration kBlankCheckPerSector = 1ms;
    static constexpr Duration kCopyPer256 = 1ms; ///< programming, 1 ms per 256-byte page
    static constexpr Duration kChecksumPer8K = 1ms;
    static constexpr Duration kMeasurement = 1500ms; ///< the c4 measurement, answered "!" first
    static constexpr Duration kReset = 20ms;         ///< from the r answer to the bootloader's start
    static constexpr Duration kAppStart = 150ms;     ///< from the end of the window to firmware ready
    /// How long a starting bootloader listens for the boot break. It is a listening time, not a
    /// processing time, so it does not scale: at speed 0 the break could otherwise never be caught.
    static constexpr Duration kBootWindow = 500ms;

    double speed = 1.0;

    /// The one reader of a speed factor, wherever one is given (the programs' --sim-speed,
    /// TABRIX_SIM, tabrix-sim --speed): a decimal number from 0 to 1 ("0", "0.2", ".5", "1.0"),
    /// read alike in every locale. Nothing for anything else: signs, exponents, NaN, infinity,
    /// values above 1 and text around the number.
    static std::optional<double> parseSpeed(std::string_view text)
    {
        const auto point = text.find('.');
        const bool digitsOnly = text.find_first_not_of("0123456789.") == std::string_view::npos;
        if (text.empty() || text == "." || !digitsOnly
            || (point != std::string_view::npos && text.find('.', point + 1) != std::string_view::npos))
            return std::nullopt;
        double value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || !(value >= 0.0 && value <= 1.0))
            return std::nullopt;
        return value;
    }

    Duration scaled(Duration nominal) const
    {
        return speed <= 0 ? Duration::zero()
                          : Duration(static_cast<Duration::rep>(static_cast<double>(nominal.count()) * speed));
    }
};

} // namespace Kalder::DeviceDriver::Tabrix::Sim
