// The driver class library against the fake driver (opening, statuses, the waits of control
// requests and bulk transfers, cancellation of the one request), and its waits on real Win32
// overlapped I/O over a named pipe.
#include "support/FakeUsbIoDriver.h"

#include "usb/UsbIoStatus.h"
#include "usb/windows/CUsbIoPipe.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace Status = Kalder::DeviceDriver::Tabrix::USB::UsbIoStatus;
using TabrixTest::FakeUsbIoDriver;
using CallKind = FakeUsbIoDriver::CallKind;
using Outcome = FakeUsbIoDriver::Outcome;
using Timing = FakeUsbIoDriver::Timing;

// Each test gets its own fake driver; after the test no request started on it may still be
// pending, cancelled ones included.
class UsbIoLibrary : public testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(mDriver->pendingRequests(), 0u) << "a request outlived its call"; }

    // Binds the pipe to the endpoint only after a successful Open, returning the first status that
    // is not success.
    DWORD openPipe(CUsbIoPipe& pipe, std::uint8_t endpoint)
    {
        const DWORD status = pipe.Open(mDriver->devicePath, false);
        return status != Status::Success ? status : pipe.Bind(endpoint);
    }

    std::shared_ptr<FakeUsbIoDriver> mDriver = std::make_shared<FakeUsbIoDriver>();
};

TEST_F(UsbIoLibrary, OpenReadsTheDriverInformationAndCloseEndsTheHandle)
{
    CUsbIo device(mDriver);
    ASSERT_EQ(device.Open(mDriver->devicePath, false), Status::Success);
    EXPECT_TRUE(device.IsOpen());
    // Opening issues exactly one control request, the one for the driver information, on the path
    // that was given.
    EXPECT_EQ(mDriver->controlCodes(), std::vector<DWORD>{UsbIoControl::GetDriverInfo});
    EXPECT_EQ(mDriver->calls()[0].path, mDriver->devicePath);
    // A second Open on an open object is refused, and the handle already held stays open.
    EXPECT_EQ(device.Open(mDriver->devicePath, false), Status::HandleAlreadyOpen);
    device.Close();
    // Closing twice reaches the driver only once, as the Close count below shows.
    device.Close();
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(mDriver->openHandles(), 0u);
    EXPECT_EQ(mDriver->countOf(CallKind::Close), 1u);
}

TEST_F(UsbIoLibrary, OpenFailuresGiveTheirStatusAndLeaveNothingOpen)
{
    CUsbIo device(mDriver);
    mDriver->present = false;
    // Each failure returns its own status: an absent device, a Windows error from opening
    // (returned as it is), and a failing driver information request.
    EXPECT_EQ(device.Open(mDriver->devicePath, false), Status::DeviceNotFound);
    mDriver->failOpens(ERROR_ACCESS_DENIED);
    EXPECT_EQ(device.Open(mDriver->devicePath, false), DWORD{ERROR_ACCESS_DENIED});
    mDriver->failOpens(0);
    mDriver->present = true;
    mDriver->failNext(UsbIoControl::GetDriverInfo, Status::DeviceRemoved);
    // Here the handle was opened but the information request failed, so the handle must be
    // released again; openHandles staying 0 checks that.
    EXPECT_EQ(device.Open(mDriver->devicePath, false), Status::DeviceRemoved);
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(mDriver->openHandles(), 0u);
}

TEST_F(UsbIoLibrary, VersionCheckAcceptsApiTwoFromMinor0x31)
{
    // Only versions with major byte 2 and minor byte 0x31 or more pass the check: 0x0230 is one
    // minor too low, 0x0131 and 0x0331 have the wrong major, and 0 fails too.
    const struct {
        std::uint16_t version;
        bool accepted;
    } cases[] = {{0x0231, true}, {0x02FF, true}, {0x0230, false}, {0x0131, false}, {0x0331, false}, {0, false}};
    for (const auto& c : cases) {
        mDriver->driverInfo.apiVersion = c.version;
        // A new object per case, so an earlier accepted Open cannot turn the next one into
        // HandleAlreadyOpen; the unchecked object opens whatever the version.
        CUsbIo checked(mDriver);
        EXPECT_EQ(checked.Open(mDriver->devicePath, true), c.accepted ? Status::Success : Status::ApiVersionMismatch)
            << std::hex << c.version;
        EXPECT_EQ(checked.IsOpen(), c.accepted);
        CUsbIo unchecked(mDriver);
        EXPECT_EQ(unchecked.Open(mDriver->devicePath, false), Status::Success);
    }
}

