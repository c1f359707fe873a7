/*
 * Drives one USBIO pipe handle. Bind, reset and abort are synchronous control requests. Reads and
 * writes each start an overlapped transfer with an event of its own, and finishRequest waits for
 * it within the time-out and reports the byte count.
 */
#include "usb/CUsbIoPipe.h"

#include "usb/UsbIoStatus.h"

namespace Status = Kalder::DeviceDriver::Tabrix::USB::UsbIoStatus;

namespace {

// The OVERLAPPED of one bulk transfer with its own manual-reset event, for the transfer's length.
class TransferRecord {
public:
    // Manual-reset and initially unsignalled. If creation fails, hEvent stays null, which transfer
    // reports as NoSystemMemory.
    TransferRecord() { overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    TransferRecord(const TransferRecord&) = delete;
    TransferRecord& operator=(const TransferRecord&) = delete;
    // Closes the event once finishRequest has returned. Copying is deleted so that only one record
    // ever closes it.
    ~TransferRecord()
    {
        if (overlapped.hEvent != nullptr) {
            CloseHandle(overlapped.hEvent);
        }
    }

    OVERLAPPED overlapped{};
};

} // namespace

DWORD CUsbIoPipe::Bind(std::uint8_t endpointAddress)
{
    // The binding carries only the endpoint address.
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
DWORD CUsbIoPipe::transfer(DWORD& size, DWORD timeoutMs, Start start)
{
    // size is in and out: the requested length goes in and the transferred count comes out. It is
    // zeroed first so that every early return reports zero bytes.
    const DWORD requested = size;
    size = 0;
    if (!IsOpen()) {
        return Status::DeviceNotOpen;
    }
    TransferRecord record;
    if (record.overlapped.hEvent == nullptr) {
        return Status::NoSystemMemory;
    }
    // start gets the requested length and this record's OVERLAPPED, and its BOOL result tells
    // finishRequest whether the request began.
    const BOOL started = start(requested, &record.overlapped);
    return finishRequest(started, record.overlapped, timeoutMs, size);
}

DWORD CUsbIoPipe::ReadSync(void* data, DWORD& size, DWORD timeoutMs)
{
    // The lambda captures data by reference and is run only inside transfer, while data is still
    // valid.
    return transfer(size, timeoutMs, [&](DWORD length, OVERLAPPED* overlapped) {
        return mSystem->readFile(mHandle, data, length, overlapped);
    });
}

DWORD CUsbIoPipe::WriteSync(const void* data, DWORD& size, DWORD timeoutMs)
{
    return transfer(size, timeoutMs, [&](DWORD length, OVERLAPPED* overlapped) {
        return mSystem->writeFile(mHandle, data, length, overlapped);
    });
}
