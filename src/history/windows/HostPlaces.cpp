/*
 * Reads host facts for the history store on Windows: the computer name, the user name, the path of
 * the per-user history database and environment variables. Each is returned as UTF-8, or empty
 * when the system call fails.
 */
#include "history/HostPlaces.h"

#include "utilities/WideText.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>

namespace Kalder::Tabrix::History {

std::string computerName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // GetComputerNameW takes the buffer size in and, on success, sets size to the characters
    // written without the terminator, so the wstring holds exactly the name.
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
    // GetUserNameW counts the terminator in size, hence size - 1; a zero size is refused above, so
    // the subtraction cannot underflow.
    return Kalder::Utilities::narrowToUtf8(std::wstring(name, size - 1));
}

std::string defaultHistoryFile()
{
    // The known folder, as the shell has it for this user; %LOCALAPPDATA% only when the shell
    // cannot say (a service account without a profile).
    std::wstring folder;
    PWSTR known = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &known) == S_OK && known)
        folder = known;
    // Runs whether or not the call succeeded, and CoTaskMemFree accepts a null pointer.
    CoTaskMemFree(known);
    if (folder.empty())
        if (const wchar_t* data = _wgetenv(L"LOCALAPPDATA"))
            folder = data;
    if (folder.empty())
        return {};
    // A separator is added only when missing, so "C:\Data" and "C:\Data\" both end in
    // "\Tabrix\history.sqlite".
    if (folder.back() != L'\\' && folder.back() != L'/')
        folder += L'\\';
    return Kalder::Utilities::narrowToUtf8(folder + L"Tabrix\\history.sqlite");
}

std::string environmentText(const char* name)
{
    const wchar_t* value = _wgetenv(Kalder::Utilities::widenUtf8(name).c_str());
    return value ? Kalder::Utilities::narrowToUtf8(value) : std::string();
}

} // namespace Kalder::Tabrix::History
