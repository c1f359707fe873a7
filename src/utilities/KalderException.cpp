/*
 * Keeps the error code beside the message that std::runtime_error stores for what().
 */
#include "utilities/KalderException.h"

namespace Kalder::Utilities {

KalderException::KalderException(std::int32_t code, const std::string& message)
    : std::runtime_error(message), mCode(code)
{
}

} // namespace Kalder::Utilities
