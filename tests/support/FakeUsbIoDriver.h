// A fake USBIO kernel driver behind the class library's Win32 seam (UsbIoSystem): it keeps a log
// of every call with its parameter record byte for byte, answers the driver's control codes from
// its fields, fails chosen requests with chosen statuses, and plays bulk transfers through
// handlers that may leave a request pending, time out, fail the wait or end it at cancellation.
// It also checks the class library's manners: every pending request must have ended (cancelled
// and waited for) before the call that started it returns. Windows builds only.
#pragma once

#include "usb/UsbIoStatus.h"
#include "usb/windows/UsbIoControl.h"
#include "usb/windows/UsbIoSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace TabrixTest {

class FakeUsbIoDriver : public UsbIoSystem {
public:
    using Bytes = std::vector<std::uint8_t>;

    enum class CallKind { Open, Close, Ioctl, Read, Write, Wait, Cancel, Result };

    struct Call {
        CallKind kind = CallKind::Open;
        HANDLE handle = nullptr;
        DWORD code = 0;      ///< control code of an Ioctl
        Bytes input;         ///< the input record of an Ioctl, the data of a Write
        DWORD length = 0;    ///< output length of an Ioctl, requested length of a Read or Write
        DWORD timeoutMs = 0; ///< of a Wait
        bool all = false;    ///< a Cancel of every request on the handle (null OVERLAPPED)
        bool waited = false; ///< a Result fetched with waiting
        std::wstring path;   ///< of an Open
    };

    /// How a request ends. Immediate: at once. The others leave it pending after the starting call:
    /// Completes: the wait sees it end; TimesOut: the wait times out; WaitFails: the wait fails
    /// (WAIT_FAILED, last error ERROR_INVALID_HANDLE). A timed-out or failed-wait request ends when
    /// cancelled, with cancelledBytes moved, as cancelled (ERROR_OPERATION_ABORTED) unless
    /// endsBeforeCancel (it had just finished with status and bytes). NeverEnds: a broken driver's
    /// request, which times out and stays pending after its cancellation until endLate().
    enum class Timing { Immediate, Completes, TimesOut, WaitFails, NeverEnds };

    struct Outcome {
        DWORD status = 0;
        DWORD bytes = 0;
        Timing timing = Timing::Immediate;
        DWORD cancelledBytes = 0;
        bool endsBeforeCancel = false;
    };

    /// A bulk read on a handle bound to endpoint: fill data (at most length bytes), say how it ends.
    using ReadHandler = std::function<Outcome(std::uint8_t endpoint, std::uint8_t* data, DWORD length)>;
    /// A bulk write: the bytes handed to the driver.
    using WriteHandler = std::function<Outcome(std::uint8_t endpoint, const Bytes& data)>;
    /// A class-or-vendor request: the record, the data stage (filled for device-to-host).
    using VendorHandler = std::function<Outcome(const UsbIoClassOrVendorRequest& request, bool deviceToHost,
                                                std::uint8_t* data, DWORD length)>;

    // The device behind the driver.
    std::wstring devicePath = L"\\\\?\\usb#vid_7ab1&pid_f1a5#5&1a2b3c4d&0&1#{00000000-0000-0000-0000-000000000000}";
    bool present = true;
    Bytes deviceDescriptor{18, 1, 0x00, 0x02, 0, 0, 0, 64, 0xb1, 0x7a, 0xa5, 0xf1, 0x00, 0x06, 1, 2, 3, 1};
    std::map<std::uint8_t, Bytes> stringDescriptors{{3, stringDescriptor(u"12345")}};
    UsbIoDeviceParameters parameters{0x10, 500};
    UsbIoDriverInfo driverInfo{0x0231, 0x0100, 42, 0};
    ReadHandler onRead;
    WriteHandler onWrite;
    VendorHandler onVendor;

    /// The next control request with this code ends with the status (the first of several first).
    void failNext(DWORD code, DWORD status)
    {
        const std::lock_guard lock(mMutex);
        mFailures[code].push_back(status);
    }
    /// Opening the path fails with this Windows error.
    void failOpens(DWORD error)
    {
        const std::lock_guard lock(mMutex);
        mOpenError = error;
    }

