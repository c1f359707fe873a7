/*
 * Lists the device interfaces present now through SetupAPI. presentInterfacePaths opens one device
 * set per interface class through the SetupApi seam, walks its interfaces and reads each path with
 * interfacePath. It keeps a path only when its deviceKey is new. interfacePath first asks for the
 * record size, then fills a zeroed DWORD block and narrows the wide path with narrowPath.
 * SystemSetupApi passes each seam call straight to its SetupDi function.
 */
#include "notification/windows/SetupApiEnumeration_Windows.h"

#include "usb/DevicePath.h"
#include "utilities/WideText.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <set>

namespace Kalder::Utilities::USB {

namespace {

class SystemSetupApi final : public SetupApi {
public:
    HDEVINFO getClassDevs(const GUID& interfaceClass, DWORD flags) override
    {
        return SetupDiGetClassDevsW(&interfaceClass, nullptr, nullptr, flags);
    }

    bool enumDeviceInterfaces(HDEVINFO set, const GUID& interfaceClass, DWORD index,
                              SP_DEVICE_INTERFACE_DATA& data) override
    {
        return SetupDiEnumDeviceInterfaces(set, nullptr, &interfaceClass, index, &data) != FALSE;
    }

    bool getDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data,
                                  SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD detailSize,
                                  DWORD* requiredSize) override
    {
        return SetupDiGetDeviceInterfaceDetailW(set, &data, detail, detailSize, requiredSize, nullptr) != FALSE;
    }

    void destroyDeviceInfoList(HDEVINFO set) override { SetupDiDestroyDeviceInfoList(set); }
};

// Byte offset of the wide path inside the detail record; the path's length in characters is the
// reported size less this, divided by the two bytes of a Windows wchar_t.
constexpr std::size_t kPathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);

// The path of one interface of the set, or empty when its detail cannot be had.
std::string interfacePath(SetupApi& api, HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data)
{
    DWORD required = 0;
    // This call has no buffer and only learns the needed size into required, so its false result
    // is expected and ignored; a failure that leaves required at 0 is caught by the check below.
    api.getDeviceInterfaceDetail(set, data, nullptr, 0, &required);
    // A record too small to hold one character of path, or absurdly large, is not asked for.
    if (required < kPathOffset + sizeof(wchar_t) || required > kMaxInterfaceDetailSize) {
        return {};
    }
    // Whole DWORDs, zeroed, so the record is aligned and its path always ends in a zero.
    const std::size_t words = (required + sizeof(wchar_t) + sizeof(DWORD) - 1) / sizeof(DWORD);
    const auto block = std::make_unique<DWORD[]>(words);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(block.get());
    // cbSize carries the size of the fixed part, not of the block; the block's usable size goes in
    // as detailSize.
    detail->cbSize = kInterfaceDetailSize;
    if (!api.getDeviceInterfaceDetail(set, data, detail, required, nullptr)) {
        return {};
    }
    return narrowPath(detail->DevicePath, (required - kPathOffset) / sizeof(wchar_t));
}

} // namespace

// One SystemSetupApi for the process, built on the first call.
SetupApi& SetupApi::system()
{
    static SystemSetupApi api;
    return api;
}

std::vector<std::string> presentInterfacePaths(SetupApi& api, const std::vector<InterfaceClass>& classes)
{
    std::vector<std::string> paths;
    std::set<std::string> devices;
    for (const InterfaceClass& interfaceClass : classes) {
        const GUID guid = toGuid(interfaceClass);
        HDEVINFO set = api.getClassDevs(guid, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (set == INVALID_HANDLE_VALUE) {
            // The classes after a failed one are not tried, but the paths already found are still
            // returned.
            break;
        }
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof(data);
        for (DWORD index = 0; api.enumDeviceInterfaces(set, guid, index, data); ++index) {
            std::string path = interfacePath(api, set, data);
            // deviceKey drops the class piece of the path, so a device already seen under an
            // earlier class is skipped here.
            if (!path.empty() && devices.insert(deviceKey(path)).second) {
                paths.push_back(std::move(path));
            }
            // Each index gets a fresh record, with cbSize set again, before the next call.
            data = SP_DEVICE_INTERFACE_DATA{};
            data.cbSize = sizeof(data);
        }
        api.destroyDeviceInfoList(set);
    }
    return paths;
}

// Copied field by field, with Data4's eight bytes in order; fromGuid below does the reverse.
GUID toGuid(const InterfaceClass& interfaceClass)
{
    GUID guid{};
    guid.Data1 = interfaceClass.data1;
    guid.Data2 = interfaceClass.data2;
    guid.Data3 = interfaceClass.data3;
    std::copy(interfaceClass.data4.begin(), interfaceClass.data4.end(), guid.Data4);
    return guid;
}

InterfaceClass fromGuid(const GUID& guid)
{
    InterfaceClass interfaceClass;
    interfaceClass.data1 = guid.Data1;
    interfaceClass.data2 = guid.Data2;
    interfaceClass.data3 = guid.Data3;
    std::copy(std::begin(guid.Data4), std::end(guid.Data4), interfaceClass.data4.begin());
    return interfaceClass;
}

std::string narrowPath(const wchar_t* path, std::size_t maxChars)
{
    if (path == nullptr) {
        return {};
    }
    // The search stops at the first zero or at maxChars, so a path with no terminator is never
    // read past its buffer.
    const std::size_t length = std::find(path, path + maxChars, L'\0') - path;
    // The conversion the device's open widens back with (a path it could not give back is no path).
    return Kalder::Utilities::narrowToUtf8Strict(std::wstring_view(path, length));
}

std::string deviceKey(const std::string& path)
{
    // rfind gives npos when there is no '#', and min turns that into the whole length. For
    // example, usb#a#b#{c} is keyed as usb#a#b, normalized.
    return Kalder::DeviceDriver::Tabrix::USB::DevicePath::normalized(
        path.substr(0, std::min(path.rfind('#'), path.size())));
}

} // namespace Kalder::Utilities::USB
