/*
 * Drives a USB I/O driver through a UsbIoSystem handle, sending each control as an overlapped
 * device I/O control and waiting for it with a time-out. Each open object keeps one control
 * Request (an event plus input and data buffers), guarded by a critical section. IoctlSync copies
 * the caller's buffers into that Request, so the driver only ever sees memory the Request owns,
 * and copies the data back afterwards. When a request will not end even after it is cancelled,
 * finishRequest flags it abandoned and strand keeps it alive for the rest of the process; the next
 * call builds a new Request. Open must succeed before the other calls, and it also checks the
 * driver's API version.
 */
#include "usb/windows/CUsbIo.h"

#include "usb/UsbIoStatus.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace Status = Kalder::DeviceDriver::Tabrix::USB::UsbIoStatus;

namespace {

// Holds a critical section for one scope.
class Locked {
public:
    explicit Locked(CRITICAL_SECTION& lock) : mLock(lock) { EnterCriticalSection(&mLock); }
    // Copying is deleted so that each entry into the section is left exactly once.
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    ~Locked() { LeaveCriticalSection(&mLock); }

private:
    CRITICAL_SECTION& mLock;
};

} // namespace

CUsbIo::Request::Request(bool manualReset)
{
    // The event is auto-reset when manualReset is false. A null event marks a failed creation,
    // which callers check before they issue a request.
    overlapped.hEvent = CreateEventW(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr);
}

CUsbIo::Request::~Request()
{
    if (overlapped.hEvent != nullptr) {
        CloseHandle(overlapped.hEvent);
    }
}

// Takes a request the driver has not released, so that its OVERLAPPED and buffers outlive the
// CUsbIo that issued it.
void CUsbIo::strand(std::unique_ptr<Request> request)
{
    // Never freed, not even at exit: the driver may end the request at any time.
    static std::mutex lock;
    static auto* stranded = new std::vector<std::unique_ptr<Request>>;
    // The mutex serialises objects on different threads that strand requests at the same time.
    const std::lock_guard guard(lock);
    stranded->push_back(std::move(request));
}

CUsbIo::CUsbIo(std::shared_ptr<UsbIoSystem> system) : mSystem(std::move(system))
{
    InitializeCriticalSection(&mLock);
}

CUsbIo::~CUsbIo()
{
    // Close enters mLock, so it must run before the critical section is deleted.
    Close();
    DeleteCriticalSection(&mLock);
}

DWORD CUsbIo::Open(const std::wstring& path, bool checkApiVersion)
{
    if (IsOpen()) {
        return Status::HandleAlreadyOpen;
    }
    HANDLE handle = mSystem->openDevice(path.c_str());
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A missing device is reported as DeviceNotFound; any other system error is returned
        // unchanged.
        return error == ERROR_FILE_NOT_FOUND ? Status::DeviceNotFound : error;
    }
    // The Request is made before the handle is stored, so a failed event creation closes the
    // handle and leaves the object closed.
    auto control = std::make_unique<Request>(false);
    if (control->overlapped.hEvent == nullptr) {
        mSystem->closeHandle(handle);
        return Status::NoSystemMemory;
    }
    {
        const Locked lock(mLock);
        mHandle = handle;
        mControl = std::move(control);
    }
    UsbIoDriverInfo info{};
    // GetDriverInfo goes through IoctlSync, which needs mHandle and mControl to be set already.
    const DWORD status = GetDriverInfo(info);
    if (status != Status::Success) {
        Close();
        return status;
    }
    // The high byte is the major version and the low byte the minor. For example, 0x0210 gives
    // major 2 and minor 16, which passes when kApiMajor is 2 and kApiMinorLeast is at most 16.
    const unsigned major = info.apiVersion >> 8;
    const unsigned minor = info.apiVersion & 0xFFu;
    if (checkApiVersion && (major != kApiMajor || minor < kApiMinorLeast)) {
        Close();
        return Status::ApiVersionMismatch;
    }
    return Status::Success;
}

