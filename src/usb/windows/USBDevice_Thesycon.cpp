/*
 * Maps the generic USBDevice operations onto the USBIO class library. open takes the device
 * handle, unconfigures and configures interface 0, and sets and then clears the driver's request
 * time-out. It then opens and binds one pipe handle per direction and resets both. Driver failures
 * become TabrixExceptions through fail and checkStatus, except where read hands back partial data
 * and where close ignores statuses. mOwned decides whether close resets and unconfigures the
 * device.
 */
#include "usb/windows/USBDevice_Thesycon.h"

#include "usb/UsbIoStatus.h"
#include "usb/UsbStringDescriptor.h"
#include "utilities/Clock.h"
#include "utilities/TabrixException.h"
#include "utilities/WideText.h"

#include <boost/format.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <span>

namespace Kalder::DeviceDriver::Tabrix::USB {

namespace {

constexpr std::uint16_t kConfigurationIndex = 0;
constexpr std::uint16_t kInterface = 0;
constexpr std::uint16_t kAlternateSetting = 0;
constexpr std::size_t kDeviceDescriptorSize = 18;
constexpr std::size_t kSerialNumberIndexOffset = 16;

// The exception carries the caller's code, the driver operation's name and the driver's own text
// for the status.
[[noreturn]] void fail(std::uint32_t code, const std::string& operation, DWORD status)
{
    throw TabrixException(code, boost::format("Error in UsbIo function: \"%1%\" Error: %2%") % operation
                                    % UsbIoStatus::text(status));
}

void checkStatus(DWORD status, std::uint32_t code, const std::string& operation)
{
    if (status != UsbIoStatus::Success) {
        fail(code, operation, status);
    }
}

// Statuses that say the device has gone: the driver's own, the USB stack's, and Windows'.
bool isDeviceGone(DWORD status)
{
    constexpr DWORD kUsbdDeviceGone = 0xE0007000;
    return status == UsbIoStatus::DeviceRemoved || status == kUsbdDeviceGone || status == ERROR_DEVICE_REMOVED
           || status == ERROR_DEVICE_NOT_CONNECTED;
}

} // namespace

USBDevice_Thesycon::USBDevice_Thesycon(const std::string& devicePath, std::shared_ptr<UsbIoSystem> system)
    : USBDevice("Tabrix.USB.Device"), mPath(devicePath), mWidePath(Kalder::Utilities::widenUtf8(devicePath)),
      mDevice(std::make_shared<CUsbIo>(system)), mPipeIn(std::make_shared<CUsbIoPipe>(system)),
      mPipeOut(std::make_shared<CUsbIoPipe>(system))
{
}

USBDevice_Thesycon::~USBDevice_Thesycon()
{
    try {
        close();
    } catch (...) { // NOLINT(bugprone-empty-catch): a destructor must not throw
    }
}

void USBDevice_Thesycon::open()
{
    // Reopening releases the old handles first.
    if (isOpen()) {
        close();
    }
    // No API version check is made, and any failure to open is reported as not connected.
    if (mDevice->Open(mWidePath, false) != UsbIoStatus::Success) {
        throw TabrixException(kErrNotConnected, boost::format("Device not connected '%1%'") % mPath);
    }

    // UnconfigureDevice is the first request that shows whether another program holds the device.
    // These three statuses throw kErrInUse before mOwned is set, so close then leaves that
    // program's device alone.
    const DWORD unconfigured = mDevice->UnconfigureDevice();
    if (unconfigured == UsbIoStatus::InvalidProcess || unconfigured == UsbIoStatus::ExclusiveUse
        || unconfigured == UsbIoStatus::OpenedByOtherProcess) {
        throw TabrixException(kErrInUse, boost::format("Device already open by other process: %1%")
                                             % UsbIoStatus::text(unconfigured));
    }
    // mOwned is set before the status check, so any failure from here on still lets close reset
    // and unconfigure the device.
    mOwned = true;
    checkStatus(unconfigured, kErrConfiguration, "UnconfigureDevice");

    UsbIoConfiguration configuration{};
    configuration.configurationIndex = kConfigurationIndex;
    configuration.interfaceCount = 1;
    // kMaxTransfer as the interface's maximum transfer size matches read's limit and write's chunk
    // size.
    configuration.interfaces[0] = UsbIoInterfaceSetting{kInterface, kAlternateSetting, kMaxTransfer};
    checkStatus(mDevice->SetConfiguration(configuration), kErrConfiguration, "SetConfiguration");

    // The driver's request time-out is set, then cleared again, each on freshly read parameters.
    for (const std::uint32_t timeoutMs : {kRequestTimeoutMs, std::uint32_t{0}}) {
        // The list holds two values, so the read-modify-write runs twice; each pass writes the
        // parameters' other fields back as they were read.
        UsbIoDeviceParameters parameters{};
        checkStatus(mDevice->GetDeviceParameters(parameters), kErrConfiguration, "GetDeviceParameters");
        parameters.requestTimeoutMs = timeoutMs;
        checkStatus(mDevice->SetDeviceParameters(parameters), kErrConfiguration, "SetDeviceParameters");
    }

    // The endpoint is the pipe number plus the direction bit, so only the IN pipe is bound with
    // 0x80 set.
    openPipe(kPipeOut, 0);
    openPipe(kPipeIn, kDirectionIn);
    checkStatus(mPipeOut->ResetPipe(), kErrPipeReset, "Reset(out)");
    checkStatus(mPipeIn->ResetPipe(), kErrPipeReset, "Reset(in)");
}

void USBDevice_Thesycon::openPipe(std::uint8_t pipe, std::uint8_t direction)
{
    CUsbIoPipe& object = selectPipe(pipe);
    const auto endpoint = static_cast<std::uint8_t>(pipe + direction);
    // Each pipe has a handle of its own on the same path. The endpoint is formatted as unsigned
    // because a uint8_t would print as a character.
    checkStatus(object.Open(mWidePath, false), kErrNotConnected,
                (boost::format("Can't open pipe 0x%1$02X") % unsigned{endpoint}).str());
    checkStatus(object.Bind(endpoint), kErrConfiguration,
                (boost::format("IoctlSync 0x%1$02X") % unsigned{endpoint}).str());
}

void USBDevice_Thesycon::close()
{
    // isOpen reflects only the device handle, so a close on a closed device does nothing.
    if (!isOpen()) {
        return;
    }
    // Statuses are of no interest here: the device is being let go, perhaps after it has gone.
    // A device held by another program is left as it is: a reset would cut its transfers short.
    if (mOwned) {
        // Resetting the device and aborting both pipes comes before any handle is closed.
        mDevice->ResetDevice();
        mPipeIn->AbortPipe();
        mPipeOut->AbortPipe();
    }
    // The pipe handles are closed before the device is unconfigured and its handle closed.
    mPipeIn->Close();
    mPipeOut->Close();
    if (mOwned) {
        mDevice->UnconfigureDevice();
    }
    mDevice->Close();
    // Clearing mOwned keeps a later open that fails the in-use check from inheriting the right to
    // reset.
    mOwned = false;
}

void USBDevice_Thesycon::requireOpen() const
{
    if (!isOpen()) {
        throw TabrixException(kErrNotOpen, "Device not open");
    }
}

CUsbIoPipe& USBDevice_Thesycon::selectPipe(std::uint8_t pipe)
{
    // A closed device gives kErrNotOpen before an unknown pipe can give kErrInvalidPipe.
    requireOpen();
    switch (pipe) {
    case kPipeIn:
        return *mPipeIn;
    case kPipeOut:
        return *mPipeOut;
    default:
        throw TabrixException(kErrInvalidPipe, "Invalid pipe");
    }
}

void USBDevice_Thesycon::vendorRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                       bool deviceToHost, std::vector<std::uint8_t>& buffer)
{
    requireOpen();
    // The 1 ms wait goes through Clock, so under a test's VirtualClock time moves on without a
    // real sleep.
    Kalder::Utilities::Clock::sleepFor(std::chrono::milliseconds(1));
    // A control transfer's data stage has a 16-bit length.
    if (buffer.size() > 0xFFFF) {
        throw TabrixException(kErrVendorRequest,
                              "Vendor Request failed: " + UsbIoStatus::text(UsbIoStatus::InvalidParameter));
    }
    // The fields are flags 0, vendor type, device recipient, reserved bits 0, then the request,
    // value and index.
    const UsbIoClassOrVendorRequest record{
        0,    UsbIoClassOrVendorRequest::kTypeVendor, UsbIoClassOrVendorRequest::kRecipientDevice, 0, request, value,
        index};
    auto length = static_cast<DWORD>(buffer.size());
    // An empty buffer goes as null with length 0, a request with no data stage.
    void* data = buffer.empty() ? nullptr : buffer.data();
    const DWORD status = deviceToHost ? mDevice->ClassOrVendorInRequest(data, length, record)
                                      : mDevice->ClassOrVendorOutRequest(data, length, record);
    if (status != UsbIoStatus::Success) {
        throw TabrixException(kErrVendorRequest, "Vendor Request failed: " + UsbIoStatus::text(status));
    }
}

