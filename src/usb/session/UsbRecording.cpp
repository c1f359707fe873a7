/*
 * Converts the recording types to and from text: a header line, then one JSON object per exchange.
 * toJsonLine writes the exchange lines by hand so their keys keep a fixed order. Reading goes
 * load, then parse, then exchangeFrom. number and text check each field, and bad throws
 * kErrBadRecording naming the file and the 1-based line. Byte strings travel as JSON strings of
 * characters U+0000 to U+00FF, converted by bytesToUtf8 and utf8ToBytes. parse also gives a path
 * to each line that lacks one, and rejects a line naming a table that no earlier open opened.
 */
#include "usb/session/UsbRecording.h"

#include "usb/USBDevice.h"
#include "utilities/TabrixException.h"
#include "utilities/WideText.h"

#include <boost/format.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <fstream>
#include <set>
#include <sstream>

namespace Kalder::DeviceDriver::Tabrix::USB {

namespace {

using Json = nlohmann::json;

// The value of the header's "recording" key; parse accepts a first line only when it carries
// exactly this.
constexpr const char* kMagic = "tabrix-usb";

// Bytes travel as a JSON string of one character per byte (U+0000 to U+00FF): the table's line
// protocol stays readable, and written with ASCII escapes every other byte shows as \u00XX.
std::string bytesToUtf8(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (const std::uint8_t byte : bytes) {
        if (byte < 0x80) {
            text.push_back(static_cast<char>(byte));
        } else {
            // A byte of 0x80 or more becomes two UTF-8 bytes. For 0xE9: 0xC0|(0xE9>>6) = 0xC3 and
            // 0x80|(0xE9&0x3F) = 0xA9.
            text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return text;
}

// The reverse; false for a character beyond U+00FF.
bool utf8ToBytes(const std::string& text, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        if (lead < 0x80) {
            bytes.push_back(lead);
        } else if ((lead == 0xC2 || lead == 0xC3) && i + 1 < text.size()) {
            bytes.push_back(
                static_cast<std::uint8_t>(((lead & 0x03) << 6) | (static_cast<std::uint8_t>(text[++i]) & 0x3F)));
        } else {
            return false;
        }
    }
    return true;
}

std::string codeText(std::uint32_t code)
{
    // Hex with a 0x prefix, for example 26 becomes "0x1a"; exchangeFrom reads it back through
    // stoul with base 0.
    return (boost::format("0x%1$x") % code).str();
}

// Marked noreturn, so callers may fall through after it without returning a value.
[[noreturn]] void bad(const std::string& name, int line, const std::string& what)
{
    throw TabrixException(UsbRecording::kErrBadRecording,
                          boost::format("Recording %1% line %2%: %3%") % name % line % what);
}

template <typename T>
T number(const Json& object, const char* key, const std::string& name, int line, std::int64_t low, std::int64_t high)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer()) {
        bad(name, line, std::string("\"") + key + "\" is missing or not a whole number");
    }
    // The value is read as int64 and checked against the bounds before the cast, so an
    // out-of-range value such as "request": 256 is rejected instead of wrapping to 0.
    const auto value = found->get<std::int64_t>();
    if (value < low || value > high) {
        bad(name, line, (boost::format("\"%1%\" %2% is out of range") % key % value).str());
    }
    return static_cast<T>(value);
}

std::string text(const Json& object, const char* key, const std::string& name, int line)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        bad(name, line, std::string("\"") + key + "\" is missing or not a string");
    }
    return found->get<std::string>();
}

