// Recordings written in a test: exchanges made with a few helpers, turned into a recording's text
// and read back, so that every replay in these tests also goes through the file format.
#pragma once

#include "usb/USBDevice.h"
#include "usb/session/UsbRecording.h"
#include "usb/session/UsbReplay.h"

#include <memory>
#include <string>
#include <vector>

namespace TabrixTest {

using Kalder::DeviceDriver::Tabrix::USB::RecordingHeader;
using Kalder::DeviceDriver::Tabrix::USB::UsbExchange;
using Kalder::DeviceDriver::Tabrix::USB::UsbRecording;
using Kalder::DeviceDriver::Tabrix::USB::UsbReplay;
using Kind = UsbExchange::Kind;

constexpr const char* kPath = "usb#vid_7ab1&pid_f1a5#1-1.4";

inline std::vector<std::uint8_t> bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

inline UsbExchange made(Kind kind, std::uint8_t pipe = 0, const std::string& data = {})
{
    UsbExchange exchange;
    exchange.kind = kind;
    exchange.pipe = pipe;
    exchange.data = bytes(data);
    return exchange;
}

inline UsbExchange opened(const std::string& path = kPath)
{
    UsbExchange exchange = made(Kind::Open);
    exchange.path = path;
    return exchange;
}
inline UsbExchange closed()
{
    return made(Kind::Close);
}
inline UsbExchange written(const std::string& data)
{
    return made(Kind::Write, 2, data);
}
/// A read that received this payload behind the bridge's two status bytes.
inline UsbExchange answered(const std::string& payload)
{
    return made(Kind::Read, 1, "1`" + payload);
}
/// A status-only read: the table had nothing to say.
inline UsbExchange idle()
{
    return made(Kind::Read, 1, "1`");
}
/// A read that ended in the device's time-out: the bridge sent nothing at all.
inline UsbExchange timedOut()
{
    UsbExchange exchange = made(Kind::Read, 1);
    exchange.failure = UsbExchange::Failure{0x5001006, "Read timeout on pipe 1"};
    return exchange;
}
inline UsbExchange vendor(std::uint8_t request, std::uint16_t value)
{
    UsbExchange exchange = made(Kind::VendorRequest);
    exchange.request = request;
    exchange.value = value;
    return exchange;
}
inline UsbExchange serial(const std::string& text)
{
    return made(Kind::SerialNumber, 0, text);
}
inline UsbExchange failing(UsbExchange exchange, std::uint32_t code, const std::string& message)
{
    exchange.failure = UsbExchange::Failure{code, message};
    return exchange;
}

inline std::string textOf(const std::vector<UsbExchange>& exchanges, const std::string& path = kPath)
{
    RecordingHeader header;
    header.program = "test";
    header.version = "0";
    header.path = path;
    header.started = "2026-01-01T00:00:00Z";
    std::string text = toJsonLine(header) + "\n";
    for (const UsbExchange& exchange : exchanges) {
        text += toJsonLine(exchange) + "\n";
    }
    return text;
}

/// The replay of these exchanges, read from their text as from a file "session.jsonl".
inline std::shared_ptr<UsbReplay> replayOf(const std::vector<UsbExchange>& exchanges)
{
    return std::make_shared<UsbReplay>(UsbRecording::parse(textOf(exchanges), "session.jsonl"), "session.jsonl");
}

} // namespace TabrixTest