void USBDevice_Thesycon::read(std::uint8_t pipe, std::uint8_t* destination, std::uint32_t& length)
{
    requireOpen();
    // The limit is checked before the pipe, so an oversized read fails even when it names the
    // wrong pipe.
    if (length > kMaxTransfer) {
        throw TabrixException(kErrRead, boost::format("Too big read (%1%) on pipe %2%") % length % unsigned{pipe});
    }
    CUsbIoPipe& object = selectPipe(pipe);
    // selectPipe already rejects unknown pipes; this rejects the OUT pipe with the driver's
    // direction status.
    if (pipe != kPipeIn) {
        fail(kErrRead, "ReadSync", UsbIoStatus::InvalidDirection);
    }
    if (destination == nullptr && length > 0) {
        fail(kErrRead, "ReadSync", UsbIoStatus::InvalidParameter);
    }
    // transferred carries the requested size in and the bytes read out.
    DWORD transferred = length;
    const DWORD status = object.ReadSync(destination, transferred, kBulkTimeoutMs);
    length = std::min<std::uint32_t>(transferred, length);
    // Bytes that came before the time-out are handed out rather than lost.
    if (status == UsbIoStatus::Timeout && length == 0) {
        // The pipe is reset before the throw; the reset's own status is ignored.
        object.ResetPipe();
        throw TabrixException(kErrRead, readTimeoutMessage(pipe));
    }
    // A table that has gone would otherwise look like one that keeps sending nothing.
    if (isDeviceGone(status)) {
        fail(kErrRead, "ReadSync", status);
    }
    // Other failures show as the bytes received so far (usually none); the caller's budget decides.
}

