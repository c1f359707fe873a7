// The USBIO driver's control codes and the parameter records sent with them, byte for byte as the
// driver reads them: little-endian, packed, each size checked at compile time (for 32-bit and
// 64-bit builds alike). Used by the driver class library (CUsbIo) and by tests that play the driver.
#pragma once

#include <cstddef>
#include <cstdint>

namespace UsbIoControl {

constexpr std::uint32_t GetDescriptor = 0x80942006;
constexpr std::uint32_t SetConfiguration = 0x80942024;
constexpr std::uint32_t UnconfigureDevice = 0x80942028;
constexpr std::uint32_t ClassOrVendorInRequest = 0x80942032;
constexpr std::uint32_t ClassOrVendorOutRequest = 0x80942035;
constexpr std::uint32_t GetDeviceParameters = 0x8094203C;
constexpr std::uint32_t SetDeviceParameters = 0x80942040;
constexpr std::uint32_t ResetDevice = 0x80942054;
constexpr std::uint32_t GetDriverInfo = 0x8094206C;
constexpr std::uint32_t BindPipe = 0x80942078;
constexpr std::uint32_t ResetPipe = 0x80942080;
constexpr std::uint32_t AbortPipe = 0x80942084;

} // namespace UsbIoControl

#pragma pack(push, 1)

/// Input of GetDescriptor.
struct UsbIoDescriptorRequest {
    static constexpr std::uint32_t kRecipientDevice = 0;
    static constexpr std::uint8_t kTypeDevice = 1;
    static constexpr std::uint8_t kTypeString = 3;

    std::uint32_t recipient;
    std::uint8_t descriptorType;
    std::uint8_t descriptorIndex;
    std::uint16_t languageId;
};
static_assert(sizeof(UsbIoDescriptorRequest) == 8);
static_assert(offsetof(UsbIoDescriptorRequest, languageId) == 6);

/// Input of the class-or-vendor requests; the data stage travels in the output buffer.
struct UsbIoClassOrVendorRequest {
    static constexpr std::uint32_t kTypeVendor = 2;
    static constexpr std::uint32_t kRecipientDevice = 0;

    std::uint32_t flags;
    std::uint32_t type;
    std::uint32_t recipient;
    std::uint8_t reservedTypeBits;
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;
};
static_assert(sizeof(UsbIoClassOrVendorRequest) == 18);
static_assert(offsetof(UsbIoClassOrVendorRequest, request) == 13 && offsetof(UsbIoClassOrVendorRequest, index) == 16);

/// Output of GetDeviceParameters, input of SetDeviceParameters.
struct UsbIoDeviceParameters {
    std::uint32_t options;
    std::uint32_t requestTimeoutMs;
};
static_assert(sizeof(UsbIoDeviceParameters) == 8);

/// One interface of UsbIoConfiguration.
struct UsbIoInterfaceSetting {
    std::uint16_t interfaceIndex;
    std::uint16_t alternateSettingIndex;
    std::uint32_t maximumTransferSize;
};
static_assert(sizeof(UsbIoInterfaceSetting) == 8);

/// Input of SetConfiguration.
struct UsbIoConfiguration {
    static constexpr int kMaxInterfaces = 32;

    std::uint16_t configurationIndex;
    std::uint16_t interfaceCount;
    UsbIoInterfaceSetting interfaces[kMaxInterfaces];
};
static_assert(sizeof(UsbIoConfiguration) == 260);
static_assert(offsetof(UsbIoConfiguration, interfaces) == 4);

/// Input of BindPipe.
struct UsbIoPipeBinding {
    std::uint8_t endpointAddress;
};
static_assert(sizeof(UsbIoPipeBinding) == 1);

/// Output of GetDriverInfo. Only the API version (high byte major, low byte minor) is used.
struct UsbIoDriverInfo {
    std::uint16_t apiVersion;
    std::uint16_t driverVersion;
    std::uint32_t buildNumber;
    std::uint32_t flags;
};
static_assert(sizeof(UsbIoDriverInfo) == 12);
static_assert(offsetof(UsbIoDriverInfo, buildNumber) == 4);

#pragma pack(pop)
