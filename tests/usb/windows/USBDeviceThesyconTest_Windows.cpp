// The table's USB device over the USBIO driver, against the fake driver: the records it sends
// byte by byte, the order of its requests, and how each driver status reaches the caller.
#include "support/FakeUsbIoDriver.h"

#include "usb/USBDeviceFactory.h"
#include "usb/UsbIoStatus.h"
#include "usb/windows/USBDevice_Thesycon.h"
#include "utilities/TabrixException.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

namespace {

namespace Status = Kalder::DeviceDriver::Tabrix::USB::UsbIoStatus;
using Kalder::DeviceDriver::Tabrix::TabrixException;
using Kalder::DeviceDriver::Tabrix::USB::USBDevice;
using Kalder::DeviceDriver::Tabrix::USB::USBDevice_Thesycon;
using Kalder::DeviceDriver::Tabrix::USB::USBDeviceFactory;
using TabrixTest::FakeUsbIoDriver;
using Bytes = FakeUsbIoDriver::Bytes;
using CallKind = FakeUsbIoDriver::CallKind;
using Outcome = FakeUsbIoDriver::Outcome;
using Timing = FakeUsbIoDriver::Timing;

// Runs the action and requires a TabrixException carrying both the exact code and the exact what()
// text. If the action returns normally, a failure naming the expected message is added. Any other
// exception type is not caught here and leaves the test body, which gtest reports as a failure.
template <typename Action>
void expectFailure(std::uint32_t code, const std::string& message, Action action)
{
    try {
        action();
        ADD_FAILURE() << "no exception; expected \"" << message << "\"";
    } catch (const TabrixException& e) {
        EXPECT_EQ(static_cast<std::uint32_t>(e.code()), code) << e.what();
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// Builds the text that failed driver calls are expected to carry. For example, ("ReadSync",
// Status::DeviceRemoved) gives Error in UsbIo function: "ReadSync" Error: followed by whatever
// Status::text returns for that status.
std::string usbIoFailure(const std::string& operation, DWORD status)
{
    return "Error in UsbIo function: \"" + operation + "\" Error: " + Status::text(status);
}

// Each wide character becomes one char by plain conversion. Only ASCII paths therefore come out as
// the same UTF-8, and a device built from that string widens it back from UTF-8, as the last test
// shows.
std::string narrow(const std::wstring& wide)
{
    return std::string(wide.begin(), wide.end());
}

// Each test gets a new fake driver, shared by the test and every device it makes, so the test can
// script replies and read the log of calls.
class ThesyconDevice : public testing::Test {
protected:
    // Fails the test if the fake still holds a request that was started but never ended. Every
    // transfer path must therefore wait for or end what it started before returning, or hand it to
    // endLate as one test does.
    void TearDown() override { EXPECT_EQ(mDriver->pendingRequests(), 0u) << "a request outlived its call"; }

    // The device is built on the fake's own path, so opening it finds the fake. It is not opened
    // here.
    std::unique_ptr<USBDevice_Thesycon> makeDevice()
    {
        return std::make_unique<USBDevice_Thesycon>(narrow(mDriver->devicePath), mDriver);
    }

    // Clearing the log after open means later assertions see only the calls the test makes. It
    // also means handleOf can no longer find the pipe handles, because their BindPipe calls are
    // gone.
    std::unique_ptr<USBDevice_Thesycon> openDevice()
    {
        auto device = makeDevice();
        device->open();
        mDriver->clearCalls();
        return device;
    }

    /// The handle the pipe of this endpoint was bound to.
    HANDLE handleOf(std::uint8_t endpoint) const
    {
        // Looks for the first BindPipe ioctl whose input is exactly the one endpoint byte and
        // returns the handle it was issued on. This works only while open's calls are still in the
        // log.
        for (const auto& call : mDriver->calls()) {
            if (call.kind == CallKind::Ioctl && call.code == UsbIoControl::BindPipe && call.input == Bytes{endpoint}) {
                return call.handle;
            }
        }
        // Returns nullptr when no such bind was recorded, for example after clearCalls.
        return nullptr;
    }

    // Held through shared_ptr because the device keeps the same fake. One test replaces it with a
    // new fake before building each device.
    std::shared_ptr<FakeUsbIoDriver> mDriver = std::make_shared<FakeUsbIoDriver>();
};

TEST_F(ThesyconDevice, OpenConfiguresTheDeviceAndBindsAHandlePerPipe)
{
    auto device = makeDevice();
    device->open();
    EXPECT_TRUE(device->isOpen());
    // One handle is for the device and one is for each of the two pipes. The checks below show
    // that the device handle is neither pipe handle.
    EXPECT_EQ(mDriver->openHandles(), 3u);
    using namespace UsbIoControl;
    // Each pipe gets its own handle, and GetDriverInfo runs on that handle before its BindPipe.
    // This is why a failing second or third GetDriverInfo is reported in the failure table as
    // "Can't open pipe" for 0x02 or 0x81.
    EXPECT_EQ(mDriver->controlCodes(),
              (std::vector<DWORD>{GetDriverInfo, UnconfigureDevice, SetConfiguration, GetDeviceParameters,
                                  SetDeviceParameters, GetDeviceParameters, SetDeviceParameters, GetDriverInfo,
                                  BindPipe, GetDriverInfo, BindPipe, ResetPipe, ResetPipe}));

    // Configuration 0 with interface 0, alternate setting 0 and transfers of up to 0x20000 bytes.
    Bytes configuration(260, 0);
    // Only these two bytes of the 260-byte record are not zero.
    configuration[2] = 1;
    configuration[10] = 0x02;
    EXPECT_EQ(mDriver->inputsOf(SetConfiguration), std::vector<Bytes>{configuration});
    // The request time-out goes to 2000 ms and back to 0; the driver's options stay as they were.
    EXPECT_EQ(mDriver->inputsOf(SetDeviceParameters),
              (std::vector<Bytes>{{0x10, 0, 0, 0, 0xD0, 0x07, 0, 0}, {0x10, 0, 0, 0, 0, 0, 0, 0}}));
    // The OUT pipe first, each on a handle of its own, and each reset on its own handle.
    EXPECT_EQ(mDriver->inputsOf(BindPipe), (std::vector<Bytes>{{0x02}, {0x81}}));
    // handleOf still works here because this test used makeDevice, so open's calls were not
    // cleared.
    const HANDLE out = handleOf(0x02);
    const HANDLE in = handleOf(0x81);
    EXPECT_NE(out, in);
    EXPECT_EQ(mDriver->endpointOf(out), 0x02);
    EXPECT_EQ(mDriver->endpointOf(in), 0x81);
    // One pass over the log collects the ResetPipe handles in order and takes the
    // UnconfigureDevice handle as the device's own. It also checks that every Open used the fake's
    // path.
    std::vector<HANDLE> resets;
    HANDLE deviceHandle = nullptr;
    for (const auto& call : mDriver->calls()) {
        if (call.kind == CallKind::Ioctl && call.code == ResetPipe) {
            resets.push_back(call.handle);
        }
        if (call.kind == CallKind::Ioctl && call.code == UnconfigureDevice) {
            deviceHandle = call.handle;
        }
        if (call.kind == CallKind::Open) {
            EXPECT_EQ(call.path, mDriver->devicePath);
        }
    }
    // The resets follow the bind order, OUT first and then IN, and each reset runs on its pipe's
    // handle.
    EXPECT_EQ(resets, (std::vector<HANDLE>{out, in}));
    EXPECT_NE(deviceHandle, out);
    EXPECT_NE(deviceHandle, in);
}

TEST_F(ThesyconDevice, OpeningAnOpenDeviceClosesItFirst)
{
    auto device = openDevice();
    // A second open on a device that is already open.
    device->open();
    EXPECT_TRUE(device->isOpen());
    // There are still exactly three handles, so the handles from the first open were released and
    // not leaked alongside the new ones.
    EXPECT_EQ(mDriver->openHandles(), 3u) << "the first open's handles were kept";
    using namespace UsbIoControl;
    const std::vector<DWORD> codes = mDriver->controlCodes();
    // This is asserted first so that begin() + 5 below stays inside the vector.
    ASSERT_GE(codes.size(), 5u);
    // The reopen begins with the whole close sequence before the new open's first GetDriverInfo.
    EXPECT_EQ(std::vector<DWORD>(codes.begin(), codes.begin() + 5),
              (std::vector<DWORD>{ResetDevice, AbortPipe, AbortPipe, UnconfigureDevice, GetDriverInfo}));
    // These are the three handles of the first open. The second open's handles are still open at
    // this point.
    EXPECT_EQ(mDriver->countOf(CallKind::Close), 3u);
    device->close();
    EXPECT_EQ(mDriver->openHandles(), 0u);
}

TEST_F(ThesyconDevice, AnAbsentDeviceIsNotConnected)
{
    // With present set to false, the fake finds no device at its path. Open must then fail as not
    // connected, quote the narrowed path, and leave the device closed.
    mDriver->present = false;
    auto device = makeDevice();
    expectFailure(USBDevice::kErrNotConnected, "Device not connected '" + narrow(mDriver->devicePath) + "'",
                  [&] { device->open(); });
    EXPECT_FALSE(device->isOpen());
}

// A control request of open that fails, and what open reports.
struct OpenFailure {
    // The control code of the ioctl that is made to fail.
    DWORD code;
    unsigned skip; // requests of that code that succeed first
    DWORD status;
    // The error code and the exact what() text that open must throw.
    std::uint32_t error;
    std::string message;
};

TEST_F(ThesyconDevice, EachFailureOfOpenIsReportedWithItsOperation)
{
    using namespace UsbIoControl;
    // The message expected for every status that open treats as the device being held elsewhere.
    const auto inUse = [](DWORD status) { return "Device already open by other process: " + Status::text(status); };
    // Three UnconfigureDevice statuses map to kErrInUse, and every other UnconfigureDevice status
    // maps to kErrConfiguration. A GetDriverInfo failure after 1 or 2 successes hits pipe 0x02 or
    // 0x81 and reports kErrNotConnected. The second case spells out Status::text for its status,
    // so it also pins that text.
    const OpenFailure cases[] = {
        {UnconfigureDevice, 0, 0xE000101F, USBDevice::kErrInUse, inUse(0xE000101F)},
        {UnconfigureDevice, 0, 0xE0001020, USBDevice::kErrInUse,
         "Device already open by other process: Error code 0xE0001020: The device is acquired by another process "
         "for exclusive use."},
        {UnconfigureDevice, 0, 0xE0001021, USBDevice::kErrInUse, inUse(0xE0001021)},
        {UnconfigureDevice, 0, 0xE000101D, USBDevice::kErrConfiguration, usbIoFailure("UnconfigureDevice", 0xE000101D)},
        {UnconfigureDevice, 0, 0xE0001022, USBDevice::kErrConfiguration, usbIoFailure("UnconfigureDevice", 0xE0001022)},
        {UnconfigureDevice, 0, Status::DeviceRemoved, USBDevice::kErrConfiguration,
         usbIoFailure("UnconfigureDevice", Status::DeviceRemoved)},
        {SetConfiguration, 0, 0xE000101D, USBDevice::kErrConfiguration, usbIoFailure("SetConfiguration", 0xE000101D)},
        {GetDeviceParameters, 0, Status::Timeout, USBDevice::kErrConfiguration,
         usbIoFailure("GetDeviceParameters", Status::Timeout)},
        {GetDeviceParameters, 1, Status::DeviceRemoved, USBDevice::kErrConfiguration,
         usbIoFailure("GetDeviceParameters", Status::DeviceRemoved)},
        {SetDeviceParameters, 1, Status::InvalidParameter, USBDevice::kErrConfiguration,
         usbIoFailure("SetDeviceParameters", Status::InvalidParameter)},
        {GetDriverInfo, 1, Status::DeviceRemoved, USBDevice::kErrNotConnected,
         usbIoFailure("Can't open pipe 0x02", Status::DeviceRemoved)},
        {GetDriverInfo, 2, Status::DeviceRemoved, USBDevice::kErrNotConnected,
         usbIoFailure("Can't open pipe 0x81", Status::DeviceRemoved)},
        {BindPipe, 0, 0xE0001008, USBDevice::kErrConfiguration, usbIoFailure("IoctlSync 0x02", 0xE0001008)},
        {BindPipe, 1, 0xE0001013, USBDevice::kErrConfiguration, usbIoFailure("IoctlSync 0x81", 0xE0001013)},
        {ResetPipe, 0, Status::EndpointHalted, USBDevice::kErrPipeReset,
         usbIoFailure("Reset(out)", Status::EndpointHalted)},
        {ResetPipe, 1, Status::EndpointHalted, USBDevice::kErrPipeReset,
         usbIoFailure("Reset(in)", Status::EndpointHalted)},
    };
    // Each case gets a new fake, so no queued failures or logged calls carry over from the case
    // before.
    for (const OpenFailure& c : cases) {
        mDriver = std::make_shared<FakeUsbIoDriver>();
        // Failing with status 0 lets a request succeed. For GetDriverInfo with skip 2, the first
        // two requests pass and the third, the one for pipe 0x81, fails.
        for (unsigned i = 0; i < c.skip; ++i) {
            mDriver->failNext(c.code, 0);
        }
        mDriver->failNext(c.code, c.status);
        {
            // The inner block ends the device before the handle count below. Handles from the
            // failed open must therefore be released by the time the device is destroyed.
            auto device = makeDevice();
            expectFailure(c.error, c.message, [&] { device->open(); });
        }
        // Whatever was opened is closed again by the device's end.
        EXPECT_EQ(mDriver->openHandles(), 0u) << c.message;
    }
}

TEST_F(ThesyconDevice, ADeviceHeldByAnotherProgramIsLeftAsItIs)
{
    // Fails open with the status for exclusive use by another process.
    mDriver->failNext(UsbIoControl::UnconfigureDevice, Status::ExclusiveUse);
    auto device = makeDevice();
    EXPECT_THROW(device->open(), TabrixException);
    // The log is cleared so that only close's own calls are checked below.
    mDriver->clearCalls();
    device->close();
    // Close issues no ioctl at all on a device it never acquired. It does not reset, abort or
    // unconfigure a device that another process holds.
    EXPECT_EQ(mDriver->controlCodes(), std::vector<DWORD>{});
    EXPECT_EQ(mDriver->openHandles(), 0u);
}

TEST_F(ThesyconDevice, CloseResetsAbortsAndClosesInOrderOnce)
{
    auto device = makeDevice();
    device->open();
    // The pipe handles are taken before clearCalls, because handleOf needs open's BindPipe calls.
    const HANDLE in = handleOf(0x81);
    const HANDLE out = handleOf(0x02);
    mDriver->clearCalls();
    device->close();
    // The second close must be a no-op. The seven expected entries all come from a single close.
    device->close();
    EXPECT_FALSE(device->isOpen());
    std::vector<std::pair<CallKind, DWORD>> sequence;
    std::vector<HANDLE> handles;
    for (const auto& call : mDriver->calls()) {
        // Only ioctls and handle closes are kept. A Close entry carries code 0.
        if (call.kind == CallKind::Ioctl || call.kind == CallKind::Close) {
            sequence.emplace_back(call.kind, call.code);
            handles.push_back(call.handle);
        }
    }
    using namespace UsbIoControl;
    EXPECT_EQ(sequence, (std::vector<std::pair<CallKind, DWORD>>{{CallKind::Ioctl, ResetDevice},
                                                                 {CallKind::Ioctl, AbortPipe},
                                                                 {CallKind::Ioctl, AbortPipe},
                                                                 {CallKind::Close, 0},
                                                                 {CallKind::Close, 0},
                                                                 {CallKind::Ioctl, UnconfigureDevice},
                                                                 {CallKind::Close, 0}}));
    // handles[0] belongs to ResetDevice on the device handle and is not compared. Entries 1 to 4
    // show that aborts and closes go IN before OUT, the reverse of the bind order. The last close
    // is on the device handle, after UnconfigureDevice.
    ASSERT_EQ(handles.size(), 7u);
    EXPECT_EQ(handles[1], in);
    EXPECT_EQ(handles[2], out);
    EXPECT_EQ(handles[3], in);
    EXPECT_EQ(handles[4], out);
    EXPECT_EQ(mDriver->openHandles(), 0u);
}

TEST_F(ThesyconDevice, CloseIgnoresTheStatusesOfAGoneDevice)
{
    auto device = openDevice();
    for (const DWORD code : {UsbIoControl::ResetDevice, UsbIoControl::AbortPipe, UsbIoControl::UnconfigureDevice}) {
        // Queues a device-removed status for each ioctl that close makes.
        mDriver->failNext(code, Status::DeviceRemoved);
    }
    // Close must throw nothing here, since any exception fails the test, and it must still release
    // every handle.
    device->close();
    EXPECT_EQ(mDriver->openHandles(), 0u);
}

TEST_F(ThesyconDevice, EveryOperationOfAClosedDeviceFailsAsNotOpen)
{
    auto device = makeDevice();
    Bytes buffer(4);
    std::uint32_t length = 4;
    // Each call is made on a device that was never opened.
    expectFailure(USBDevice::kErrNotOpen, "Device not open", [&] { device->read(1, buffer.data(), length); });
    expectFailure(USBDevice::kErrNotOpen, "Device not open", [&] { device->write(2, buffer); });
    expectFailure(USBDevice::kErrNotOpen, "Device not open", [&] { device->vendorRequest(0, 0, 0, false, buffer); });
    expectFailure(USBDevice::kErrNotOpen, "Device not open", [&] { (void)device->serialNumber(); });
    // The empty log shows that each check of the open state happens before any request reaches the
    // fake.
    EXPECT_TRUE(mDriver->calls().empty());
}

TEST_F(ThesyconDevice, VendorRequestsSendTheirRecordByteByByte)
{
    auto device = openDevice();
    std::vector<std::pair<UsbIoClassOrVendorRequest, Bytes>> seen;
    // For device-to-host requests the fake fills the data with 0x31. Every request is recorded
    // with its bytes and reported as moving its full length.
    mDriver->onVendor = [&](const UsbIoClassOrVendorRequest& request, bool deviceToHost, std::uint8_t* data,
                            DWORD length) {
        if (deviceToHost) {
            std::fill(data, data + length, std::uint8_t{0x31});
        }
        seen.emplace_back(request, Bytes(data, data + length));
        return Outcome{0, length};
    };
    Bytes none;
    // An OUT request with no data stage.
    device->vendorRequest(0x03, 0x4138, 0x0000, false, none);
    Bytes status(2);
    // A two-byte IN request. The 0x31 bytes must end up in the caller's buffer.
    device->vendorRequest(0x05, 0x0000, 0x0102, true, status);
    EXPECT_EQ(status, (Bytes{0x31, 0x31}));

    using namespace UsbIoControl;
    EXPECT_EQ(mDriver->controlCodes(), (std::vector<DWORD>{ClassOrVendorOutRequest, ClassOrVendorInRequest}));
    // Value 0x4138 goes out low byte first as 0x38, 0x41, and index 0x0102 as 0x02, 0x01 in the IN
    // record below. The request number sits just before them. Everything ahead of the request
    // number is the same for both directions.
    EXPECT_EQ(mDriver->inputsOf(ClassOrVendorOutRequest),
              (std::vector<Bytes>{{0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x38, 0x41, 0x00, 0x00}}));
    EXPECT_EQ(mDriver->inputsOf(ClassOrVendorInRequest),
              (std::vector<Bytes>{{0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x00, 0x00, 0x02, 0x01}}));
    const auto calls = mDriver->calls();
    // The OUT request offers no data buffer. The IN request is second from the end of the log and
    // offers exactly its 2 bytes.
    EXPECT_EQ(calls[0].length, 0u);
    EXPECT_EQ(calls[calls.size() - 2].length, 2u);
}

TEST_F(ThesyconDevice, VendorRequestFailuresCarryTheDriverText)
{
    auto device = openDevice();
    Bytes none;
    // Each status fails the next OUT request. The message is the fixed prefix followed by that
    // status's driver text.
    for (const DWORD status : {DWORD{0xE0000004}, DWORD{Status::DeviceRemoved}, DWORD{ERROR_GEN_FAILURE}}) {
        mDriver->failNext(UsbIoControl::ClassOrVendorOutRequest, status);
        expectFailure(USBDevice::kErrVendorRequest, "Vendor Request failed: " + Status::text(status),
                      [&] { device->vendorRequest(0, 0, 0, false, none); });
    }
    // A bridge that never answers: the request is given up after the control time-out.
    mDriver->onVendor = [](const UsbIoClassOrVendorRequest&, bool, std::uint8_t*, DWORD) {
        // The fake never completes the request within the wait, so the device must report the
        // Timeout status.
        return Outcome{0, 0, Timing::TimesOut};
    };
    expectFailure(USBDevice::kErrVendorRequest, "Vendor Request failed: " + Status::text(Status::Timeout),
                  [&] { device->vendorRequest(0, 0, 0, false, none); });
    // A driver that does not even end the cancelled request: the device is reported as not
    // answering, the request's memory is kept for the driver, and the device still closes.
    mDriver->onVendor = [](const UsbIoClassOrVendorRequest&, bool, std::uint8_t*, DWORD) {
        return Outcome{0, 0, Timing::NeverEnds};
    };
    // The buffer is filled beforehand so that any write into it would show.
    Bytes answer{1, 2};
    expectFailure(USBDevice::kErrVendorRequest,
                  "Vendor Request failed: Error code 0xE0000005: HC Error: Device not responding.",
                  [&] { device->vendorRequest(0, 0, 0, true, answer); });
    mDriver->onVendor = nullptr;
    // Ends the one request the fake still held after the driver never finished it. The buffer
    // keeps {1, 2}, so nothing from this late end reached the caller.
    EXPECT_EQ(mDriver->endLate(0xEE), 1u);
    EXPECT_EQ(answer, (Bytes{1, 2}));
    // A data stage longer than a control transfer can carry is refused before it is sent.
    mDriver->clearCalls();
    // 0x10000 is one byte more than the largest 16-bit length of a control transfer, 0xFFFF.
    Bytes huge(0x10000);
    expectFailure(USBDevice::kErrVendorRequest, "Vendor Request failed: " + Status::text(Status::InvalidParameter),
                  [&] { device->vendorRequest(0, 0, 0, true, huge); });
    EXPECT_TRUE(mDriver->calls().empty());
}

// One bulk read on pipe 1 and what the caller sees.
struct ReadCase {
    const char* name;
    // What the fake's read reply returns: status, byte count and, where given, its timing.
    Outcome outcome;
    std::uint32_t length; // received, when the read returns
    // When nonzero, the read must throw this code with the message below. When zero, length must
    // come back as the value above.
    std::uint32_t error;  // or the failure's code (0: none)
    std::string message;
    // Whether the read must issue a ResetPipe on the IN pipe's handle.
    bool pipeReset;
};

TEST_F(ThesyconDevice, ReadsHandOutWhatCameAndReportTimeOutsAndAGoneDevice)
{
    // A time-out with no bytes throws and resets the pipe, while a time-out after 5 bytes returns
    // those 5 with no error and no reset. The stalled and cancelled statuses return a length of 0
    // without throwing. Both removal statuses throw and name ReadSync.
    const ReadCase cases[] = {
        {"full", {0, 64}, 64, 0, "", false},
        {"short", {0, 3}, 3, 0, "", false},
        {"after a wait", {0, 10, Timing::Completes}, 10, 0, "", false},
        {"nothing within the time-out",
         {0, 0, Timing::TimesOut},
         0,
         USBDevice::kErrRead,
         "Read timeout on pipe 1",
         true},
        {"bytes before the time-out", {0, 0, Timing::TimesOut, 5}, 5, 0, "", false},
        {"device removed",
         {Status::DeviceRemoved, 0},
         0,
         USBDevice::kErrRead,
         usbIoFailure("ReadSync", Status::DeviceRemoved),
         false},
        {"device gone (Windows)",
         {ERROR_DEVICE_NOT_CONNECTED, 0},
         0,
         USBDevice::kErrRead,
         usbIoFailure("ReadSync", ERROR_DEVICE_NOT_CONNECTED),
         false},
        {"stalled", {0xE0000004, 0}, 0, 0, "", false},
        {"cancelled", {Status::Cancelled, 0}, 0, 0, "", false},
    };
    auto device = openDevice();
    const HANDLE in = [&] {
        // The handle bound to 0x81 was opened before the calls were cleared: find it by reading.
        std::uint32_t length = 1;
        std::uint8_t byte = 0;
        // A one-byte reply, just enough for a read to go through the IN pipe's handle.
        mDriver->onRead = [](std::uint8_t, std::uint8_t*, DWORD) { return Outcome{0, 1}; };
        device->read(1, &byte, length);
        // The last logged call is taken to be on the IN pipe's handle.
        return mDriver->calls().back().handle;
    }();
    for (const ReadCase& c : cases) {
        mDriver->clearCalls();
        // Every case fills all 64 bytes, so only the returned length shows how much counts. Pipe 1
        // must reach endpoint 0x81 with the full length the caller asked for.
        mDriver->onRead = [&](std::uint8_t endpoint, std::uint8_t* data, DWORD length) {
            EXPECT_EQ(endpoint, 0x81);
            EXPECT_EQ(length, 64u);
            std::fill(data, data + length, std::uint8_t{0x42});
            return c.outcome;
        };
        Bytes buffer(64);
        std::uint32_t length = 64;
        if (c.error != 0) {
            expectFailure(c.error, c.message, [&] { device->read(1, buffer.data(), length); });
        } else {
            device->read(1, buffer.data(), length);
            EXPECT_EQ(length, c.length) << c.name;
        }
        bool reset = false;
        for (const auto& call : mDriver->calls()) {
            // Every wait a read makes must use the bulk time-out.
            if (call.kind == CallKind::Wait) {
                EXPECT_EQ(call.timeoutMs, USBDevice::kBulkTimeoutMs) << c.name;
            }
            // A pipe reset may only happen on the IN pipe's handle.
            if (call.kind == CallKind::Ioctl && call.code == UsbIoControl::ResetPipe) {
                reset = true;
                EXPECT_EQ(call.handle, in) << c.name;
            }
        }
        EXPECT_EQ(reset, c.pipeReset) << c.name;
    }
}

TEST_F(ThesyconDevice, ReadsThatCannotBeMadeFailBeforeAnyTransfer)
{
    auto device = openDevice();
    // 0x20001 is 131073, one byte over the 0x20000 limit that the message reports.
    Bytes buffer(0x20001);
    std::uint32_t length = 0x20001;
    expectFailure(USBDevice::kErrRead, "Too big read (131073) on pipe 1",
                  [&] { device->read(1, buffer.data(), length); });
    length = 4;
    // Pipe 3 has no endpoint. Pipe 2 is the OUT pipe, so reading it fails with InvalidDirection,
    // and a null buffer fails with InvalidParameter.
    expectFailure(USBDevice::kErrInvalidPipe, "Invalid pipe", [&] { device->read(3, buffer.data(), length); });
    expectFailure(USBDevice::kErrRead, usbIoFailure("ReadSync", Status::InvalidDirection),
                  [&] { device->read(2, buffer.data(), length); });
    expectFailure(USBDevice::kErrRead, usbIoFailure("ReadSync", Status::InvalidParameter),
                  [&] { device->read(1, nullptr, length); });
    // None of these refused reads reached the fake as a transfer.
    EXPECT_EQ(mDriver->countOf(CallKind::Read), 0u);
}

TEST_F(ThesyconDevice, WritesGoOutWholeInChunksOfAtMost0x20000Bytes)
{
    auto device = openDevice();
    std::vector<Bytes> chunks;
    // Each chunk is recorded and reported as sent in full.
    mDriver->onWrite = [&](std::uint8_t endpoint, const Bytes& data) {
        EXPECT_EQ(endpoint, 0x02);
        chunks.push_back(data);
        return Outcome{0, static_cast<DWORD>(data.size())};
    };
    const struct {
        std::size_t size;
        std::vector<std::size_t> chunks;
    } cases[] = {
        {0, {0}}, {5, {5}}, {0x20000, {0x20000}}, {0x20001, {0x20000, 1}}, {0x50000, {0x20000, 0x20000, 0x10000}}};
    for (const auto& c : cases) {
        chunks.clear();
        Bytes data(c.size);
        for (std::size_t i = 0; i < data.size(); ++i) {
            // 7·i alone repeats every 256 bytes, and 256 divides 0x20000, so every full chunk
            // would be identical. The i/251 term makes the chunks differ, so a chunk sent twice or
            // out of order no longer joins back into the same data.
            data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        }
        device->write(2, data);
        std::vector<std::size_t> sizes;
        Bytes joined;
        for (const Bytes& chunk : chunks) {
            sizes.push_back(chunk.size());
            joined.insert(joined.end(), chunk.begin(), chunk.end());
        }
        EXPECT_EQ(sizes, c.chunks) << c.size;
        EXPECT_TRUE(joined == data) << c.size;
    }
}

TEST_F(ThesyconDevice, WriteFailuresNameWriteSync)
{
    auto device = openDevice();
    const struct {
        const char* name;
        std::size_t size;
        Outcome outcome; // of the first chunk; later chunks go out whole
        std::string message;
    } cases[] = {
        {"device removed", 8, {Status::DeviceRemoved, 0}, usbIoFailure("WriteSync", Status::DeviceRemoved)},
        {"stalled", 8, {Status::EndpointHalted, 0}, usbIoFailure("WriteSync", Status::EndpointHalted)},
        {"timed out", 8, {0, 8, Timing::TimesOut, 4}, usbIoFailure("WriteSync", Status::Timeout)},
        {"short", 8, {0, 7}, "Write transfer not complete"},
        {"short chunk", 0x20001, {0, 0x1FFFF}, "Write transfer not complete"},
    };
    for (const auto& c : cases) {
        // The flag is declared inside the loop, so each case's first chunk gets that case's
        // outcome.
        bool first = true;
        mDriver->onWrite = [&](std::uint8_t, const Bytes& data) {
            const Outcome outcome = first ? c.outcome : Outcome{0, static_cast<DWORD>(data.size())};
            first = false;
            return outcome;
        };
        expectFailure(USBDevice::kErrWrite, c.message, [&] { device->write(2, Bytes(c.size)); });
    }
    // Pipe 0 has no endpoint. Pipe 1 is the IN pipe, so writing to it fails with InvalidDirection.
    expectFailure(USBDevice::kErrInvalidPipe, "Invalid pipe", [&] { device->write(0, Bytes(1)); });
    expectFailure(USBDevice::kErrWrite, usbIoFailure("WriteSync", Status::InvalidDirection),
                  [&] { device->write(1, Bytes(1)); });
}

TEST_F(ThesyconDevice, SerialNumberComesFromItsStringDescriptor)
{
    auto device = openDevice();
    // The serial number comes from the fake's default descriptors.
    EXPECT_EQ(device->serialNumber(), "12345");
    using namespace UsbIoControl;
    // The first request asks for the device descriptor and the second for string 3, the index that
    // the fake's stringDescriptors are keyed by.
    EXPECT_EQ(mDriver->inputsOf(GetDescriptor),
              (std::vector<Bytes>{{0, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 3, 3, 0, 0}}));
    std::vector<DWORD> lengths;
    for (const auto& call : mDriver->calls()) {
        if (call.kind == CallKind::Ioctl) {
            lengths.push_back(call.length);
        }
    }
    // The device descriptor is read with 18 bytes, and the string request offers 516.
    EXPECT_EQ(lengths, (std::vector<DWORD>{18, 516}));

    const struct {
        const char* name;
        Bytes descriptor;
        std::string serial;
    } cases[] = {
        {"non-ASCII shown as '?'", FakeUsbIoDriver::stringDescriptor(u"12\u00e93"), "12?3"},
        {"length byte shorter than the data", Bytes{6, 3, '7', 0, '8', 0, '9', 0}, "78"},
        {"ends at a NUL", Bytes{8, 3, '4', 0, 0, 0, '5', 0}, "4"},
        {"empty", Bytes{2, 3}, ""},
    };
    for (const auto& c : cases) {
        // The serial number is read again on every call, so each new descriptor shows up at once.
        mDriver->stringDescriptors[3] = c.descriptor;
        EXPECT_EQ(device->serialNumber(), c.serial) << c.name;
    }
    // In a USB device descriptor, byte 16 is the serial-number string index. Index 0 means there
    // is no serial string, which gives an empty result and no request for a string.
    mDriver->deviceDescriptor[16] = 0;
    EXPECT_EQ(device->serialNumber(), "");
}

TEST_F(ThesyconDevice, SerialNumberFailuresNameTheDescriptor)
{
    auto device = openDevice();
    // Only the first GetDescriptor fails, the one for the device descriptor.
    mDriver->failNext(UsbIoControl::GetDescriptor, Status::DeviceRemoved);
    expectFailure(USBDevice::kErrDescriptor, usbIoFailure("GetDeviceDescriptor", Status::DeviceRemoved),
                  [&] { (void)device->serialNumber(); });
    // The fake stalls a request for a string it does not have.
    mDriver->stringDescriptors.clear();
    // The stall is reported under the string step's own name.
    expectFailure(USBDevice::kErrDescriptor, usbIoFailure("GetStringDescriptor", Status::EndpointHalted),
                  [&] { (void)device->serialNumber(); });
    // A device descriptor cut short has no serial-number index to go by.
    mDriver->deviceDescriptor.resize(12);
    // A 12-byte descriptor is shorter than the 18 bytes asked for, and the ShortTransfer is
    // reported as a failure of the device-descriptor step.
    expectFailure(USBDevice::kErrDescriptor, usbIoFailure("GetDeviceDescriptor", Status::ShortTransfer),
                  [&] { (void)device->serialNumber(); });
}

TEST(ThesyconPaths, TheFactoryGivesWindowsPathsTheDriverDevice)
{
    const std::string path = "\\\\?\\usb#vid_7ab1&pid_f1a5#5&1a2b3c4d&0&1#{00000000-0000-0000-0000-000000000000}";
    // The factory picks the device type from the path's form alone.
    const auto device = USBDeviceFactory::create(path);
    ASSERT_NE(std::dynamic_pointer_cast<USBDevice_Thesycon>(device), nullptr);
    // No driver here: the real CreateFileW finds nothing under that path.
    expectFailure(USBDevice::kErrNotConnected, "Device not connected '" + path + "'", [&] { device->open(); });
    // The same prefix written in upper case also gets this device type.
    EXPECT_NE(std::dynamic_pointer_cast<USBDevice_Thesycon>(USBDeviceFactory::create("\\\\?\\USB#VID_7AB1&PID_F1A5#x")),
              nullptr);
}

TEST(ThesyconPaths, PathsAreWidenedFromUtf8AsEnumerationNarrowedThem)
{
    // path is the UTF-8 form the device is given, driverPath is the wide path the fake answers to,
    // and opens says whether open must succeed.
    struct Case {
        const char* name;
        std::string path;
        std::wstring driverPath;
        bool opens;
    };
    const std::string base = "\\\\?\\usb#vid_7ab1&pid_f1a5#";
    const std::wstring wideBase = L"\\\\?\\usb#vid_7ab1&pid_f1a5#";
    // U+1F50C lies beyond the BMP, so with Windows' 16-bit wchar_t the fake's path holds a
    // surrogate pair that the widening must produce. The broken case gives a lone 0xE9 byte, while
    // the fake waits on U+00E9.
    const Case cases[] = {
        {"Latin letter",
         base
             + "\xc3\xa9"
               "A",
         wideBase + L"\u00e9A", true},
        {"Cyrillic", base + "\xd0\xbf\xd1\x80\xd0\xbe", wideBase + L"\u043f\u0440\u043e", true},
        {"beyond the BMP", base + "\xf0\x9f\x94\x8c", wideBase + L"\U0001F50C", true},
        // A byte that is no UTF-8 never stands for the character of the same number.
        {"broken UTF-8",
         base
             + "\xe9"
               "A",
         wideBase + L"\u00e9A", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own fake, set to answer only to the wide form of that case's path.
        auto driver = std::make_shared<FakeUsbIoDriver>();
        driver->devicePath = c.driverPath;
        USBDevice_Thesycon device(c.path, driver);
        if (c.opens) {
            device.open();
            EXPECT_TRUE(device.isOpen());
        } else {
            expectFailure(USBDevice::kErrNotConnected, "Device not connected '" + c.path + "'", [&] { device.open(); });
        }
    }
}

} // namespace