void CUsbIo::Close()
{
    // Holding the lock makes Close wait for any IoctlSync under way before it closes the handle.
    const Locked lock(mLock);
    if (!IsOpen()) {
        return;
    }
    mSystem->closeHandle(mHandle);
    mHandle = INVALID_HANDLE_VALUE;
    mControl.reset();
}

DWORD CUsbIo::finishRequest(BOOL started, Request& request, DWORD timeoutMs, DWORD& transferred, bool& abandoned)
{
    transferred = 0;
    abandoned = false;
    OVERLAPPED& overlapped = request.overlapped;
    // FALSE with ERROR_IO_PENDING means the request is running; TRUE means it has already finished
    // and goes straight to the result.
    if (started == FALSE) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) {
            return error;
        }
        const DWORD wait = mSystem->waitForRequest(mHandle, &overlapped, timeoutMs);
        if (wait != WAIT_OBJECT_0) {
            // The request still owns its record and buffers: cancel it and wait until it has
            // ended before they go. A request that finished all the same counts as done.
            DWORD outcome = Status::Timeout;
            // A time-out reports Timeout. Any other wait failure reports the last error, or
            // OperationFailed when none was set.
            if (wait != WAIT_TIMEOUT) {
                const DWORD error = GetLastError();
                outcome = error != ERROR_SUCCESS ? error : Status::OperationFailed;
            }
            mSystem->cancelIoEx(mHandle, &overlapped);
            if (mSystem->waitForRequest(mHandle, &overlapped, kCancelWaitMs) != WAIT_OBJECT_0) {
                abandoned = true;
                return Status::DeviceNotResponding;
            }
            // Reading the result without waiting is enough here, because the wait above saw the
            // request end.
            if (mSystem->getOverlappedResult(mHandle, &overlapped, &transferred, FALSE) != FALSE) {
                return Status::Success;
            }
            return outcome;
        }
    }
    if (mSystem->getOverlappedResult(mHandle, &overlapped, &transferred, FALSE) == FALSE) {
        return GetLastError();
    }
    return Status::Success;
}

DWORD CUsbIo::IoctlSync(DWORD code, const void* input, DWORD inputLength, void* output, DWORD outputLength,
                        DWORD* returned, DWORD timeoutMs)
{
    // This is zeroed first, so every early return reports no bytes transferred.
    if (returned != nullptr) {
        *returned = 0;
    }
    const Locked lock(mLock);
    if (!IsOpen()) {
        return Status::DeviceNotOpen;
    }
    // mControl is null after a request was stranded, so a new one is made on demand.
    if (!mControl) {
        mControl = std::make_unique<Request>(false);
    }
    if (mControl->overlapped.hEvent == nullptr) {
        // Dropping the failed Request lets the next call try to create its event again.
        mControl.reset();
        return Status::NoSystemMemory;
    }
    Request& request = *mControl;
    const auto* in = static_cast<const std::uint8_t*>(input);
    auto* out = static_cast<std::uint8_t*>(output);
    // The driver works only on these owned copies, which stay valid if the request has to be
    // stranded.
    request.input.assign(in, in + (in != nullptr ? inputLength : 0));
    // The output buffer carries the data stage of host-to-device requests as well.
    request.data.assign(out, out + (out != nullptr ? outputLength : 0));
    const BOOL started = mSystem->deviceIoControl(mHandle, code, in != nullptr ? request.input.data() : nullptr,
                                                  inputLength, out != nullptr ? request.data.data() : nullptr,
                                                  outputLength, nullptr, &request.overlapped);
    DWORD transferred = 0;
    bool abandoned = false;
    const DWORD status = finishRequest(started, request, timeoutMs, transferred, abandoned);
    // An abandoned request leaves the caller's output untouched and gives the Request to strand.
    if (abandoned) {
        strand(std::move(mControl));
        return status;
    }
    // The whole buffer is copied back, not only the bytes transferred; it was preloaded from out,
    // so bytes the driver did not write keep their old value.
    std::copy(request.data.begin(), request.data.end(), out);
    if (returned != nullptr) {
        *returned = transferred;
    }
    return status;
}

