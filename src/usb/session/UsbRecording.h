// A recording of the USB exchanges with the tables: a header line, then one JSON object per line for
// every call on a device (open, vendor request, write, read, serial number, close) with the table it
// went to, the bytes that went each way, any failure, and when and how long. Written by
// UsbRecorder, read for replay. The JSON lives in UsbRecording.cpp only; this header is plain C++.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::USB {

/// The first line of a recording.
struct RecordingHeader {
    static constexpr int kFormat = 1;
    int format = kFormat;
    std::string program; ///< "tabrix-fwupdate", "tabrix-updater"
    std::string version; ///< the program's version
    std::string path;    ///< the device path of the first device opened
    std::string started; ///< UTC time of the first exchange, "2026-12-13T01:02:03Z"
};

/// One call on the device as it happened.
struct UsbExchange {
    enum class Kind { Open, Close, VendorRequest, Read, Write, SerialNumber };

    struct Failure {
        std::uint32_t code = 0;
        std::string message;
        bool operator==(const Failure&) const = default;
    };

    Kind kind = Kind::Open;
    /// The device path of the table the call went to. Every line of a recording names it, as
    /// several tables may be at work at once; a line that does not (a recording of an earlier
    /// version) belongs to the table of the latest open before it.
    std::string path;
    std::uint8_t pipe = 0;     ///< Read, Write
    std::uint8_t request = 0;  ///< VendorRequest
    std::uint16_t value = 0;   ///< VendorRequest
    std::uint16_t index = 0;   ///< VendorRequest
    bool deviceToHost = false; ///< VendorRequest: true for an IN request
    std::uint32_t length = 0;  ///< VendorRequest IN: the data stage's length
    /// Write and VendorRequest OUT: the bytes sent; Read and VendorRequest IN: the bytes received;
    /// SerialNumber: the string returned.
    std::vector<std::uint8_t> data;
    std::optional<Failure> failure; ///< the exception the call ended in
    std::int64_t atUs = 0;          ///< start of the call, microseconds after the recording began
    std::int64_t tookUs = 0;        ///< duration of the call, microseconds
    int line = 0;                   ///< where it was read from (1-based); 0 when not read from a file

    /// Whether the call goes from the updater to the device (everything but a read).
    bool isSent() const { return kind != Kind::Read; }
    /// A read in which the table had nothing to say: the bridge's status-only packet (at most two
    /// bytes) or the device's read time-out.
    bool isIdleRead() const;
};

/// The name of a kind as a recording writes it: "open", "close", "vendor", "read", "write", "serial".
const char* kindName(UsbExchange::Kind kind);

/// The header and exchanges as one line of JSON each (no line feed).
std::string toJsonLine(const RecordingHeader& header);
std::string toJsonLine(const UsbExchange& exchange);

/// A whole recording read back.
struct UsbRecording {
    /// The code of a recording that cannot be read.
    static constexpr std::uint32_t kErrBadRecording = 0x5001011;
    /// The largest recording read back: an update of a real table records about 1 MB.
    static constexpr std::size_t kMaxSize = 64 * 1024 * 1024;
    /// The longest line: the largest read (kMaxTransfer bytes) written with every byte escaped.
    static constexpr std::size_t kMaxLineLength = 1024 * 1024;

    RecordingHeader header;
    std::vector<UsbExchange> exchanges;

    /// The tables the recording holds: the paths of its opens, in the order each was first opened.
    std::vector<std::string> tables() const;
    /// The recording of one table: the header naming it, and only the exchanges with it.
    UsbRecording ofTable(const std::string& path) const;

    /// Parses a recording's text; every exchange comes back with its table's path. Throws
    /// TabrixException kErrBadRecording naming the line and what is wrong with it (a line naming a
    /// table that no open before it named, too); name goes into the messages (a file name).
    static UsbRecording parse(std::string_view text, const std::string& name);
    /// Reads a recording file; throws TabrixException kErrBadRecording when it cannot be read,
    /// holds more than kMaxSize bytes or a line longer than kMaxLineLength (read no further than
    /// that: a device such as /dev/zero ends at once).
    static UsbRecording load(const std::string& fileName);
};

} // namespace Kalder::DeviceDriver::Tabrix::USB
