// The USBIO driver's class library, pipe part: a handle of its own on the device, bound to one
// endpoint, with synchronous bulk transfers that end within their time-out. Owned by
// USBDevice_Thesycon (one for IN, one for OUT); a transfer is used by one thread at a time.
#pragma once

#include "usb/windows/CUsbIo.h"

class CUsbIoPipe : public CUsbIo {
public:
    using CUsbIo::CUsbIo;

    /// Binds the handle to the endpoint address (direction bit 0x80 for IN).
    DWORD Bind(std::uint8_t endpointAddress);
    /// Clears the bound pipe's error state.
    DWORD ResetPipe();
    /// Ends the bound pipe's pending transfers.
    DWORD AbortPipe();

    /// One bulk read of at most size bytes into data; size receives the bytes read. A read still
    /// running after timeoutMs is cancelled and waited for (at most kCancelWaitMs), and gives
    /// 0xE000100C with the bytes that came before the cancellation (0xE0000005 and none when it
    /// did not end). The driver reads into a buffer of the request's own.
    DWORD ReadSync(void* data, DWORD& size, DWORD timeoutMs);
    /// One bulk write of size bytes; size receives the bytes written. Time-out as for ReadSync.
    DWORD WriteSync(const void* data, DWORD& size, DWORD timeoutMs);

private:
    /// Starts a transfer (start fills the request's buffer and begins it) and finishes it; the
    /// bytes moved are copied to received when given.
    template <typename Start>
    DWORD transfer(DWORD& size, DWORD timeoutMs, void* received, Start start);
};
