/*
 * Reaches a table through libusb. The constructor only parses the path into a bus, port chain and
 * IDs. open starts a private libusb context and finds the device at that location, then opens it
 * and detaches any kernel driver unless a program holds its serial port. It changes configuration
 * only when needed, claims interface 0, checks both bulk endpoints and clears their halts. read,
 * write, vendorRequest and serialNumber run synchronous transfers on the handle and turn libusb
 * failures into TabrixException with USBIO texts. close undoes open in reverse order, using the
 * flags open left behind.
 */
#include "usb/libusb/USBDevice_LibUsb.h"

#include "usb/UsbIoStatus.h"
#include "usb/UsbStringDescriptor.h"
#include "usb/libusb/LibUsbErrors.h"
#include "usb/linux/LinuxTtyUsage.h"
#include "utilities/Clock.h"
#include "utilities/TabrixException.h"

#include <boost/format.hpp>
#include <libusb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <span>

namespace Kalder::DeviceDriver::Tabrix::USB {

namespace {

// Kernel-driver handling, the claim and the endpoint check all use this one interface.
constexpr int kInterface = 0;
constexpr std::uint8_t kConfigurationIndex = 0;

// Every transfer failure message shares this shape, naming the operation and the reason text.
[[noreturn]] void fail(std::uint32_t code, const std::string& operation, const std::string& reason)
{
    throw TabrixException(code, boost::format("Error in UsbIo function: \"%1%\" Error: %2%") % operation % reason);
}

// Only negative codes fail; libusb's non-negative results, such as byte counts, pass through
// unchecked.
void check(int rc, std::uint32_t code, const std::string& operation)
{
    if (rc < 0) {
        fail(code, operation, LibUsbErrors::text(rc));
    }
}

// The message points the user to the doctor command to find the program holding the device.
[[noreturn]] void failInUse(std::uint32_t status)
{
    throw TabrixException(USBDevice::kErrInUse,
                          boost::format("Device already open by other process: %1% 'tabrix-fwupdate doctor' names "
                                        "the program that holds it.")
                              % UsbIoStatus::text(status));
}

// Releases a config descriptor when leaving scope.
struct ConfigDescriptor {
    libusb_config_descriptor* descriptor = nullptr;
    // Frees only what libusb actually filled in, so a throw after a failed get leaves nothing to
    // free.
    ~ConfigDescriptor()
    {
        if (descriptor != nullptr) {
            libusb_free_config_descriptor(descriptor);
        }
    }
};

} // namespace

// mLocation stays empty for a path that is not a valid libusb path; open then reports the device
// as not connected.
USBDevice_LibUsb::USBDevice_LibUsb(const std::string& devicePath)
    : USBDevice("Tabrix.USB.Device"), mPath(devicePath), mLocation(UsbDevicePath::parse(devicePath))
{
}

USBDevice_LibUsb::~USBDevice_LibUsb()
{
    try {
        close();
    } catch (...) { // NOLINT(bugprone-empty-catch): a destructor must not throw
    }
}

// Needs mLocation set, which open checks first. Takes the first device on the same bus whose port
// chain equals the stored one. std::equal with four iterators also requires equal length, so a
// root hub's empty chain never matches a parsed path, which always has ports.
libusb_device* USBDevice_LibUsb::findDevice(libusb_device** list) const
{
    for (libusb_device** entry = list; *entry != nullptr; ++entry) {
        libusb_device* device = *entry;
        if (libusb_get_bus_number(device) != mLocation->bus) {
            continue;
        }
        std::array<std::uint8_t, UsbDevicePath::kMaxPorts> ports{};
        const int count = libusb_get_port_numbers(device, ports.data(), static_cast<int>(ports.size()));
        // A negative count, an error such as a chain longer than kMaxPorts, is skipped rather than
        // compared.
        if (count < 0
            || !std::equal(ports.begin(), ports.begin() + count, mLocation->ports.begin(), mLocation->ports.end())) {
            continue;
        }
        // Another device plugged into the table's port is not the table.
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(device, &descriptor) != 0 || descriptor.idVendor != mLocation->vendorId
            || descriptor.idProduct != mLocation->productId) {
            // Returns null instead of searching on, because only one device can sit at a location;
            // a mismatch there means the table is absent.
            return nullptr;
        }
        return device;
    }
    return nullptr;
}

