// Error codes of the property store (area 0x5005xxx of the code plan).
// Every property failure is a TabrixException carrying one of these codes.
#pragma once

#include <cstdint>

namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration::PropertyError {

constexpr std::uint32_t ReadOnly = 0x5005101;
constexpr std::uint32_t InvalidKey = 0x5005102;
constexpr std::uint32_t BrokenRegistry = 0x5005103;
constexpr std::uint32_t WrongType = 0x5005104;
constexpr std::uint32_t ValueNotSet = 0x5005105;
constexpr std::uint32_t CheckFailed = 0x5005106;

constexpr const char* kReadOnly = "Property is read only";
constexpr const char* kWrongType = "Wrong type for TemplateBaseProperty<>";

} // namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration::PropertyError
