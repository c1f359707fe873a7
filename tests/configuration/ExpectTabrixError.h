// Checks that an action fails with a TabrixException of the given code and exact message.
#pragma once

#include "utilities/TabrixException.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

template <typename Action>
void expectTabrixError(Action&& action, std::uint32_t code, const std::string& message)
{
    try {
        action();
        ADD_FAILURE() << "no exception; expected \"" << message << "\"";
    } catch (const Kalder::DeviceDriver::Tabrix::TabrixException& error) {
        EXPECT_EQ(static_cast<std::uint32_t>(error.code()), code) << error.what();
        EXPECT_EQ(std::string(error.what()), message);
    }
}