void USBDevice_LibUsb::open()
{
    // Reopening first releases the old handle and context.
    if (isOpen()) {
        close();
    }
    const auto notConnected = [this] {
        return TabrixException(kErrNotConnected, boost::format("Device not connected '%1%'") % mPath);
    };
    if (!mLocation) {
        throw notConnected();
    }
    // Without a USB bus (no usbfs) libusb cannot start; no table can be connected then either.
    if (libusb_init(&mContext) != 0) {
        // The pointer is cleared so that nothing is kept of a context that failed to start.
        mContext = nullptr;
        throw notConnected();
    }
    libusb_device** list = nullptr;
    // Starts as a no-device code, so a failed list or a location with no matching device ends in
    // the not-connected message below.
    int rc = LIBUSB_ERROR_NO_DEVICE;
    if (libusb_get_device_list(mContext, &list) >= 0) {
        if (libusb_device* device = findDevice(list)) {
            rc = libusb_open(device, &mHandle);
        }
        libusb_free_device_list(list, 1);
    }
    // Undoes what succeeded before throwing: the handle is dropped and the context released. Only
    // an access failure gets its own wording, with the permission advice that LibUsbErrors::text
    // adds.
    if (rc != 0) {
        mHandle = nullptr;
        libusb_exit(mContext);
        mContext = nullptr;
        if (rc == LIBUSB_ERROR_ACCESS) {
            throw TabrixException(kErrNotConnected,
                                  boost::format("No access to device '%1%': %2%") % mPath % LibUsbErrors::text(rc));
        }
        throw notConnected();
    }

    // A kernel driver bound to the bridge (e.g. a serial driver) would keep the interface from us.
    rc = libusb_kernel_driver_active(mHandle, kInterface);
    if (rc == 1) {
        // libusb would detach the driver even from under a program that holds its serial port.
        if (serialPortHeld()) {
            failInUse(UsbIoStatus::ExclusiveUse);
        }
        // mKernelDriverDetached records the detach so that close can reattach the driver.
        rc = libusb_detach_kernel_driver(mHandle, kInterface);
        if (rc == 0) {
            mKernelDriverDetached = true;
        } else if (rc == LIBUSB_ERROR_BUSY) {
            failInUse(UsbIoStatus::ExclusiveUse);
        } else if (rc != LIBUSB_ERROR_NOT_FOUND) {
            check(rc, kErrConfiguration, "DetachKernelDriver");
        }
    } else if (rc < 0 && rc != LIBUSB_ERROR_NOT_SUPPORTED) {
        check(rc, kErrConfiguration, "DetachKernelDriver");
    }

    // Setting the configuration that is already active would reset the device, so only change it.
    {
        ConfigDescriptor config;
        // Reads the descriptor at configuration index 0; its bConfigurationValue is the
        // configuration wanted.
        check(libusb_get_config_descriptor(libusb_get_device(mHandle), kConfigurationIndex, &config.descriptor),
              kErrConfiguration, "SetConfiguration");
        int current = 0;
        rc = libusb_get_configuration(mHandle, &current);
        // If the current configuration cannot be read, rc keeps that error and check below reports
        // it.
        if (rc == 0 && current != config.descriptor->bConfigurationValue) {
            rc = libusb_set_configuration(mHandle, config.descriptor->bConfigurationValue);
        }
        // A busy reply means another program holds an interface, and it is reported as the device
        // being in use.
        if (rc == LIBUSB_ERROR_BUSY) {
            failInUse(UsbIoStatus::ExclusiveUse);
        }
        check(rc, kErrConfiguration, "SetConfiguration");
    }

    // Claiming first means the endpoint check and the halt clearing run on an interface this
    // object holds.
    claimInterface();
    checkEndpoints();
    // Clearing both halts starts each pipe without a stall left over from an earlier session.
    check(libusb_clear_halt(mHandle, kEndpointOut), kErrPipeReset, "Reset(out)");
    check(libusb_clear_halt(mHandle, kEndpointIn), kErrPipeReset, "Reset(in)");
}