    std::vector<Call> calls() const
    {
        const std::lock_guard lock(mMutex);
        return mCalls;
    }
    /// The control codes sent, in order.
    std::vector<DWORD> controlCodes() const
    {
        std::vector<DWORD> codes;
        for (const Call& call : calls()) {
            if (call.kind == CallKind::Ioctl) {
                codes.push_back(call.code);
            }
        }
        return codes;
    }
    /// The input records of the requests with this code, in order.
    std::vector<Bytes> inputsOf(DWORD code) const
    {
        std::vector<Bytes> inputs;
        for (const Call& call : calls()) {
            if (call.kind == CallKind::Ioctl && call.code == code) {
                inputs.push_back(call.input);
            }
        }
        return inputs;
    }
    std::size_t countOf(CallKind kind) const
    {
        std::size_t count = 0;
        for (const Call& call : calls()) {
            count += call.kind == kind ? 1 : 0;
        }
        return count;
    }
    std::size_t openHandles() const
    {
        const std::lock_guard lock(mMutex);
        return mHandles.size();
    }
    /// Ends the requests left pending by NeverEnds as a driver would at last: it writes fill into
    /// every byte of their data buffers and its result into their OVERLAPPEDs. The class library
    /// must have kept those alive. Returns how many it ended.
    std::size_t endLate(std::uint8_t fill)
    {
        const std::lock_guard lock(mMutex);
        std::size_t ended = 0;
        for (auto it = mPending.begin(); it != mPending.end();) {
            OVERLAPPED* overlapped = it->first;
            const PendingRequest request = it->second;
            ++it;
            if (request.timing == Timing::NeverEnds) {
                if (request.data != nullptr) {
                    std::fill(request.data, request.data + request.length, fill);
                }
                end(overlapped, 0, request.length);
                ++ended;
            }
        }
        return ended;
    }
    std::size_t pendingRequests() const
    {
        const std::lock_guard lock(mMutex);
        return mPending.size();
    }
    /// The endpoint a handle is bound to, 0 when unbound or unknown.
    std::uint8_t endpointOf(HANDLE handle) const
    {
        const std::lock_guard lock(mMutex);
        const auto found = mHandles.find(handle);
        return found == mHandles.end() ? 0 : found->second;
    }
    void clearCalls()
    {
        const std::lock_guard lock(mMutex);
        mCalls.clear();
    }