TEST_F(UsbIoLibrary, RequestsOnAClosedObjectNeverReachWindows)
{
    CUsbIoPipe pipe(mDriver);
    std::array<std::uint8_t, 8> buffer{};
    DWORD size = buffer.size();
    // Every call on an object that was never opened returns DeviceNotOpen without any driver call,
    // as the empty call log shows.
    EXPECT_EQ(pipe.IoctlSync(UsbIoControl::ResetDevice, nullptr, 0, nullptr, 0), Status::DeviceNotOpen);
    EXPECT_EQ(pipe.ReadSync(buffer.data(), size, 1000), Status::DeviceNotOpen);
    // A refused read reports zero bytes, so size is reset before the write.
    EXPECT_EQ(size, 0u);
    size = buffer.size();
    EXPECT_EQ(pipe.WriteSync(buffer.data(), size, 1000), Status::DeviceNotOpen);
    EXPECT_EQ(pipe.CancelIo(), Status::DeviceNotOpen);
    EXPECT_TRUE(mDriver->calls().empty());
    std::array<wchar_t, 64> text{};
    CUsbIo::ErrorText(text.data(), text.size(), Status::DeviceNotOpen);
    EXPECT_EQ(std::wstring(text.data()), L"Error code 0xE0001102: Device not open.");
}

// How a request ends and what the caller must see. Cancellation, when there is one, is of that
// one request (its OVERLAPPED), followed by a wait for its end.
struct WaitCase {
    const char* name;
    // outcome is what the fake driver does with the request; status, bytes and cancelled are what
    // the caller and the call log must show.
    Outcome outcome;
    DWORD status;
    DWORD bytes;
    bool cancelled;
};

// Two worked cases: in "timing out with bytes" the wait times out after 3 of 6 bytes, so the
// caller gets Timeout with 3; in "ending as the wait times out" the request is cancelled but had
// already ended, so Success with 6 wins over the time-out.
const WaitCase kWaitCases[] = {
    {"at once", {0, 6}, Status::Success, 6, false},
    {"failing at once", {Status::DeviceRemoved, 0}, Status::DeviceRemoved, 0, false},
    {"after a wait", {0, 6, Timing::Completes}, Status::Success, 6, false},
    {"short after a wait", {0, 2, Timing::Completes}, Status::Success, 2, false},
    {"failing after a wait", {Status::EndpointHalted, 0, Timing::Completes}, Status::EndpointHalted, 0, false},
    {"timing out", {0, 6, Timing::TimesOut}, Status::Timeout, 0, true},
    {"timing out with bytes", {0, 6, Timing::TimesOut, 3}, Status::Timeout, 3, true},
    {"ending as the wait times out", {0, 6, Timing::TimesOut, 0, true}, Status::Success, 6, true},
    {"with a failed wait", {0, 6, Timing::WaitFails, 1}, DWORD{ERROR_INVALID_HANDLE}, 1, true},
};

// For each cancel in the call log, checks that it named one request rather than the whole handle
// and that a wait bounded by kCancelWaitMs and a result call follow it; exactly one cancel is
// expected for a cancelled case, none otherwise.
void expectCancelledAlone(const FakeUsbIoDriver& driver, bool cancelled, const char* name)
{
    const auto calls = driver.calls();
    std::size_t cancels = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].kind != CallKind::Cancel) {
            continue;
        }
        ++cancels;
        EXPECT_FALSE(calls[i].all) << name << ": cancelled every request of the handle";
        // Makes sure the two following entries exist before they are read; a failure ends only
        // this helper.
        ASSERT_LT(i + 2, calls.size()) << name;
        EXPECT_EQ(calls[i + 1].kind, CallKind::Wait) << name << ": did not wait for the cancelled request";
        EXPECT_EQ(calls[i + 1].timeoutMs, CUsbIo::kCancelWaitMs) << name;
        EXPECT_EQ(calls[i + 2].kind, CallKind::Result) << name;
    }
    EXPECT_EQ(cancels, cancelled ? 1u : 0u) << name;
}