bool USBDevice_LibUsb::serialPortHeld() const
{
#ifdef __linux__
    // Falls back to configuration 1 when it cannot be read or the device is unconfigured, so
    // LinuxTtyUsage always gets a folder to look in.
    int configuration = 0;
    if (libusb_get_configuration(mHandle, &configuration) != 0 || configuration <= 0) {
        configuration = 1;
    }
    const LinuxTtyUsage::Roots roots;
    return LinuxTtyUsage::inUse(
        roots, LinuxTtyUsage::interfaceFolder(roots, mLocation->bus, mLocation->ports, configuration, kInterface));
#else
    return false;
#endif
}

void USBDevice_LibUsb::claimInterface()
{
    // mInterfaceClaimed is set only after a successful claim, so close resets and releases only an
    // interface this object holds.
    const int rc = libusb_claim_interface(mHandle, kInterface);
    if (rc == LIBUSB_ERROR_BUSY) {
        failInUse(UsbIoStatus::ExclusiveUse);
    }
    if (rc == LIBUSB_ERROR_NOT_FOUND) {
        // NOT_FOUND is reported with the InterfaceNotFound text instead of libusb's generic one.
        fail(kErrConfiguration, "ClaimInterface", UsbIoStatus::text(UsbIoStatus::InterfaceNotFound));
    }
    check(rc, kErrConfiguration, "ClaimInterface");
    mInterfaceClaimed = true;
}

void USBDevice_LibUsb::checkEndpoints()
{
    ConfigDescriptor config;
    const int rc = libusb_get_active_config_descriptor(libusb_get_device(mHandle), &config.descriptor);
    // The OUT endpoint is checked first, so when both are missing the error names the OUT pipe.
    for (const std::uint8_t endpoint : {kEndpointOut, kEndpointIn}) {
        const std::string operation = (boost::format("Can't open pipe 0x%1$02X") % unsigned{endpoint}).str();
        // rc is checked inside the loop so that a descriptor failure is reported under a pipe
        // name; it throws before descriptor is ever dereferenced.
        check(rc, kErrNotConnected, operation);
        bool found = false;
        // Only the first alternate setting of interface 0 is searched; a missing interface or
        // setting counts as the endpoint not being found.
        if (config.descriptor->bNumInterfaces > kInterface) {
            const libusb_interface& interface = config.descriptor->interface[kInterface];
            if (interface.num_altsetting > 0) {
                const libusb_interface_descriptor& setting = interface.altsetting[0];
                for (int i = 0; i < setting.bNumEndpoints; ++i) {
                    found = found || setting.endpoint[i].bEndpointAddress == endpoint;
                }
            }
        }
        if (!found) {
            fail(kErrNotConnected, operation, UsbIoStatus::text(UsbIoStatus::PipeNotFound));
        }
    }
}

void USBDevice_LibUsb::close()
{
    if (!isOpen()) {
        return;
    }
    // Failures are of no interest here: the device is being let go, perhaps after it has gone.
    // The synchronous transfers leave nothing pending, so there are no pipe transfers to abort.
    // Only the holder of the interface resets the device: after an open that found the table in
    // use by another program, a reset would cut that program's transfers short.
    if (mInterfaceClaimed) {
        // The reset comes before the release, while this object still holds the interface.
        libusb_reset_device(mHandle);
        libusb_release_interface(mHandle, kInterface);
    }
    if (mKernelDriverDetached) {
        libusb_attach_kernel_driver(mHandle, kInterface);
    }
    // The handle is closed before its context exits, as libusb requires.
    libusb_close(mHandle);
    libusb_exit(mContext);
    // Clearing the handle, context and flags lets a later open start from nothing.
    mHandle = nullptr;
    mContext = nullptr;
    mInterfaceClaimed = false;
    mKernelDriverDetached = false;
}

