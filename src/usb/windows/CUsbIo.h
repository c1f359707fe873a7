// The USBIO driver's class library, device part: one handle opened on a device-interface path
// and the driver's control requests on it, each waited for synchronously. Every operation returns
// a driver status (0 for success; see UsbIoStatus) and never throws. Owned by USBDevice_Thesycon;
// control requests are serialised by the object's lock, so they may come from any thread.
#pragma once

#include "usb/windows/UsbIoControl.h"
#include "usb/windows/UsbIoSystem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CUsbIo {
public:
    /// The longest wait for a control request: a driver or device that does not answer then fails
    /// with the time-out status instead of hanging the program.
    static constexpr DWORD kControlTimeoutMs = 2000;
    /// The longest wait for a cancelled request to end. A driver that has not ended it by then may
    /// still write to its record and buffers: they are kept for the rest of the process, and the
    /// request gives 0xE0000005 (the device is not answering) instead of hanging the program.
    static constexpr DWORD kCancelWaitMs = 1000;
    /// The driver API an Open with the version check accepts: major 2, minor at least 0x31.
    static constexpr std::uint16_t kApiMajor = 2;
    static constexpr std::uint16_t kApiMinorLeast = 0x31;

    explicit CUsbIo(std::shared_ptr<UsbIoSystem> system = UsbIoSystem::platform());
    CUsbIo(const CUsbIo&) = delete;
    CUsbIo& operator=(const CUsbIo&) = delete;
    virtual ~CUsbIo();

    /// Opens the path and reads the driver information; with checkApiVersion, refuses a driver of
    /// another API version (0xE000101C). 0xE0001100 when the path does not exist.
    DWORD Open(const std::wstring& path, bool checkApiVersion);
    /// Closes the handle; harmless when closed. Waits for a control request of another thread.
    void Close();
    bool IsOpen() const { return mHandle != INVALID_HANDLE_VALUE; }

    /// One control request, waited for at most timeoutMs; a request that takes longer is cancelled
    /// and waited for at most kCancelWaitMs, and gives 0xE000100C (0xE0000005 when it did not end).
    /// The driver works on copies of input and output, so that the caller's buffers are free when
    /// the call returns. 0xE0001102 on a closed object. returned, when given, receives the bytes
    /// the driver put in output.
    DWORD IoctlSync(DWORD code, const void* input, DWORD inputLength, void* output, DWORD outputLength,
                    DWORD* returned = nullptr, DWORD timeoutMs = kControlTimeoutMs);
    /// Cancels every pending request on this handle, of any thread.
    DWORD CancelIo();

    /// The 18-byte device descriptor; length gives the buffer's size and receives the bytes read.
    DWORD GetDeviceDescriptor(void* descriptor, DWORD& length);
    DWORD GetStringDescriptor(void* descriptor, DWORD& length, std::uint8_t index, std::uint16_t languageId);
    DWORD SetConfiguration(const UsbIoConfiguration& configuration);
    DWORD UnconfigureDevice();
    /// A class or vendor request with a device-to-host data stage of length bytes; length receives
    /// the bytes the device sent.
    DWORD ClassOrVendorInRequest(void* data, DWORD& length, const UsbIoClassOrVendorRequest& request);
    /// A class or vendor request with a host-to-device data stage of length bytes.
    DWORD ClassOrVendorOutRequest(const void* data, DWORD& length, const UsbIoClassOrVendorRequest& request);
    DWORD GetDeviceParameters(UsbIoDeviceParameters& parameters);
    DWORD SetDeviceParameters(const UsbIoDeviceParameters& parameters);
    DWORD ResetDevice();
    DWORD GetDriverInfo(UsbIoDriverInfo& info);

    /// "Error code 0x%08X: %s" for the status, cut to the buffer (length in characters) and terminated.
    static void ErrorText(wchar_t* buffer, DWORD length, DWORD status);

protected:
    /// One request's OVERLAPPED, with its own event, and the buffers the driver works on.
    struct Request {
        explicit Request(bool manualReset);
        Request(const Request&) = delete;
        Request& operator=(const Request&) = delete;
        ~Request();

        OVERLAPPED overlapped{};
        std::vector<std::uint8_t> input;
        std::vector<std::uint8_t> data;
    };
    /// Keeps a request the driver did not end for the rest of the process.
    static void strand(std::unique_ptr<Request> request);

    /// Finishes a request started on the handle (started: what the starting call returned): waits
    /// at most timeoutMs, and on a time-out or a failed wait cancels that one request and waits at
    /// most kCancelWaitMs for it to end. abandoned tells that it did not: the request's record and
    /// buffers must then be kept (strand). transferred receives the bytes moved.
    DWORD finishRequest(BOOL started, Request& request, DWORD timeoutMs, DWORD& transferred, bool& abandoned);

    std::shared_ptr<UsbIoSystem> mSystem;
    HANDLE mHandle = INVALID_HANDLE_VALUE;

private:
    DWORD getDescriptor(void* descriptor, DWORD& length, std::uint8_t type, std::uint8_t index,
                        std::uint16_t languageId);

    /// The record of this object's control requests, one at a time; made by Open, replaced when
    /// a request is abandoned.
    std::unique_ptr<Request> mControl;
    CRITICAL_SECTION mLock;
};
