/*
 * Bulk transfers on a bound pipe. Bind, ResetPipe and AbortPipe are plain control requests through
 * IoctlSync. ReadSync and WriteSync both go through transfer: it makes a request record with a
 * manual-reset event, lets a lambda fill the record's buffer and start the read or write, then
 * hands the record to finishRequest. A record the driver did not end is stranded rather than
 * freed; otherwise a read's bytes are copied from the record's buffer to the caller.
 */
#include "usb/windows/CUsbIoPipe.h"

#include "usb/UsbIoStatus.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace Status = Kalder::DeviceDriver::Tabrix::USB::UsbIoStatus;

DWORD CUsbIoPipe::Bind(std::uint8_t endpointAddress)
{
    const UsbIoPipeBinding binding{endpointAddress};
    return IoctlSync(UsbIoControl::BindPipe, &binding, sizeof binding, nullptr, 0);
}

DWORD CUsbIoPipe::ResetPipe()
{
    return IoctlSync(UsbIoControl::ResetPipe, nullptr, 0, nullptr, 0);
}

DWORD CUsbIoPipe::AbortPipe()
{
    return IoctlSync(UsbIoControl::AbortPipe, nullptr, 0, nullptr, 0);
}

template <typename Start>
DWORD CUsbIoPipe::transfer(DWORD& size, DWORD timeoutMs, void* received, Start start)
{
    const DWORD requested = size;
    // size is zeroed first, so every early return reports no bytes moved.
    size = 0;
    if (!IsOpen()) {
        return Status::DeviceNotOpen;
    }
    // The driver moves the bytes through the request's own buffer, which outlives a request the
    // driver does not end.
    auto request = std::make_unique<Request>(true);
    // An event that could not be made shows as a null hEvent, and the transfer fails before
    // anything is started.
    if (request->overlapped.hEvent == nullptr) {
        return Status::NoSystemMemory;
    }
    const BOOL started = start(requested, *request);
    bool abandoned = false;
    const DWORD status = finishRequest(started, *request, timeoutMs, size, abandoned);
    // The driver may still write into an abandoned record, so it goes to strand instead of being
    // destroyed at the end of scope, and no bytes are reported.
    if (abandoned) {
        size = 0;
        strand(std::move(request));
        return status;
    }
    // The driver's count is never passed on above what was asked, which keeps the copy below
    // inside both the record's buffer and the caller's.
    size = std::min(size, requested);
    if (received != nullptr && size > 0) {
        std::copy_n(request->data.begin(), size, static_cast<std::uint8_t*>(received));
    }
    return status;
}

DWORD CUsbIoPipe::ReadSync(void* data, DWORD& size, DWORD timeoutMs)
{
    return transfer(size, timeoutMs, data, [&](DWORD length, Request& request) {
        request.data.assign(length, 0);
        // A null caller buffer is passed on as null rather than as the record's buffer.
        return mSystem->readFile(mHandle, data != nullptr ? request.data.data() : nullptr, length, &request.overlapped);
    });
}

DWORD CUsbIoPipe::WriteSync(const void* data, DWORD& size, DWORD timeoutMs)
{
    const auto* source = static_cast<const std::uint8_t*>(data);
    return transfer(size, timeoutMs, nullptr, [&](DWORD length, Request& request) {
        // A null source leaves the record's buffer empty and is passed on as null, with the length
        // unchanged.
        request.data.assign(source, source + (source != nullptr ? length : 0));
        return mSystem->writeFile(mHandle, source != nullptr ? request.data.data() : nullptr, length,
                                  &request.overlapped);
    });
}