void USBDevice_LibUsb::requireOpen() const
{
    if (!isOpen()) {
        throw TabrixException(kErrNotOpen, "Device not open");
    }
}

std::uint8_t USBDevice_LibUsb::selectEndpoint(std::uint8_t pipe) const
{
    // A closed device is reported before a bad pipe number.
    requireOpen();
    switch (pipe) {
    // Pipe 1 maps to the IN endpoint and pipe 2 to the OUT endpoint; any other number is rejected.
    case kPipeIn:
        return kEndpointIn;
    case kPipeOut:
        return kEndpointOut;
    default:
        throw TabrixException(kErrInvalidPipe, "Invalid pipe");
    }
}

void USBDevice_LibUsb::vendorRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index, bool deviceToHost,
                                     std::vector<std::uint8_t>& buffer)
{
    requireOpen();
    Kalder::Utilities::Clock::sleepFor(std::chrono::milliseconds(1));
    // The data-stage length field is 16 bits, so a larger buffer cannot be sent and is rejected as
    // an invalid parameter.
    if (buffer.size() > 0xFFFF) {
        throw TabrixException(kErrVendorRequest,
                              "Vendor Request failed: " + UsbIoStatus::text(UsbIoStatus::InvalidParameter));
    }
    // Builds the request type from the vendor type, the device recipient and a direction bit taken
    // from deviceToHost.
    const auto type =
        static_cast<std::uint8_t>(unsigned{LIBUSB_REQUEST_TYPE_VENDOR} | unsigned{LIBUSB_RECIPIENT_DEVICE}
                                  | (deviceToHost ? unsigned{LIBUSB_ENDPOINT_IN} : unsigned{LIBUSB_ENDPOINT_OUT}));
    const int rc =
        libusb_control_transfer(mHandle, type, request, value, index, buffer.empty() ? nullptr : buffer.data(),
                                static_cast<std::uint16_t>(buffer.size()), kControlTimeoutMs);
    if (rc < 0) {
        throw TabrixException(kErrVendorRequest, "Vendor Request failed: " + LibUsbErrors::text(rc));
    }
}

void USBDevice_LibUsb::read(std::uint8_t pipe, std::uint8_t* destination, std::uint32_t& length)
{
    requireOpen();
    // The size is checked before the pipe, so a 0x20001-byte read fails as too big even on a valid
    // pipe.
    if (length > kMaxTransfer) {
        throw TabrixException(kErrRead, boost::format("Too big read (%1%) on pipe %2%") % length % unsigned{pipe});
    }
    const std::uint8_t endpoint = selectEndpoint(pipe);
    if (endpoint != kEndpointIn) {
        fail(kErrRead, "ReadSync", UsbIoStatus::text(UsbIoStatus::InvalidDirection));
    }
    // A null destination is allowed only for a zero-length read.
    if (destination == nullptr && length > 0) {
        fail(kErrRead, "ReadSync", UsbIoStatus::text(UsbIoStatus::InvalidParameter));
    }
    int transferred = 0;
    const int rc =
        libusb_bulk_transfer(mHandle, endpoint, destination, static_cast<int>(length), &transferred, kBulkTimeoutMs);
    // length is replaced by the bytes received even when the transfer failed.
    length = static_cast<std::uint32_t>(std::max(transferred, 0));
    // The result of clearing the halt is ignored; the outcome of the read itself decides what
    // follows.
    if (haltToClear(rc, length)) {
        libusb_clear_halt(mHandle, endpoint);
    }
    // Bytes that came before the time-out are handed out rather than lost.
    if (rc == LIBUSB_ERROR_TIMEOUT && length == 0) {
        // isReadTimeout recognises exactly this message; for example, a 512-byte read with nothing
        // arriving ends here with length 0.
        throw TabrixException(kErrRead, readTimeoutMessage(pipe));
    }
    // A table that has gone would otherwise look like one that keeps sending nothing.
    if (rc == LIBUSB_ERROR_NO_DEVICE) {
        fail(kErrRead, "ReadSync", LibUsbErrors::text(rc));
    }
    // Other failures show as the bytes received so far (usually none); the caller's budget decides.
}

