/*
 * Wraps a USBDevice so that each call is forwarded and logged. Every public method fills a
 * UsbExchange with its kind and inputs. recorded then runs the real call, stamps the start time
 * and duration from the recorder's clock, and writes the exchange whether the call returned or
 * threw. Results that exist only afterwards, such as bytes read, are added by the done callback
 * before the write.
 */
#include "usb/session/RecordingUsbDevice.h"

#include "utilities/KalderException.h"

#include <exception>

namespace Kalder::DeviceDriver::Tabrix::USB {

RecordingUsbDevice::RecordingUsbDevice(std::shared_ptr<USBDevice> device, std::string path,
                                       std::shared_ptr<UsbRecorder> recorder)
    : USBDevice("Tabrix.USB.Device"), mDevice(std::move(device)), mPath(std::move(path)), mRecorder(std::move(recorder))
{
}

template <typename Call, typename Done>
void RecordingUsbDevice::recorded(UsbExchange exchange, Call&& call, Done&& done)
{
    exchange.path = mPath;
    // Taken before the call, so tookUs spans the wrapped device's whole call, failed or not.
    exchange.atUs = mRecorder->elapsedUs();
    try {
        call();
    } catch (const Kalder::Utilities::KalderException& failure) {
        exchange.tookUs = mRecorder->elapsedUs() - exchange.atUs;
        exchange.failure = UsbExchange::Failure{static_cast<std::uint32_t>(failure.code()), failure.what()};
        mRecorder->write(exchange, mPath);
        throw;
    } catch (const std::exception& failure) {
        exchange.tookUs = mRecorder->elapsedUs() - exchange.atUs;
        exchange.failure = UsbExchange::Failure{0, failure.what()};
        mRecorder->write(exchange, mPath);
        throw;
    }
    exchange.tookUs = mRecorder->elapsedUs() - exchange.atUs;
    // done runs only after success, so a failed call never records result bytes.
    done(exchange);
    mRecorder->write(exchange, mPath);
}

void RecordingUsbDevice::open()
{
    UsbExchange exchange;
    exchange.kind = UsbExchange::Kind::Open;
    exchange.path = mPath;
    recorded(
        exchange, [this] { mDevice->open(); }, [](UsbExchange&) {});
}

void RecordingUsbDevice::close()
{
    UsbExchange exchange;
    exchange.kind = UsbExchange::Kind::Close;
    recorded(
        exchange, [this] { mDevice->close(); }, [](UsbExchange&) {});
}

void RecordingUsbDevice::vendorRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                       bool deviceToHost, std::vector<std::uint8_t>& buffer)
{
    UsbExchange exchange;
    exchange.kind = UsbExchange::Kind::VendorRequest;
    exchange.request = request;
    exchange.value = value;
    exchange.index = index;
    exchange.deviceToHost = deviceToHost;
    // For an in request the buffer's size is the room offered, so only that length is logged up
    // front; an out request logs the bytes it sends.
    if (deviceToHost) {
        exchange.length = static_cast<std::uint32_t>(buffer.size());
    } else {
        exchange.data = buffer;
    }
    recorded(
        exchange, [&] { mDevice->vendorRequest(request, value, index, deviceToHost, buffer); },
        [&](UsbExchange& done) {
            if (deviceToHost) {
                done.data = buffer;
            }
        });
}

void RecordingUsbDevice::read(std::uint8_t pipe, std::uint8_t* destination, std::uint32_t& length)
{
    UsbExchange exchange;
    exchange.kind = UsbExchange::Kind::Read;
    exchange.pipe = pipe;
    // length is both in and out: the room is saved before the device overwrites it with the count
    // received.
    const std::uint32_t room = length;
    recorded(
        exchange, [&] { mDevice->read(pipe, destination, length); },
        [&](UsbExchange& done) {
            // Only what the buffer can hold: a device that claims more has not written more.
            const std::uint32_t received = length < room ? length : room;
            done.data.assign(destination, destination + received);
        });
}

void RecordingUsbDevice::write(std::uint8_t pipe, const std::vector<std::uint8_t>& data)
{
    UsbExchange exchange;
    exchange.kind = UsbExchange::Kind::Write;
    exchange.pipe = pipe;
    exchange.data = data;
    recorded(
        exchange, [&] { mDevice->write(pipe, data); }, [](UsbExchange&) {});
}

std::string RecordingUsbDevice::serialNumber()
{
    UsbExchange exchange;
    exchange.kind = UsbExchange::Kind::SerialNumber;
    std::string serial;
    recorded(
        exchange, [&] { serial = mDevice->serialNumber(); },
        [&](UsbExchange& done) { done.data.assign(serial.begin(), serial.end()); });
    return serial;
}

} // namespace Kalder::DeviceDriver::Tabrix::USB
