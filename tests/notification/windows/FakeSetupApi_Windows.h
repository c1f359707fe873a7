// A stand-in for SetupAPI with the devices a test lists per interface class; it answers as the
// system does (size first, then the record) and checks the detail record's size field.
#pragma once

#include "notification/InterfaceClass.h"
#include "notification/windows/SetupApiEnumeration_Windows.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace TabrixTest {

using namespace Kalder::Utilities::USB;

// Answers the four SetupApi calls from the per-class lists a test fills in. It counts device-info
// sets made and still open, so a test can check that each set opened was destroyed.
class FakeSetupApi : public SetupApi {
public:
    struct Interface {
        std::wstring path;
        DWORD claimedSize = 0; // the size the first call reports; 0 for the true one
        // When set, the full fetch fails with ERROR_INVALID_USER_BUFFER even with a large enough
        // buffer, though the size query still answers.
        bool detailFails = false;
    };

    std::map<InterfaceClass, std::vector<Interface>> interfaces;
    std::vector<InterfaceClass> failingClasses; // getClassDevs fails for these
    std::vector<DWORD> sizeFieldsSeen;          // the size field of every record fetched
    // Raised by getClassDevs and lowered by destroyDeviceInfoList. Zero after a lookup means every
    // set was destroyed.
    int setsOpen = 0;
    int setsMade = 0;

    HDEVINFO getClassDevs(const GUID& interfaceClass, DWORD flags) override
    {
        const InterfaceClass wanted = fromGuid(interfaceClass);
        // Any other flags, or a class in failingClasses, fails without creating or counting a set.
        if (flags != (DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)
            || std::find(failingClasses.begin(), failingClasses.end(), wanted) != failingClasses.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        mSets.push_back(wanted);
        ++setsOpen;
        ++setsMade;
        // The handle is the set's 1-based position in mSets, so it is never null. The first set
        // gets handle 1, which classOf maps back to mSets[0].
        return reinterpret_cast<HDEVINFO>(static_cast<std::uintptr_t>(mSets.size()));
    }

    bool enumDeviceInterfaces(HDEVINFO set, const GUID& interfaceClass, DWORD index,
                              SP_DEVICE_INTERFACE_DATA& data) override
    {
        const std::vector<Interface>& list = interfacesOf(set);
        // The caller must have set cbSize and must ask for the class the set was made for.
        if (data.cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) || fromGuid(interfaceClass) != classOf(set)) {
            SetLastError(ERROR_INVALID_USER_BUFFER);
            return false;
        }
        if (index >= list.size()) {
            SetLastError(ERROR_NO_MORE_ITEMS);
            return false;
        }
        data.InterfaceClassGuid = interfaceClass;
        // Reserved carries the index so getDeviceInterfaceDetail can find the entry again.
        data.Reserved = index;
        return true;
    }

    bool getDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data,
                                  SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD detailSize,
                                  DWORD* requiredSize) override
    {
        const Interface& entry = interfacesOf(set).at(data.Reserved);
        // The bytes before DevicePath plus the path and its terminator in wchar_t. A 10-character
        // path needs the offset plus 22 bytes.
        const DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)
                                                + (entry.path.size() + 1) * sizeof(wchar_t));
        if (requiredSize != nullptr) {
            *requiredSize = entry.claimedSize != 0 ? entry.claimedSize : needed;
        }
        // A query with no buffer, or one too small, still reports the size and then fails like the
        // system's first call. An entry whose claimedSize is below the true size therefore keeps
        // failing here.
        if (detail == nullptr || detailSize < needed) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return false;
        }
        // The size field is recorded before it is checked, so a test sees what the caller wrote
        // even when it is wrong.
        sizeFieldsSeen.push_back(detail->cbSize);
        if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) || entry.detailFails) {
            SetLastError(ERROR_INVALID_USER_BUFFER);
            return false;
        }
        std::memcpy(detail->DevicePath, entry.path.c_str(), (entry.path.size() + 1) * sizeof(wchar_t));
        return true;
    }

    // The handle is ignored; only the open count drops.
    void destroyDeviceInfoList(HDEVINFO) override { --setsOpen; }

private:
    // Uses at(), so a handle that was never made throws std::out_of_range instead of reading past
    // mSets.
    InterfaceClass classOf(HDEVINFO set) const { return mSets.at(reinterpret_cast<std::uintptr_t>(set) - 1); }

    // Uses operator[], so a class with no entries gets an empty list and its set lists nothing.
    const std::vector<Interface>& interfacesOf(HDEVINFO set) { return interfaces[classOf(set)]; }

    std::vector<InterfaceClass> mSets;
};

} // namespace TabrixTest
