// The base of the device-side exception family: a 32-bit error code with an English message.
// Handlers catch this type; the device layers throw TabrixException (never this one directly).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Kalder::Utilities {

class KalderException : public std::runtime_error {
public:
    KalderException(std::int32_t code, const std::string& message);

    std::int32_t code() const noexcept { return mCode; }

private:
    std::int32_t mCode;
};

} // namespace Kalder::Utilities