TEST_F(UsbIoLibrary, BulkReadsEndWithinTheirTimeOut)
{
    CUsbIoPipe pipe(mDriver);
    ASSERT_EQ(openPipe(pipe, 0x81), Status::Success);
    for (const WaitCase& c : kWaitCases) {
        // The pipe stays open across cases; clearing the log lets each case's calls be checked
        // alone.
        mDriver->clearCalls();
        mDriver->onRead = [&](std::uint8_t endpoint, std::uint8_t* data, DWORD length) {
            EXPECT_EQ(endpoint, 0x81);
            std::fill(data, data + length, std::uint8_t{0xA5});
            return c.outcome;
        };
        std::array<std::uint8_t, 6> buffer{};
        DWORD size = buffer.size();
        // The caller's time-out of 250 ms must be the bound of the first wait, as checked below.
        EXPECT_EQ(pipe.ReadSync(buffer.data(), size, 250), c.status) << c.name;
        EXPECT_EQ(size, c.bytes) << c.name;
        // Even a timed-out read leaves nothing pending once ReadSync returns.
        EXPECT_EQ(mDriver->pendingRequests(), 0u) << c.name;
        for (const auto& call : mDriver->calls()) {
            if (call.kind == CallKind::Wait) {
                EXPECT_EQ(call.timeoutMs, 250u) << c.name;
                break; // the first; a cancelled read's end is waited for apart
            }
        }
        expectCancelledAlone(*mDriver, c.cancelled, c.name);
    }
}

TEST_F(UsbIoLibrary, BulkWritesHandTheirBytesAndEndWithinTheirTimeOut)
{
    CUsbIoPipe pipe(mDriver);
    ASSERT_EQ(openPipe(pipe, 0x02), Status::Success);
    const std::vector<std::uint8_t> data{1, 2, 3, 4, 5, 6};
    for (const WaitCase& c : kWaitCases) {
        mDriver->clearCalls();
        mDriver->onWrite = [&](std::uint8_t endpoint, const std::vector<std::uint8_t>& bytes) {
            EXPECT_EQ(endpoint, 0x02);
            // The driver must receive exactly the caller's six bytes, in every case.
            EXPECT_EQ(bytes, data);
            return c.outcome;
        };
        DWORD size = data.size();
        EXPECT_EQ(pipe.WriteSync(data.data(), size, 1000), c.status) << c.name;
        EXPECT_EQ(size, c.bytes) << c.name;
        expectCancelledAlone(*mDriver, c.cancelled, c.name);
    }
}

// Control requests take no time-out from the caller; their first wait is bounded by
// kControlTimeoutMs.
TEST_F(UsbIoLibrary, ControlRequestsWaitAtMostTheControlTimeOut)
{
    CUsbIo device(mDriver);
    ASSERT_EQ(device.Open(mDriver->devicePath, false), Status::Success);
    for (const WaitCase& c : kWaitCases) {
        mDriver->clearCalls();
        mDriver->onVendor = [&](const UsbIoClassOrVendorRequest&, bool, std::uint8_t* data, DWORD length) {
            std::fill(data, data + length, std::uint8_t{0x5A});
            return c.outcome;
        };
        std::array<std::uint8_t, 6> buffer{};
        DWORD size = buffer.size();
        // A default request record is enough, as the hook does not look at it.
        EXPECT_EQ(device.ClassOrVendorInRequest(buffer.data(), size, UsbIoClassOrVendorRequest{}), c.status) << c.name;
        EXPECT_EQ(size, c.bytes) << c.name;
        for (const auto& call : mDriver->calls()) {
            if (call.kind == CallKind::Wait) {
                EXPECT_EQ(call.timeoutMs, CUsbIo::kControlTimeoutMs) << c.name;
                break; // the first; a cancelled request's end is waited for apart
            }
        }
        expectCancelledAlone(*mDriver, c.cancelled, c.name);
    }
}