DWORD CUsbIo::CancelIo()
{
    if (!IsOpen()) {
        return Status::DeviceNotOpen;
    }
    // A null OVERLAPPED cancels every pending request on the handle.
    if (mSystem->cancelIoEx(mHandle, nullptr) == FALSE) {
        const DWORD error = GetLastError();
        // Nothing pending is nothing to cancel.
        return error == ERROR_NOT_FOUND ? Status::Success : error;
    }
    return Status::Success;
}

DWORD CUsbIo::getDescriptor(void* descriptor, DWORD& length, std::uint8_t type, std::uint8_t index,
                            std::uint16_t languageId)
{
    // length goes in as the size of the buffer and comes back as the bytes returned.
    const UsbIoDescriptorRequest request{UsbIoDescriptorRequest::kRecipientDevice, type, index, languageId};
    return IoctlSync(UsbIoControl::GetDescriptor, &request, sizeof request, descriptor, length, &length);
}

DWORD CUsbIo::GetDeviceDescriptor(void* descriptor, DWORD& length)
{
    return getDescriptor(descriptor, length, UsbIoDescriptorRequest::kTypeDevice, 0, 0);
}

DWORD CUsbIo::GetStringDescriptor(void* descriptor, DWORD& length, std::uint8_t index, std::uint16_t languageId)
{
    return getDescriptor(descriptor, length, UsbIoDescriptorRequest::kTypeString, index, languageId);
}

DWORD CUsbIo::SetConfiguration(const UsbIoConfiguration& configuration)
{
    return IoctlSync(UsbIoControl::SetConfiguration, &configuration, sizeof configuration, nullptr, 0);
}

DWORD CUsbIo::UnconfigureDevice()
{
    return IoctlSync(UsbIoControl::UnconfigureDevice, nullptr, 0, nullptr, 0);
}

DWORD CUsbIo::ClassOrVendorInRequest(void* data, DWORD& length, const UsbIoClassOrVendorRequest& request)
{
    return IoctlSync(UsbIoControl::ClassOrVendorInRequest, &request, sizeof request, data, length, &length);
}

DWORD CUsbIo::ClassOrVendorOutRequest(const void* data, DWORD& length, const UsbIoClassOrVendorRequest& request)
{
    // The data stage travels in the output buffer, which the driver only reads for this code.
    return IoctlSync(UsbIoControl::ClassOrVendorOutRequest, &request, sizeof request, const_cast<void*>(data), length,
                     &length);
}

DWORD CUsbIo::GetDeviceParameters(UsbIoDeviceParameters& parameters)
{
    // The structure is zeroed first, so a failed or abandoned request leaves its fields at zero.
    parameters = UsbIoDeviceParameters{};
    return IoctlSync(UsbIoControl::GetDeviceParameters, nullptr, 0, &parameters, sizeof parameters);
}

DWORD CUsbIo::SetDeviceParameters(const UsbIoDeviceParameters& parameters)
{
    return IoctlSync(UsbIoControl::SetDeviceParameters, &parameters, sizeof parameters, nullptr, 0);
}

DWORD CUsbIo::ResetDevice()
{
    return IoctlSync(UsbIoControl::ResetDevice, nullptr, 0, nullptr, 0);
}

DWORD CUsbIo::GetDriverInfo(UsbIoDriverInfo& info)
{
    // Open reads the version only after this returns Success.
    info = UsbIoDriverInfo{};
    return IoctlSync(UsbIoControl::GetDriverInfo, nullptr, 0, &info, sizeof info);
}

void CUsbIo::ErrorText(wchar_t* buffer, DWORD length, DWORD status)
{
    Status::errorText(buffer, length, status);
}