void USBDevice_Thesycon::writeChunk(CUsbIoPipe& pipe, const std::uint8_t* data, std::uint32_t size)
{
    // A success status with fewer bytes written than asked still throws.
    DWORD transferred = size;
    checkStatus(pipe.WriteSync(data, transferred, kBulkTimeoutMs), kErrWrite, "WriteSync");
    if (transferred != size) {
        throw TabrixException(kErrWrite, "Write transfer not complete");
    }
}

void USBDevice_Thesycon::write(std::uint8_t pipe, const std::vector<std::uint8_t>& data)
{
    CUsbIoPipe& object = selectPipe(pipe);
    if (pipe != kPipeOut) {
        fail(kErrWrite, "WriteSync", UsbIoStatus::InvalidDirection);
    }
    // Every chunk must go out whole: a short chunk would silently drop bytes from the middle.
    std::size_t offset = 0;
    // do-while sends one zero-length chunk for empty data. Data of two and a half times
    // kMaxTransfer goes out as two full chunks and one half chunk.
    do {
        // offset never exceeds data.size(), so the subtraction cannot wrap.
        const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(kMaxTransfer, data.size() - offset));
        writeChunk(object, data.data() + offset, size);
        offset += size;
    } while (offset < data.size());
}

std::string USBDevice_Thesycon::serialNumber()
{
    requireOpen();
    std::array<std::uint8_t, kDeviceDescriptorSize> device{};
    DWORD length = device.size();
    checkStatus(mDevice->GetDeviceDescriptor(device.data(), length), kErrDescriptor, "GetDeviceDescriptor");
    // A descriptor cut short holds no serial-number index to trust.
    if (length <= kSerialNumberIndexOffset) {
        fail(kErrDescriptor, "GetDeviceDescriptor", UsbIoStatus::ShortTransfer);
    }
    const std::uint8_t index = device[kSerialNumberIndexOffset];
    // A string index of 0 means the device has no serial-number string, and the result is empty.
    if (index == 0) {
        return {};
    }
    std::array<std::uint8_t, kStringDescriptorSize> text{};
    length = text.size();
    checkStatus(mDevice->GetStringDescriptor(text.data(), length, index, 0), kErrDescriptor, "GetStringDescriptor");
    // The span is bounded by both the reported length and the array, so a larger count from the
    // driver cannot read past the buffer.
    return UsbStringDescriptor::text(
        std::span<const std::uint8_t>(text.data(), std::min<std::size_t>(length, text.size())));
}

} // namespace Kalder::DeviceDriver::Tabrix::USB
