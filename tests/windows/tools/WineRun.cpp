// tabrix-wine-run: runs a Windows program and writes the status it ended with to a file, for the
// test scripts (cmake/wine-run.sh). Wine's server ends a finished program's Unix process with
// SIGKILL when that process takes more than about half a second to go, as it may on a busy
// host; the shell then sees 137 where the program had ended with its own status. The status a
// Windows parent reads from the ended process is the program's own.
//   tabrix-wine-run STATUS_FILE PROGRAM [ARGUMENTS...]
// The program gets this program's standard handles, environment and folder. Exit status: the
// program's; 125 (and no file) when it could not be started, 2 on a usage error.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// One argument written so that the C runtime's command-line parser reads it back unchanged:
// quotes around it when it is empty or holds white space or quotes, a quote preceded by a
// backslash, and backslashes doubled where they come before a quote.
std::wstring quoted(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

// The standard handle, made inheritable so that the program writes where this one does.
HANDLE inherited(DWORD which)
{
    HANDLE handle = GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return handle;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) {
        std::fputs("usage: tabrix-wine-run STATUS_FILE PROGRAM [ARGUMENTS...]\n", stderr);
        return 2;
    }
    std::wstring line = quoted(argv[2]);
    for (int i = 3; i < argc; ++i)
        line += L" " + quoted(argv[i]);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inherited(STD_INPUT_HANDLE);
    startup.hStdOutput = inherited(STD_OUTPUT_HANDLE);
    startup.hStdError = inherited(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "tabrix-wine-run: cannot start %ls (error %lu)\n", argv[2], GetLastError());
        return 125;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 125;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);

    FILE* file = _wfopen(argv[1], L"wb");
    const bool written = file != nullptr && std::fprintf(file, "%lu\n", status) > 0;
    if (file == nullptr || std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "tabrix-wine-run: cannot write the status to %ls\n", argv[1]);
        return 125;
    }
    return static_cast<int>(status);
}
