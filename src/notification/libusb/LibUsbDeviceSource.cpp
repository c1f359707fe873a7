/*
 * Watches the USB buses through libusb, with one context per subscription. The constructor starts
 * libusb and either registers a hotplug callback served by an event thread or, failing that,
 * starts a thread that compares device-list snapshots every kPollInterval. Either way the listener
 * is called on that thread. The destructor stops the thread before it tears down the callback and
 * the context. Enumeration of present devices goes to a separate libusb helper.
 */
#include "notification/libusb/LibUsbDeviceSource.h"

#include "notification/USBNotification.h"
#include "usb/libusb/UsbDeviceEnumeration_LibUsb.h"

#include <boost/format.hpp>
#include <libusb.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace Kalder::Utilities::USB {

namespace {

std::optional<std::string> pathOf(libusb_device* device)
{
    return Kalder::DeviceDriver::Tabrix::USB::libUsbDevicePath(device);
}

// A snapshot of every present device that has a readable path; empty when libusb cannot list
// devices. Freeing with 1 drops the references the list took.
std::set<std::string> presentPaths(libusb_context* context)
{
    std::set<std::string> paths;
    libusb_device** list = nullptr;
    if (libusb_get_device_list(context, &list) < 0) {
        return paths;
    }
    for (libusb_device** entry = list; *entry != nullptr; ++entry) {
        if (auto path = pathOf(*entry)) {
            paths.insert(std::move(*path));
        }
    }
    libusb_free_device_list(list, 1);
    return paths;
}

// One listener's view of the USB buses: a libusb context and the thread that runs its events.
class LibUsbSubscription final : public DeviceSource::Subscription {
public:
    LibUsbSubscription(DeviceSource::ChangeListener listener, const Kalder::Utilities::Logging::Loggable& logger)
        : mListener(std::move(listener))
    {
        const int status = libusb_init(&mContext);
        // Null marks a context that never started, so the destructor neither interrupts nor exits
        // it; no thread starts and nothing is reported.
        if (status != 0) {
            mContext = nullptr;
            logger.log(
                (boost::format("No USB bus to watch: libusb could not start (%1%)") % libusb_error_name(status)).str());
            return;
        }
        if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0) {
            // Flags 0 leave out LIBUSB_HOTPLUG_ENUMERATE, so devices already present are not
            // reported. Because this is passed as the user data, the callback must be deregistered
            // before the object goes.
            const int registered = libusb_hotplug_register_callback(
                mContext, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, 0,
                LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                &LibUsbSubscription::hotplugEvent, this, &mHotplugHandle);
            if (registered == LIBUSB_SUCCESS) {
                mHotplugRegistered = true;
                mThread = std::thread([this] { runEvents(); });
                return;
            }
            logger.log((boost::format("libusb hotplug registration failed (%1%); polling the device list instead")
                        % libusb_error_name(registered))
                           .str());
        } else {
            logger.log("libusb has no hotplug support here; polling the device list instead");
        }
        // The starting snapshot is taken here, before the thread runs, so the first poll reports
        // only the changes since subscribing.
        mThread = std::thread([this, known = presentPaths(mContext)]() mutable { runPolling(std::move(known)); });
    }

    ~LibUsbSubscription() override
    {
        {
            // Set under mStopMutex so that the polling thread cannot check the flag and then miss
            // the notify before it starts waiting.
            const std::lock_guard lock(mStopMutex);
            mStopping = true;
        }
        mStopped.notify_all();
        if (mContext != nullptr) {
            libusb_interrupt_event_handler(mContext);
        }
        if (mThread.joinable()) {
            mThread.join();
        }
        // Deregistered and exited only after the join, so no callback runs against a torn-down
        // context.
        if (mHotplugRegistered) {
            libusb_hotplug_deregister_callback(mContext, mHotplugHandle);
        }
        if (mContext != nullptr) {
            libusb_exit(mContext);
        }
    }

    LibUsbSubscription(const LibUsbSubscription&) = delete;
    LibUsbSubscription& operator=(const LibUsbSubscription&) = delete;

private:
    // Runs inside libusb's event handling, where no I/O on the device is allowed: only queue the event.
    static int LIBUSB_CALL hotplugEvent(libusb_context*, libusb_device* device, libusb_hotplug_event event,
                                        void* userData)
    {
        auto* self = static_cast<LibUsbSubscription*>(userData);
        if (auto path = pathOf(device)) {
            self->mListener(*path, event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
        }
        // Returning 0 keeps the callback registered; a nonzero value would make libusb drop it.
        return 0;
    }

    void runEvents()
    {
        const auto waitUs = std::chrono::microseconds(LibUsbDeviceSource::kEventWait).count();
        // With kEventWait at 10000 ms, waitUs is 10000000, giving a timeval of 10 s and 0 us.
        timeval wait{static_cast<long>(waitUs / 1000000), static_cast<long>(waitUs % 1000000)};
        while (!mStopping) {
            libusb_handle_events_timeout_completed(mContext, &wait, nullptr);
        }
    }

    void runPolling(std::set<std::string> known)
    {
        // One wake per interval; a stop ends the wait at once.
        while (true) {
            {
                std::unique_lock lock(mStopMutex);
                // The predicate makes wait_for return true on a stop, and false when the interval
                // simply runs out, which leads to a poll.
                if (mStopped.wait_for(lock, LibUsbDeviceSource::kPollInterval, [this] { return mStopping.load(); }))
                    return;
            }
            std::set<std::string> present = presentPaths(mContext);
            // Removals are reported before arrivals: with known {a, b} and present {b, c}, a
            // leaves, then c arrives, and {b, c} becomes the known set.
            for (const std::string& path : known) {
                if (!present.contains(path)) {
                    mListener(path, false);
                }
            }
            for (const std::string& path : present) {
                if (!known.contains(path)) {
                    mListener(path, true);
                }
            }
            known = std::move(present);
        }
    }

    DeviceSource::ChangeListener mListener;
    libusb_context* mContext = nullptr;
    libusb_hotplug_callback_handle mHotplugHandle = 0;
    bool mHotplugRegistered = false;
    // Set before libusb_interrupt_event_handler wakes the event thread (or mStopped the polling
    // one), which then ends.
    std::atomic<bool> mStopping{false};
    std::mutex mStopMutex;
    std::condition_variable mStopped;
    std::thread mThread;
};

} // namespace

LibUsbDeviceSource::LibUsbDeviceSource() : Loggable(USBNotification::kLogCategory) {}

std::vector<std::string> LibUsbDeviceSource::devicePaths(int vendorId, int productId)
{
    // IDs outside 1 to 0xFFFF are refused before the cast to uint16, where 0x10001 would otherwise
    // become 1.
    if (vendorId <= 0 || vendorId > 0xFFFF || productId <= 0 || productId > 0xFFFF) {
        return {};
    }
    return Kalder::DeviceDriver::Tabrix::USB::findLibUsbDevicePaths(static_cast<std::uint16_t>(vendorId),
                                                                    static_cast<std::uint16_t>(productId));
}

std::unique_ptr<DeviceSource::Subscription> LibUsbDeviceSource::subscribe(ChangeListener listener)
{
    // The source itself serves as the logger, which is used only while the subscription is built.
    return std::make_unique<LibUsbSubscription>(std::move(listener), *this);
}

} // namespace Kalder::Utilities::USB
