// tabrix-send-device-change: tells the running programs' hidden notification windows that a
// device interface arrived or was removed, as the system does, so that a walkthrough can plug a
// table into a running program without a driver.
//   tabrix-send-device-change arrival|removal PATH [CLASS-GUID]
// Exit status: 0 when at least one window was told, 1 when none was found, 2 on a usage error.
#include "notification/InterfaceClassRegistry.h"
#include "notification/windows/PnPNotificator_Windows.h"
#include "notification/windows/SetupApiEnumeration_Windows.h"

#include <windows.h>

#include <dbt.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3 || argc > 4) {
        std::fputs("usage: tabrix-send-device-change arrival|removal PATH [CLASS-GUID]\n", stderr);
        return 2;
    }
    const std::wstring event = argv[1];
    const std::wstring path = argv[2];
    WPARAM code = 0;
    if (event == L"arrival")
        code = DBT_DEVICEARRIVAL;
    else if (event == L"removal")
        code = DBT_DEVICEREMOVECOMPLETE;
    else {
        std::fputs("tabrix-send-device-change: the event is arrival or removal\n", stderr);
        return 2;
    }
    GUID interfaceClass{};
    if (argc == 4) {
        if (CLSIDFromString(argv[3], &interfaceClass) != NOERROR) {
            std::fputs("tabrix-send-device-change: the class is a GUID in braces\n", stderr);
            return 2;
        }
    } else {
        using namespace Kalder::Utilities::USB;
        interfaceClass = toGuid(InterfaceClassRegistry::tableInterfaceClass());
    }

    std::vector<DWORD> buffer(64 + path.size());
    auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(buffer.data());
    record->dbcc_size =
        static_cast<DWORD>(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (path.size() + 1) * sizeof(wchar_t));
    record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    record->dbcc_classguid = interfaceClass;
    std::copy(path.begin(), path.end(), record->dbcc_name);

    int told = 0;
    HWND window = nullptr;
    while ((window = FindWindowExW(HWND_MESSAGE, window, CPnPNotificator::kWindowClassName, nullptr)) != nullptr) {
        SendMessageW(window, WM_DEVICECHANGE, code, reinterpret_cast<LPARAM>(buffer.data()));
        ++told;
    }
    std::printf("told %d notification window(s)\n", told);
    return told > 0 ? 0 : 1;
}