// A driver that never ends a cancelled request: the call returns within its bounds, the device
// counts as not answering, and what the driver may still write to stays alive and apart from the
// caller's buffers, which the late end leaves untouched.
TEST_F(UsbIoLibrary, ARequestTheDriverNeverEndsIsLeftAfterItsBound)
{
    CUsbIoPipe pipe(mDriver);
    ASSERT_EQ(openPipe(pipe, 0x81), Status::Success);
    mDriver->onVendor = [](const UsbIoClassOrVendorRequest&, bool, std::uint8_t*, DWORD) {
        return Outcome{0, 6, Timing::NeverEnds};
    };
    mDriver->onRead = [](std::uint8_t, std::uint8_t*, DWORD) { return Outcome{0, 6, Timing::NeverEnds}; };

    std::array<std::uint8_t, 6> control{1, 2, 3, 4, 5, 6};
    DWORD size = control.size();
    // The control request is cancelled but never ends, so the call gives up after its bounded wait
    // and reports DeviceNotResponding.
    EXPECT_EQ(pipe.ClassOrVendorInRequest(control.data(), size, UsbIoClassOrVendorRequest{}),
              Status::DeviceNotResponding);
    std::array<std::uint8_t, 6> bulk{1, 2, 3, 4, 5, 6};
    size = bulk.size();
    EXPECT_EQ(pipe.ReadSync(bulk.data(), size, 100), Status::DeviceNotResponding);
    // No bytes are reported for the read that never ended.
    EXPECT_EQ(size, 0u);
    // Each cancelled, then waited for once more, within the bound.
    const auto calls = mDriver->calls();
    std::size_t cancels = 0;
    // The bound i + 1 < size keeps the following entry in range.
    for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
        if (calls[i].kind == CallKind::Cancel) {
            ++cancels;
            EXPECT_EQ(calls[i + 1].kind, CallKind::Wait);
            EXPECT_EQ(calls[i + 1].timeoutMs, CUsbIo::kCancelWaitMs);
        }
    }
    // One cancel for the control request and one for the read.
    EXPECT_EQ(cancels, 2u);

    // The object goes on: its next control request has a record of its own, and Close returns.
    mDriver->onVendor = nullptr;
    size = 0;
    EXPECT_EQ(pipe.ClassOrVendorOutRequest(nullptr, size, UsbIoClassOrVendorRequest{}), Status::Success);
    pipe.Close();
    EXPECT_FALSE(pipe.IsOpen());

    // Both abandoned requests are ended late, as the count of 2 shows, and the caller's arrays
    // must keep the contents they had.
    EXPECT_EQ(mDriver->endLate(0xEE), 2u);
    EXPECT_EQ(control, (std::array<std::uint8_t, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(bulk, (std::array<std::uint8_t, 6>{1, 2, 3, 4, 5, 6}));
}

TEST_F(UsbIoLibrary, ControlRequestsOfTwoThreadsTakeTurns)
{
    // Control requests share one OVERLAPPED: the fake fails the test when it is reused while a
    // request on it is still pending.
    CUsbIo device(mDriver);
    ASSERT_EQ(device.Open(mDriver->devicePath, false), Status::Success);
    // Yielding inside the hook makes the two threads more likely to overlap while a request is
    // pending.
    mDriver->onVendor = [](const UsbIoClassOrVendorRequest&, bool, std::uint8_t*, DWORD) {
        std::this_thread::yield();
        return Outcome{0, 0, Timing::Completes};
    };
    const auto requests = [&] {
        for (int i = 0; i < 200; ++i) {
            DWORD size = 0;
            EXPECT_EQ(device.ClassOrVendorOutRequest(nullptr, size, UsbIoClassOrVendorRequest{}), Status::Success);
        }
    };
    std::thread other(requests);
    requests();
    other.join();
    // One request from Open for the driver information plus 200 from each of the two threads.
    EXPECT_EQ(mDriver->countOf(CallKind::Ioctl), 1u + 400u);
}

TEST_F(UsbIoLibrary, CancelIoEndsEveryRequestOfTheHandle)
{
    CUsbIo device(mDriver);
    ASSERT_EQ(device.Open(mDriver->devicePath, false), Status::Success);
    EXPECT_EQ(device.CancelIo(), Status::Success);
    const auto calls = mDriver->calls();
    // Unlike the cancels after a time-out, CancelIo names no single request and so ends all of the
    // handle's.
    ASSERT_EQ(calls.back().kind, CallKind::Cancel);
    EXPECT_TRUE(calls.back().all);
}

// The real Win32 calls, with an overlapped named pipe standing in for the driver's handle: the
// driver information request is answered here, everything else is Windows' (here: Wine's).
class PipeBackedSystem final : public UsbIoSystem {
public:
    // The same name serves as the server end and, through the real openDevice, as the client end
    // that becomes the device handle.
    static constexpr const wchar_t* kPipeName = L"\\\\.\\pipe\\tabrix-usbio-test";

    // A second pipe whose pending connect stands for a request that never ends.
    static constexpr const wchar_t* kListenerName = L"\\\\.\\pipe\\tabrix-usbio-listener";

    // The client handle goes through closeHandle; only the server end and the listener are closed
    // here.
    ~PipeBackedSystem() override
    {
        if (server != INVALID_HANDLE_VALUE) {
            CloseHandle(server);
        }
        closeListener();
    }

    // Resetting to INVALID_HANDLE_VALUE keeps the destructor and the next reset from closing the
    // same handle twice.
    void closeListener()
    {
        if (listener != INVALID_HANDLE_VALUE) {
            CloseHandle(listener);
            listener = INVALID_HANDLE_VALUE;
        }
    }
    // The handle a request was made on: the listener for the one it holds.
    HANDLE handleFor(HANDLE handle, OVERLAPPED* overlapped) const
    {
        // The reset request runs on the listener, not on the device handle, so result and cancel
        // calls for its OVERLAPPED must be sent there; every other request passes through.
        return overlapped != nullptr && overlapped == listening ? listener : handle;
    }

    HANDLE openDevice(const wchar_t*) override
    {
        // One instance, byte mode and not overlapped, so the test can write to it with a plain
        // WriteFile.
        server = CreateNamedPipeW(kPipeName, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
        if (server == INVALID_HANDLE_VALUE) {
            return INVALID_HANDLE_VALUE;
        }
        // The path asked for is ignored; the client end of the fresh server pipe becomes the
        // device handle.
        return mReal->openDevice(kPipeName);
    }
    BOOL closeHandle(HANDLE handle) override { return mReal->closeHandle(handle); }
    BOOL deviceIoControl(HANDLE, DWORD code, void*, DWORD, void* output, DWORD outputLength, DWORD*,
                         OVERLAPPED* overlapped) override
    {
        if (code == UsbIoControl::ResetDevice) {
            // A request that nobody ends: a spare pipe's wait for a client that never comes.
            closeListener();
            listener = CreateNamedPipeW(kListenerName, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE, 1, 0,
                                        0, 0, nullptr);
            listening = overlapped;
            // No client ever connects, so the overlapped connect stays pending until it is
            // cancelled, giving the library a real request that times out.
            return ConnectNamedPipe(listener, overlapped);
        }
        // Any other code, or an output of the wrong size, fails as an unsupported request.
        if (code != UsbIoControl::GetDriverInfo || outputLength != sizeof(UsbIoDriverInfo)) {
            SetLastError(ERROR_INVALID_FUNCTION);
            return FALSE;
        }
        const UsbIoDriverInfo info{0x0231, 0, 0, 0};
        std::memcpy(output, &info, sizeof info);
        // Answered at once: the OVERLAPPED is marked as ended with status 0 and the size of the
        // information as its byte count, the fields the overlapped result is read from.
        overlapped->Internal = 0;
        overlapped->InternalHigh = sizeof info;
        return TRUE;
    }
    BOOL readFile(HANDLE handle, void* data, DWORD length, OVERLAPPED* overlapped) override
    {
        return mReal->readFile(handle, data, length, overlapped);
    }
    BOOL writeFile(HANDLE handle, const void* data, DWORD length, OVERLAPPED* overlapped) override
    {
        return mReal->writeFile(handle, data, length, overlapped);
    }
    DWORD waitForRequest(HANDLE handle, OVERLAPPED* overlapped, DWORD timeoutMs) override
    {
        return mReal->waitForRequest(handle, overlapped, timeoutMs);
    }
    BOOL getOverlappedResult(HANDLE handle, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) override
    {
        return mReal->getOverlappedResult(handleFor(handle, overlapped), overlapped, transferred, wait);
    }
    BOOL cancelIoEx(HANDLE handle, OVERLAPPED* overlapped) override
    {
        return mReal->cancelIoEx(handleFor(handle, overlapped), overlapped);
    }

    HANDLE server = INVALID_HANDLE_VALUE;
    HANDLE listener = INVALID_HANDLE_VALUE;
    OVERLAPPED* listening = nullptr;

private:
    std::shared_ptr<UsbIoSystem> mReal = UsbIoSystem::platform();
};

TEST(UsbIoOnWindows, AMissingDevicePathIsNotFound)
{
    CUsbIo device;
    // A device path that names no present device.
    EXPECT_EQ(device.Open(L"\\\\?\\usb#vid_7ab1&pid_f1a5#nosuch#{00000000-0000-0000-0000-000000000000}", false),
              Status::DeviceNotFound);
    EXPECT_FALSE(device.IsOpen());
}

TEST(UsbIoOnWindows, AReadThatTimesOutIsCancelledAndTheNextOneGetsTheData)
{
    const auto system = std::make_shared<PipeBackedSystem>();
    CUsbIoPipe pipe(system);
    // The path is ignored by openDevice, which connects to the pipe instead.
    ASSERT_EQ(pipe.Open(L"pipe", false), Status::Success);

    std::array<std::uint8_t, 16> buffer{};
    DWORD size = buffer.size();
    const auto start = std::chrono::steady_clock::now();
    // Nothing has been written to the pipe yet, so the read can only time out.
    EXPECT_EQ(pipe.ReadSync(buffer.data(), size, 100), Status::Timeout);
    // 90 rather than 100 ms allows 10 ms of slack in the clocks.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    EXPECT_EQ(size, 0u);

    // Had the timed-out read still been pending, these bytes would have gone to it.
    const char sent[] = "abc";
    DWORD written = 0;
    // Written synchronously on the server end, which was made without overlapped I/O.
    ASSERT_TRUE(WriteFile(system->server, sent, 3, &written, nullptr));
    size = buffer.size();
    EXPECT_EQ(pipe.ReadSync(buffer.data(), size, 1000), Status::Success);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), size), "abc");
}

TEST(UsbIoOnWindows, AControlRequestThatTimesOutIsCancelledAndTheObjectGoesOn)
{
    const auto system = std::make_shared<PipeBackedSystem>();
    CUsbIo device(system);
    ASSERT_EQ(device.Open(L"pipe", false), Status::Success);
    // A second round shows the control request's OVERLAPPED can be used again after a cancelled
    // time-out.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto start = std::chrono::steady_clock::now();
        // The reset code makes the system start the never-ending connect; the request's own
        // time-out is 100 ms.
        EXPECT_EQ(device.IoctlSync(UsbIoControl::ResetDevice, nullptr, 0, nullptr, 0, nullptr, 100), Status::Timeout);
        const auto took = std::chrono::steady_clock::now() - start;
        // At least the 100 ms time-out, with 10 ms of slack.
        EXPECT_GE(took, std::chrono::milliseconds(90));
        // Windows ended the cancelled request at once: the bound of that wait was not needed.
        EXPECT_LT(took, std::chrono::milliseconds(100 + CUsbIo::kCancelWaitMs));
    }
    device.Close();
    EXPECT_FALSE(device.IsOpen());
}

} // namespace
