// The Win32 calls the driver class library makes, behind one interface, so that tests can put a
// fake driver where the kernel driver would be. platform() gives the real calls. Each method has
// the meaning and results of the Win32 function it is named after; failures set the calling
// thread's last error (GetLastError) as Windows does. Implementations must be thread-safe.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <memory>

class UsbIoSystem {
public:
    UsbIoSystem() = default;
    UsbIoSystem(const UsbIoSystem&) = delete;
    UsbIoSystem& operator=(const UsbIoSystem&) = delete;
    virtual ~UsbIoSystem() = default;

    /// CreateFileW for read and write, shared read and write, open-existing, overlapped.
    /// INVALID_HANDLE_VALUE on failure.
    virtual HANDLE openDevice(const wchar_t* path) = 0;
    virtual BOOL closeHandle(HANDLE handle) = 0;
    virtual BOOL deviceIoControl(HANDLE handle, DWORD code, void* input, DWORD inputLength, void* output,
                                 DWORD outputLength, DWORD* returned, OVERLAPPED* overlapped) = 0;
    virtual BOOL readFile(HANDLE handle, void* data, DWORD length, OVERLAPPED* overlapped) = 0;
    virtual BOOL writeFile(HANDLE handle, const void* data, DWORD length, OVERLAPPED* overlapped) = 0;
    /// WaitForSingleObject on the event of a pending request's OVERLAPPED.
    virtual DWORD waitForRequest(HANDLE handle, OVERLAPPED* overlapped, DWORD timeoutMs) = 0;
    virtual BOOL getOverlappedResult(HANDLE handle, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) = 0;
    /// CancelIoEx: the one request of the OVERLAPPED, or every request on the handle for null.
    virtual BOOL cancelIoEx(HANDLE handle, OVERLAPPED* overlapped) = 0;

    /// The real Win32 calls.
    static std::shared_ptr<UsbIoSystem> platform();
};