    static Bytes stringDescriptor(const std::u16string& text)
    {
        Bytes bytes{static_cast<std::uint8_t>(2 + 2 * text.size()), 3};
        for (const char16_t c : text) {
            bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        return bytes;
    }
    template <typename Record>
    static Bytes bytesOf(const Record& record)
    {
        Bytes bytes(sizeof record);
        std::memcpy(bytes.data(), &record, sizeof record);
        return bytes;
    }

    // The seam.
    HANDLE openDevice(const wchar_t* path) override
    {
        const std::lock_guard lock(mMutex);
        record(CallKind::Open, nullptr).path = path;
        if (mOpenError != 0 || !present || path != devicePath) {
            SetLastError(mOpenError != 0 ? mOpenError : ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        // Distinct values that are never real handles.
        HANDLE handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x7000 + 0x10 * ++mHandleCount));
        mHandles[handle] = 0;
        return handle;
    }

    BOOL closeHandle(HANDLE handle) override
    {
        const std::lock_guard lock(mMutex);
        record(CallKind::Close, handle);
        if (mHandles.erase(handle) == 0) {
            ADD_FAILURE() << "closing a handle that is not open";
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        return TRUE;
    }

    BOOL deviceIoControl(HANDLE handle, DWORD code, void* input, DWORD inputLength, void* output, DWORD outputLength,
                         DWORD* returned, OVERLAPPED* overlapped) override
    {
        const auto* in = static_cast<const std::uint8_t*>(input);
        Outcome outcome;
        {
            const std::lock_guard lock(mMutex);
            Call& call = record(CallKind::Ioctl, handle);
            call.code = code;
            call.input = Bytes(in, in + (in ? inputLength : 0));
            call.length = outputLength;
            if (!checkRequest(handle, overlapped)) {
                SetLastError(ERROR_INVALID_HANDLE);
                return FALSE;
            }
            auto& failures = mFailures[code];
            if (!failures.empty()) {
                outcome.status = failures.front();
                failures.pop_front();
                return finish(overlapped, outcome, returned);
            }
        }
        if (code == UsbIoControl::ClassOrVendorInRequest || code == UsbIoControl::ClassOrVendorOutRequest) {
            UsbIoClassOrVendorRequest request{};
            EXPECT_EQ(inputLength, sizeof request);
            std::memcpy(&request, input, std::min<std::size_t>(inputLength, sizeof request));
            outcome.bytes = outputLength;
            if (onVendor) {
                outcome = onVendor(request, code == UsbIoControl::ClassOrVendorInRequest,
                                   static_cast<std::uint8_t*>(output), outputLength);
            }
        } else {
            const std::lock_guard lock(mMutex);
            outcome = control(handle, code, in, inputLength, static_cast<std::uint8_t*>(output), outputLength);
        }
        const std::lock_guard lock(mMutex);
        return finish(overlapped, outcome, returned, output, outputLength);
    }

    BOOL readFile(HANDLE handle, void* data, DWORD length, OVERLAPPED* overlapped) override
    {
        std::uint8_t endpoint = 0;
        {
            const std::lock_guard lock(mMutex);
            record(CallKind::Read, handle).length = length;
            if (!checkRequest(handle, overlapped)) {
                SetLastError(ERROR_INVALID_HANDLE);
                return FALSE;
            }
            endpoint = mHandles[handle];
        }
        Outcome outcome{0, 0};
        if (onRead) {
            outcome = onRead(endpoint, static_cast<std::uint8_t*>(data), length);
        }
        const std::lock_guard lock(mMutex);
        return finish(overlapped, outcome, nullptr, data, length);
    }

    BOOL writeFile(HANDLE handle, const void* data, DWORD length, OVERLAPPED* overlapped) override
    {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        const Bytes copy(bytes, bytes + (bytes ? length : 0));
        std::uint8_t endpoint = 0;
        {
            const std::lock_guard lock(mMutex);
            Call& call = record(CallKind::Write, handle);
            call.input = copy;
            call.length = length;
            if (!checkRequest(handle, overlapped)) {
                SetLastError(ERROR_INVALID_HANDLE);
                return FALSE;
            }
            endpoint = mHandles[handle];
        }
        Outcome outcome{0, length};
        if (onWrite) {
            outcome = onWrite(endpoint, copy);
        }
        const std::lock_guard lock(mMutex);
        return finish(overlapped, outcome, nullptr);
    }

    DWORD waitForRequest(HANDLE handle, OVERLAPPED* overlapped, DWORD timeoutMs) override
    {
        const std::lock_guard lock(mMutex);
        record(CallKind::Wait, handle).timeoutMs = timeoutMs;
        const auto found = mPending.find(overlapped);
        if (found == mPending.end() && mEnded.count(overlapped) != 0) {
            return WAIT_OBJECT_0; // its event was set when it ended
        }
        if (found == mPending.end()) {
            ADD_FAILURE() << "waiting for a request that is not pending";
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        switch (found->second.timing) {
        case Timing::TimesOut:
        case Timing::NeverEnds:
            return WAIT_TIMEOUT;
        case Timing::WaitFails:
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        default:
            end(overlapped, found->second.status, found->second.bytes);
            return WAIT_OBJECT_0;
        }
    }

    BOOL getOverlappedResult(HANDLE handle, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) override
    {
        const std::lock_guard lock(mMutex);
        record(CallKind::Result, handle).waited = wait != FALSE;
        if (mPending.count(overlapped) != 0) {
            // Nothing ends a request that was neither waited for nor cancelled: waiting would hang.
            if (wait != FALSE) {
                ADD_FAILURE() << "waiting for the end of a request that was not cancelled";
                end(overlapped, ERROR_OPERATION_ABORTED, 0);
            } else {
                SetLastError(ERROR_IO_INCOMPLETE);
                return FALSE;
            }
        }
        *transferred = static_cast<DWORD>(overlapped->InternalHigh);
        if (overlapped->Internal != 0) {
            SetLastError(static_cast<DWORD>(overlapped->Internal));
            return FALSE;
        }
        return TRUE;
    }

    BOOL cancelIoEx(HANDLE handle, OVERLAPPED* overlapped) override
    {
        const std::lock_guard lock(mMutex);
        record(CallKind::Cancel, handle).all = overlapped == nullptr;
        bool cancelled = false;
        for (auto it = mPending.begin(); it != mPending.end();) {
            if (it->second.handle == handle && (overlapped == nullptr || it->first == overlapped)) {
                const Outcome outcome = it->second.outcome;
                OVERLAPPED* request = it->first;
                ++it;
                if (outcome.timing == Timing::NeverEnds) {
                    cancelled = true; // accepted, and ignored
                } else if (outcome.endsBeforeCancel) {
                    end(request, outcome.status, outcome.bytes);
                } else {
                    end(request, ERROR_OPERATION_ABORTED, outcome.cancelledBytes);
                    cancelled = true;
                }
            } else {
                ++it;
            }
        }
        if (!cancelled) {
            SetLastError(ERROR_NOT_FOUND);
            return FALSE;
        }
        return TRUE;
    }

private:
    struct PendingRequest {
        HANDLE handle;
        Outcome outcome;
        Timing timing;
        DWORD status;
        DWORD bytes;
        std::uint8_t* data = nullptr; // the buffer the driver writes to (or reads from)
        DWORD length = 0;
    };

    Call& record(CallKind kind, HANDLE handle)
    {
        mCalls.emplace_back();
        mCalls.back().kind = kind;
        mCalls.back().handle = handle;
        return mCalls.back();
    }

    bool checkRequest(HANDLE handle, OVERLAPPED* overlapped)
    {
        if (mHandles.count(handle) == 0) {
            ADD_FAILURE() << "request on a handle that is not open";
            return false;
        }
        if (overlapped == nullptr || overlapped->hEvent == nullptr) {
            ADD_FAILURE() << "request without an OVERLAPPED and its event";
            return false;
        }
        if (mPending.count(overlapped) != 0) {
            ADD_FAILURE() << "OVERLAPPED reused while its request is pending";
            return false;
        }
        mEnded.erase(overlapped);
        return true;
    }

    // The control codes of the driver, on the fields above.
    Outcome control(HANDLE handle, DWORD code, const std::uint8_t* input, DWORD inputLength, std::uint8_t* output,
                    DWORD outputLength)
    {
        const auto reply = [&](const void* data, std::size_t size) {
            const auto count = static_cast<DWORD>(std::min<std::size_t>(size, outputLength));
            if (count > 0) {
                std::memcpy(output, data, count);
            }
            return Outcome{0, count};
        };
        switch (code) {
        case UsbIoControl::GetDriverInfo:
            return reply(&driverInfo, sizeof driverInfo);
        case UsbIoControl::GetDeviceParameters:
            return reply(&parameters, sizeof parameters);
        case UsbIoControl::SetDeviceParameters:
            if (inputLength != sizeof parameters) {
                return Outcome{Kalder::DeviceDriver::Tabrix::USB::UsbIoStatus::InvalidParameter};
            }
            std::memcpy(&parameters, input, sizeof parameters);
            return {};
        case UsbIoControl::GetDescriptor: {
            UsbIoDescriptorRequest request{};
            if (inputLength != sizeof request) {
                return Outcome{Kalder::DeviceDriver::Tabrix::USB::UsbIoStatus::InvalidParameter};
            }
            std::memcpy(&request, input, sizeof request);
            if (request.descriptorType == UsbIoDescriptorRequest::kTypeDevice) {
                return reply(deviceDescriptor.data(), deviceDescriptor.size());
            }
            const auto found = stringDescriptors.find(request.descriptorIndex);
            if (found == stringDescriptors.end()) {
                return Outcome{Kalder::DeviceDriver::Tabrix::USB::UsbIoStatus::EndpointHalted};
            }
            return reply(found->second.data(), found->second.size());
        }
        case UsbIoControl::BindPipe:
            if (inputLength != 1) {
                return Outcome{Kalder::DeviceDriver::Tabrix::USB::UsbIoStatus::InvalidParameter};
            }
            mHandles[handle] = input[0];
            return {};
        default:
            return {};
        }
    }

    // Ends or leaves pending a started request; the return and last error of the starting call.
    BOOL finish(OVERLAPPED* overlapped, const Outcome& outcome, DWORD* returned, void* data = nullptr, DWORD length = 0)
    {
        if (outcome.timing == Timing::Immediate) {
            end(overlapped, outcome.status, outcome.bytes);
            if (returned != nullptr) {
                *returned = outcome.bytes;
            }
            if (outcome.status != 0) {
                SetLastError(outcome.status);
                return FALSE;
            }
            return TRUE;
        }
        overlapped->Internal = STATUS_PENDING;
        mPending[overlapped] = PendingRequest{
            nullptr, outcome, outcome.timing, outcome.status, outcome.bytes, static_cast<std::uint8_t*>(data), length};
        // The handle is the one of the last logged call.
        mPending[overlapped].handle = mCalls.back().handle;
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }

    void end(OVERLAPPED* overlapped, DWORD status, DWORD bytes)
    {
        mPending.erase(overlapped);
        mEnded.insert(overlapped);
        overlapped->Internal = status;
        overlapped->InternalHigh = bytes;
    }

    mutable std::mutex mMutex;
    std::vector<Call> mCalls;
    std::map<HANDLE, std::uint8_t> mHandles;
    std::map<OVERLAPPED*, PendingRequest> mPending;
    std::set<OVERLAPPED*> mEnded; // ended and not yet used again: waiting for them returns at once
    std::map<DWORD, std::deque<DWORD>> mFailures;
    DWORD mOpenError = 0;
    unsigned mHandleCount = 0;
};

} // namespace TabrixTest
