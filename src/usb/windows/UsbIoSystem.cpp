/*
 * Binds UsbIoSystem to the real Win32 calls, one for one. Every handle is opened overlapped, so
 * each read, write and control request returns at once and is then waited for through its
 * OVERLAPPED's event. platform() hands out one shared instance made on first use.
 */
#include "usb/windows/UsbIoSystem.h"

namespace {

class Win32System final : public UsbIoSystem {
public:
    HANDLE openDevice(const wchar_t* path) override
    {
        return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    }
    BOOL closeHandle(HANDLE handle) override { return CloseHandle(handle); }
    BOOL deviceIoControl(HANDLE handle, DWORD code, void* input, DWORD inputLength, void* output, DWORD outputLength,
                         DWORD* returned, OVERLAPPED* overlapped) override
    {
        return DeviceIoControl(handle, code, input, inputLength, output, outputLength, returned, overlapped);
    }
    BOOL readFile(HANDLE handle, void* data, DWORD length, OVERLAPPED* overlapped) override
    {
        // No byte-count pointer is given, since an overlapped call's count comes later from
        // getOverlappedResult.
        return ReadFile(handle, data, length, nullptr, overlapped);
    }
    BOOL writeFile(HANDLE handle, const void* data, DWORD length, OVERLAPPED* overlapped) override
    {
        return WriteFile(handle, data, length, nullptr, overlapped);
    }
    // The handle goes unused: the wait is on the request's own event, which is why each request
    // needs an event of its own.
    DWORD waitForRequest(HANDLE, OVERLAPPED* overlapped, DWORD timeoutMs) override
    {
        return WaitForSingleObject(overlapped->hEvent, timeoutMs);
    }
    BOOL getOverlappedResult(HANDLE handle, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) override
    {
        return GetOverlappedResult(handle, overlapped, transferred, wait);
    }
    BOOL cancelIoEx(HANDLE handle, OVERLAPPED* overlapped) override { return CancelIoEx(handle, overlapped); }
};

} // namespace

std::shared_ptr<UsbIoSystem> UsbIoSystem::platform()
{
    // A function-local static is built once, its initialisation is thread-safe, and every caller
    // shares it.
    static const auto system = std::make_shared<Win32System>();
    return system;
}
