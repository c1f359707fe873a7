// The tests' one check of a device-side failure: an action throws a TabrixException with exactly
// this code and message.
#pragma once

#include "utilities/TabrixException.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace TabrixTest {

/// Runs action and expects a TabrixException with exactly this code and message.
template <typename Action>
void expectTabrixError(Action&& action, std::uint32_t code, const std::string& message)
{
    try {
        action();
        ADD_FAILURE() << "no exception; expected 0x" << std::hex << code << " \"" << message << "\"";
    } catch (const Kalder::DeviceDriver::Tabrix::TabrixException& error) {
        EXPECT_EQ(static_cast<std::uint32_t>(error.code()), code)
            << std::hex << "code 0x" << static_cast<std::uint32_t>(error.code()) << ": " << error.what();
        EXPECT_EQ(std::string(error.what()), message);
    }
}

} // namespace TabrixTest
