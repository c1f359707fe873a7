// Lists the device interfaces present now under given interface classes through Windows SetupAPI.
// The four SetupAPI calls sit behind the SetupApi seam so that tests can list devices without a
// driver. Also the helpers that turn the system's wide interface paths into the program's paths.
#pragma once

#include "notification/InterfaceClass.h"

#include <windows.h>

#include <setupapi.h>

#include <cstddef>
#include <string>
#include <vector>

namespace Kalder::Utilities::USB {

/// The SetupAPI calls the enumeration makes, one method each, with the system's meaning.
class SetupApi {
public:
    virtual ~SetupApi() = default;

    /// SetupDiGetClassDevsW(interfaceClass, nullptr, nullptr, flags); INVALID_HANDLE_VALUE on failure.
    virtual HDEVINFO getClassDevs(const GUID& interfaceClass, DWORD flags) = 0;
    /// SetupDiEnumDeviceInterfaces(set, nullptr, interfaceClass, index, data).
    virtual bool enumDeviceInterfaces(HDEVINFO set, const GUID& interfaceClass, DWORD index,
                                      SP_DEVICE_INTERFACE_DATA& data) = 0;
    /// SetupDiGetDeviceInterfaceDetailW(set, data, detail, detailSize, requiredSize, nullptr).
    virtual bool getDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data,
                                          SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD detailSize,
                                          DWORD* requiredSize) = 0;
    /// SetupDiDestroyDeviceInfoList(set).
    virtual void destroyDeviceInfoList(HDEVINFO set) = 0;

    /// The system's SetupAPI.
    static SetupApi& system();
};

/// The value the size field of an interface detail record must carry: the size of the record's
/// fixed part as this build lays it out (8 on 64-bit Windows, 6 on 32-bit).
inline constexpr DWORD kInterfaceDetailSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
#if defined(_WIN64)
static_assert(kInterfaceDetailSize == 8, "64-bit Windows expects 8 in the detail record's size field");
#else
static_assert(kInterfaceDetailSize == 6, "32-bit Windows expects 6 in the detail record's size field");
#endif

/// Largest interface detail record the enumeration accepts (a path of 32767 wide characters).
inline constexpr DWORD kMaxInterfaceDetailSize = 70000;

/// The interface paths of the present devices under each class, classes in the given order and
/// devices in the system's order. A device listed under several classes appears once, with the
/// path of the first class. A class whose device set cannot be had ends the enumeration there.
/// Never throws.
std::vector<std::string> presentInterfacePaths(SetupApi& api, const std::vector<InterfaceClass>& classes);

GUID toGuid(const InterfaceClass& interfaceClass);
InterfaceClass fromGuid(const GUID& guid);

/// A wide interface path as 8-bit text (UTF-8), read up to its terminating zero or maxChars
/// characters, whichever comes first. Empty when the text cannot be converted.
std::string narrowPath(const wchar_t* path, std::size_t maxChars);

/// What names the device behind an interface path: the path in its normal form (DevicePath::normalized,
/// lower case) without its last '#' piece (the interface class), so the paths of one device under two
/// classes give the same key.
std::string deviceKey(const std::string& path);

} // namespace Kalder::Utilities::USB
