#include "history/HostPlaces.h"

#include "utilities/WideText.h"

#include <windows.h>

#include <cstdlib>

namespace Kalder::Tabrix::History {

std::string computerName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size))
        return {};
    return Kalder::Utilities::narrowToUtf8(std::wstring(name, size));
}

std::string userName()
{
    wchar_t name[257] = {};
    DWORD size = 257;
    if (!GetUserNameW(name, &size) || size == 0)
        return {};
    return Kalder::Utilities::narrowToUtf8(std::wstring(name, size - 1));
}

std::string defaultHistoryFile()
{
    const wchar_t* data = _wgetenv(L"LOCALAPPDATA");
    if (!data || !data[0])
        return {};
    return Kalder::Utilities::narrowToUtf8(std::wstring(data)) + "\\Tabrix\\history.sqlite";
}

} // namespace Kalder::Tabrix::History