std::optional<UsbExchange::Kind> kindOf(const std::string& name)
{
    using Kind = UsbExchange::Kind;
    // The names are matched through kindName, so reader and writer share one spelling of each
    // kind.
    for (const Kind kind :
         {Kind::Open, Kind::Close, Kind::VendorRequest, Kind::Read, Kind::Write, Kind::SerialNumber}) {
        if (name == kindName(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

UsbExchange exchangeFrom(const Json& object, const std::string& name, int line)
{
    using Kind = UsbExchange::Kind;
    UsbExchange exchange;
    exchange.line = line;
    // text throws first when "op" is missing or not a string, so object["op"] in the message below
    // always exists.
    const auto kind = kindOf(text(object, "op", name, line));
    if (!kind) {
        bad(name, line, "unknown \"op\" " + object["op"].dump());
    }
    exchange.kind = *kind;
    exchange.atUs = number<std::int64_t>(object, "t", name, line, 0, INT64_MAX);
    exchange.tookUs = number<std::int64_t>(object, "us", name, line, 0, INT64_MAX);
    // An open must name its table. Other kinds take a path only when the line has one; parse fills
    // in the rest.
    if (exchange.kind == Kind::Open || object.contains("path")) {
        exchange.path = text(object, "path", name, line);
    }
    switch (exchange.kind) {
    case Kind::Open:
        break;
    case Kind::VendorRequest:
        exchange.request = number<std::uint8_t>(object, "request", name, line, 0, 0xFF);
        exchange.value = number<std::uint16_t>(object, "value", name, line, 0, 0xFFFF);
        exchange.index = number<std::uint16_t>(object, "index", name, line, 0, 0xFFFF);
        if (!object.contains("in") || !object["in"].is_boolean()) {
            bad(name, line, "\"in\" is missing or not true or false");
        }
        exchange.deviceToHost = object["in"].get<bool>();
        if (exchange.deviceToHost) {
            // A length appears only on IN requests, bounded to the 16 bits a USB setup packet
            // gives the data stage.
            exchange.length = number<std::uint32_t>(object, "length", name, line, 0, 0xFFFF);
        }
        break;
    case Kind::Read:
    case Kind::Write:
        exchange.pipe = number<std::uint8_t>(object, "pipe", name, line, 0, 0xFF);
        break;
    case Kind::Close:
    case Kind::SerialNumber:
        break;
    }
    // "data" is optional on every kind; when it is absent the bytes stay empty.
    if (object.contains("data") && !utf8ToBytes(text(object, "data", name, line), exchange.data)) {
        bad(name, line, "\"data\" holds a character beyond \\u00ff");
    }
    // These bounds let the replay copy recorded bytes into the updater's buffer. A read fits one
    // transfer, and IN vendor data fits the requested length, which the replay requires to equal
    // the buffer size.
    if (exchange.kind == Kind::Read && exchange.data.size() > USBDevice::kMaxTransfer) {
        bad(name, line, "\"data\" is longer than a transfer");
    }
    if (exchange.kind == Kind::VendorRequest && exchange.deviceToHost && exchange.data.size() > exchange.length) {
        bad(name, line, "\"data\" is longer than the request's \"length\"");
    }
    if (object.contains("error")) {
        const Json& error = object["error"];
        if (!error.is_object()) {
            bad(name, line, "\"error\" is not an object");
        }
        UsbExchange::Failure failure;
        const std::string code = text(error, "code", name, line);
        try {
            std::size_t used = 0;
            // Base 0 reads the "0x" form written by codeText, and decimal too. used != size
            // rejects trailing text, and the explicit bound covers a 64-bit unsigned long.
            // invalid_argument and out_of_range both derive from logic_error, so one catch takes
            // them all.
            const unsigned long value = std::stoul(code, &used, 0);
            if (used != code.size() || value > 0xFFFFFFFFul) {
                throw std::out_of_range(code);
            }
            failure.code = static_cast<std::uint32_t>(value);
        } catch (const std::logic_error&) {
            bad(name, line, "\"code\" " + code + " is not a number such as 0x5001006");
        }
        failure.message = text(error, "message", name, line);
        exchange.failure = std::move(failure);
    }
    return exchange;
}

} // namespace

// A failed read counts as idle only when it is exactly the device's read time-out on the same
// pipe; any other failure is an answer. A successful read is idle at two bytes or fewer (status
// only): 2 bytes is idle, 3 is not.
bool UsbExchange::isIdleRead() const
{
    if (kind != Kind::Read) {
        return false;
    }
    if (failure) {
        return failure->code == USBDevice::kErrRead && failure->message == USBDevice::readTimeoutMessage(pipe);
    }
    return data.size() <= 2;
}

const char* kindName(UsbExchange::Kind kind)
{
    switch (kind) {
    case UsbExchange::Kind::Open:
        return "open";
    case UsbExchange::Kind::Close:
        return "close";
    case UsbExchange::Kind::VendorRequest:
        return "vendor";
    case UsbExchange::Kind::Read:
        return "read";
    case UsbExchange::Kind::Write:
        return "write";
    case UsbExchange::Kind::SerialNumber:
        return "serial";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

std::string toJsonLine(const RecordingHeader& header)
{
    // The header's keys in this order, the recording's kind first.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // ordered_json keeps keys in insertion order, so "recording" leads the line.
    object["recording"] = kMagic;
    object["format"] = header.format;
    object["program"] = header.program;
    object["version"] = header.version;
    object["path"] = header.path;
    object["started"] = header.started;
    return object.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

std::string toJsonLine(const UsbExchange& exchange)
{
    using Kind = UsbExchange::Kind;
    // nlohmann's objects sort their keys; a line is written by hand to keep the order readable.
    std::ostringstream out;
    const auto string = [](const std::string& value) {
        // The same replace handler serves paths and failure messages, so writing an exchange line
        // does not throw on their encoding.
        return Json(value).dump(-1, ' ', true, Json::error_handler_t::replace);
    };
    out << "{\"op\":\"" << kindName(exchange.kind) << '"';
    // Every line names its table: with several tables at work at once their calls interleave.
    if (exchange.kind == Kind::Open || !exchange.path.empty()) {
        out << ",\"path\":" << string(exchange.path);
    }
    switch (exchange.kind) {
    case Kind::Open:
        break;
    case Kind::VendorRequest:
        out << ",\"request\":" << unsigned{exchange.request} << ",\"value\":" << exchange.value
            << ",\"index\":" << exchange.index << ",\"in\":" << (exchange.deviceToHost ? "true" : "false");
        if (exchange.deviceToHost) {
            out << ",\"length\":" << exchange.length;
        }
        break;
    case Kind::Read:
    case Kind::Write:
        out << ",\"pipe\":" << unsigned{exchange.pipe};
        break;
    case Kind::Close:
    case Kind::SerialNumber:
        break;
    }
    // Every kind but open and close writes "data", even when empty (as "data":"").
    if (exchange.kind != Kind::Open && exchange.kind != Kind::Close) {
        out << ",\"data\":" << Json(bytesToUtf8(exchange.data)).dump(-1, ' ', true);
    }
    if (exchange.failure) {
        // The code goes out as a quoted hex string, not a JSON number.
        out << ",\"error\":{\"code\":\"" << codeText(exchange.failure->code)
            << "\",\"message\":" << string(exchange.failure->message) << '}';
    }
    // Timing ends every line.
    out << ",\"t\":" << exchange.atUs << ",\"us\":" << exchange.tookUs << '}';
    return out.str();
}

UsbRecording UsbRecording::parse(std::string_view recordingText, const std::string& name)
{
    UsbRecording recording;
    bool haveHeader = false;
    int lineNumber = 0;
    std::set<std::string> opened;
    std::string latestOpen;
    std::size_t start = 0;
    // Splits on '\n'. A blank line is skipped but still counted, so reported line numbers match
    // the file.
    while (start < recordingText.size()) {
        std::size_t end = recordingText.find('\n', start);
        if (end == std::string_view::npos) {
            end = recordingText.size();
        }
        std::string_view line = recordingText.substr(start, end - start);
        // Past a final line with no line feed, start becomes size + 1 and the loop ends.
        start = end + 1;
        ++lineNumber;
        // Drops one '\r' so files with CRLF line ends parse too.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.find_first_not_of(" \t") == std::string_view::npos) {
            continue;
        }
        Json object;
        try {
            object = Json::parse(line);
        } catch (const Json::exception& e) {
            bad(name, lineNumber, std::string("not JSON (") + e.what() + ")");
        }
        if (!object.is_object()) {
            bad(name, lineNumber, "not a JSON object");
        }
        // The first non-blank line must be the header; every later line is an exchange.
        if (!haveHeader) {
            if (!object.contains("recording") || object["recording"] != kMagic) {
                bad(name, lineNumber, "not a recording of USB exchanges (its first line must be the header)");
            }
            recording.header.format = number<int>(object, "format", name, lineNumber, 0, INT32_MAX);
            // Only the exact format is read; newer and older numbers are both rejected.
            if (recording.header.format != RecordingHeader::kFormat) {
                bad(name, lineNumber,
                    (boost::format("format %1% is not known to this program (it reads format %2%)")
                     % recording.header.format % RecordingHeader::kFormat)
                        .str());
            }
            recording.header.program = text(object, "program", name, lineNumber);
            recording.header.version = text(object, "version", name, lineNumber);
            recording.header.path = text(object, "path", name, lineNumber);
            recording.header.started = text(object, "started", name, lineNumber);
            haveHeader = true;
            continue;
        }
        UsbExchange exchange = exchangeFrom(object, name, lineNumber);
        // opened collects every path opened so far; latestOpen gives a path-less line its table.
        // Before any open, the header's path is used.
        if (exchange.kind == UsbExchange::Kind::Open) {
            opened.insert(exchange.path);
            latestOpen = exchange.path;
        } else if (exchange.path.empty()) {
            // A recording of an earlier version names the table on its opens only.
            exchange.path = latestOpen.empty() ? recording.header.path : latestOpen;
        } else if (opened.count(exchange.path) == 0) {
            bad(name, lineNumber,
                "\"path\" " + Json(exchange.path).dump(-1, ' ', true, Json::error_handler_t::replace)
                    + " names a table that no open before this line opened");
        }
        recording.exchanges.push_back(std::move(exchange));
    }
    // Reached with no header only when the text is empty or blank; lineNumber is then the count of
    // blank lines.
    if (!haveHeader) {
        bad(name, lineNumber, "the recording is empty");
    }
    return recording;
}

std::vector<std::string> UsbRecording::tables() const
{
    std::vector<std::string> paths;
    // Linear find keeps first-open order and drops repeated opens of the same table.
    for (const UsbExchange& exchange : exchanges) {
        if (exchange.kind == UsbExchange::Kind::Open
            && std::find(paths.begin(), paths.end(), exchange.path) == paths.end()) {
            paths.push_back(exchange.path);
        }
    }
    return paths;
}

UsbRecording UsbRecording::ofTable(const std::string& path) const
{
    UsbRecording recording;
    recording.header = header;
    // The header names the chosen table, so a UsbReplay built from the result serves this table.
    // After parse every exchange has a path, so equality alone selects the table's lines.
    recording.header.path = path;
    for (const UsbExchange& exchange : exchanges) {
        if (exchange.path == path) {
            recording.exchanges.push_back(exchange);
        }
    }
    return recording;
}

UsbRecording UsbRecording::load(const std::string& fileName)
{
    // Reads in 64 KiB pieces, checking the total size before each append and the length of the
    // unfinished line after it. An endless or oversized input therefore stops at most one piece
    // past its limit.
    std::ifstream file(Kalder::Utilities::pathFromUtf8(fileName), std::ios::binary);
    if (!file) {
        throw TabrixException(kErrBadRecording, boost::format("Cannot read the recording %1%") % fileName);
    }
    std::string content;
    std::array<char, 64 * 1024> piece;
    std::size_t lineStart = 0;
    int lineNumber = 1;
    while (file) {
        file.read(piece.data(), piece.size());
        // On the last partial piece, read sets eof and fail, but gcount still reports the bytes
        // got; the loop appends them, then ends.
        const auto got = static_cast<std::size_t>(file.gcount());
        if (content.size() + got > kMaxSize) {
            throw TabrixException(kErrBadRecording, boost::format("Recording %1% is larger than %2% bytes, more than "
                                                                  "any recording of this program")
                                                        % fileName % kMaxSize);
        }
        const std::size_t from = content.size();
        content.append(piece.data(), got);
        // lineStart and lineNumber follow the last line feed, so the current line's length is
        // measured across pieces. A line with no line feed that grows past kMaxLineLength is
        // reported at its own line number.
        for (std::size_t i = from; i < content.size(); ++i) {
            if (content[i] == '\n') {
                lineStart = i + 1;
                ++lineNumber;
            }
        }
        if (content.size() - lineStart > kMaxLineLength) {
            bad(fileName, lineNumber, (boost::format("longer than %1% bytes") % kMaxLineLength).str());
        }
    }
    // bad() tells a read error apart from a plain end of file, which also leaves the stream
    // failed.
    if (file.bad()) {
        throw TabrixException(kErrBadRecording, boost::format("Cannot read the recording %1%") % fileName);
    }
    return parse(content, fileName);
}

} // namespace Kalder::DeviceDriver::Tabrix::USB