bool USBDevice_LibUsb::haltToClear(int status, std::uint32_t received)
{
    // A timeout after, say, 64 bytes clears nothing, since the endpoint did answer.
    return (status == LIBUSB_ERROR_TIMEOUT && received == 0) || status == LIBUSB_ERROR_PIPE;
}

// One synchronous transfer; anything short of all size bytes counts as a failed write.
void USBDevice_LibUsb::writeChunk(std::uint8_t endpoint, const std::uint8_t* data, std::uint32_t size)
{
    int transferred = 0;
    // libusb takes a non-const buffer for both directions; an OUT transfer only reads it.
    const int rc = libusb_bulk_transfer(mHandle, endpoint, const_cast<std::uint8_t*>(data), static_cast<int>(size),
                                        &transferred, kBulkTimeoutMs);
    check(rc, kErrWrite, "WriteSync");
    if (static_cast<std::uint32_t>(transferred) != size) {
        throw TabrixException(kErrWrite, "Write transfer not complete");
    }
}

void USBDevice_LibUsb::write(std::uint8_t pipe, const std::vector<std::uint8_t>& data)
{
    // selectEndpoint also throws when the device is not open.
    const std::uint8_t endpoint = selectEndpoint(pipe);
    if (endpoint != kEndpointOut) {
        fail(kErrWrite, "WriteSync", UsbIoStatus::text(UsbIoStatus::InvalidDirection));
    }
    // Data up to kMaxTransfer, an empty vector included, goes out as a single transfer.
    if (data.size() <= kMaxTransfer) {
        writeChunk(endpoint, data.data(), static_cast<std::uint32_t>(data.size()));
        return;
    }
    // Every chunk must go out whole: a short chunk would silently drop bytes from the middle.
    for (std::size_t offset = 0; offset < data.size(); offset += kMaxTransfer) {
        // For 0x50000 bytes this sends 0x20000, 0x20000, then 0x10000; a failure part-way leaves
        // the earlier chunks already sent.
        const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(kMaxTransfer, data.size() - offset));
        writeChunk(endpoint, data.data() + offset, size);
    }
}

std::string USBDevice_LibUsb::serialNumber()
{
    requireOpen();
    libusb_device_descriptor descriptor{};
    check(libusb_get_device_descriptor(libusb_get_device(mHandle), &descriptor), kErrDescriptor, "GetDeviceDescriptor");
    // Index 0 means the device declares no serial-number string.
    if (descriptor.iSerialNumber == 0) {
        return {};
    }
    // Ask in the device's first language; a device without a language list gets language 0.
    std::array<unsigned char, 4> languages{};
    std::uint16_t language = 0;
    // String descriptor 0 lists language IDs from byte 2, little-endian; a reply shorter than 4
    // bytes holds none.
    if (libusb_get_string_descriptor(mHandle, 0, 0, languages.data(), static_cast<int>(languages.size())) >= 4) {
        language = static_cast<std::uint16_t>(languages[2] | (languages[3] << 8));
    }
    // 255 bytes hold any string descriptor, since its length byte cannot exceed that.
    std::array<unsigned char, 255> text{};
    const int rc = libusb_get_string_descriptor(mHandle, descriptor.iSerialNumber, language, text.data(),
                                                static_cast<int>(text.size()));
    check(rc, kErrDescriptor, "GetStringDescriptor");
    // After check, rc is non-negative and is the number of bytes received, which bounds the span.
    return UsbStringDescriptor::text(std::span<const std::uint8_t>(text.data(), static_cast<std::size_t>(rc)));
}

} // namespace Kalder::DeviceDriver::Tabrix::USB
