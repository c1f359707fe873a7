/*
 * Simulates a table behind the USB bridge for tests. Each write is recorded with its virtual time
 * and answered by queueing the next scripted Reply, or else the responder's Reply, onto mIn.
 * read() then hands that queue out one transfer at a time: a Step first gives its idleReads
 * status-only transfers, each advancing the virtual clock, and then its bytes in packets that each
 * carry the two status bytes. install() makes the factory return this object for the "script"
 * scheme, and open() must succeed before read() or write() can be used.
 */
#include "ScriptedTable.h"

#include "usb/USBDeviceFactory.h"
#include "utilities/TabrixException.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace TabrixTest {

using Kalder::DeviceDriver::Tabrix::TabrixException;
using Kalder::DeviceDriver::Tabrix::USB::USBDeviceFactory;

namespace {
// Modem status of the bridge: bit 0 set marks a transfer that carries data.
constexpr std::uint8_t kStatus0 = 0x01;
constexpr std::uint8_t kStatus1 = 0x60;
} // namespace

// mClock is held by reference, so the clock must outlive the table.
ScriptedTable::ScriptedTable(Kalder::Utilities::VirtualClock& clock, unsigned msPerIdleRead)
    : USBDevice("Test.ScriptedTable"), mClock(clock), mMsPerIdleRead(msPerIdleRead)
{
}

void ScriptedTable::install(const std::shared_ptr<ScriptedTable>& table)
{
    // The lambda keeps a copy of the shared pointer and ignores the path, so every "script" path
    // yields this same table, and the registration keeps it alive.
    USBDeviceFactory::registerScheme("script", [table](const std::string&) { return table; });
}

void ScriptedTable::unregister()
{
    USBDeviceFactory::registerScheme("script", {});
}

// Steps go after any input still pending, so bytes queued now come out before a reply that a later
// write queues.
void ScriptedTable::queue(Reply steps)
{
    for (Step& step : steps)
        mIn.push_back(std::move(step));
}

void ScriptedTable::open()
{
    // Lets a test make the device look absent; mOpen stays false, so read and write keep throwing.
    if (failOpen)
        throw TabrixException(kErrNotConnected, "Device not connected 'script#table'");
    mOpen = true;
}

void ScriptedTable::vendorRequest(std::uint8_t request, std::uint16_t value, std::uint16_t, bool deviceToHost,
                                  std::vector<std::uint8_t>&)
{
    // Every vendor request is counted. Only a host-to-device request 9 changes timing, using the
    // low byte of value and at least 1: value 0x10 gives 16 ms, and value 0x0100 gives 1 ms.
    ++mVendorRequests;
    // The bridge's latency timer sets how often an idle bridge sends its status packet.
    if (request == 9 && !deviceToHost)
        mMsPerIdleRead = std::max<unsigned>(1, value & 0xFF);
}

void ScriptedTable::read(std::uint8_t, std::uint8_t* destination, std::uint32_t& length)
{
    if (!mOpen)
        throw TabrixException(kErrNotOpen, "Device not open");
    // Drops spent steps, meaning no idle reads left and no bytes, so an empty Step never costs a
    // read.
    while (!mIn.empty() && mIn.front().idleReads == 0 && mIn.front().bytes.empty())
        mIn.pop_front();
    // An idle read still owed by the front step is used up here and falls through to the
    // status-only transfer below.
    if (!mIn.empty() && mIn.front().idleReads > 0)
        --mIn.front().idleReads;
    else if (!mIn.empty()) {
        // Cut the bytes into the bridge's 64-byte packets, each with its two status bytes.
        const std::string bytes = std::move(mIn.front().bytes);
        mIn.pop_front();
        std::uint32_t out = 0;
        // Each packet carries 62 data bytes after the 2 status bytes. For 130 bytes the payloads
        // are 62, 62 and 6, so out = 64 + 64 + 8 = 136. The caller's buffer must hold all of out,
        // because it is filled before length is compared.
        for (std::size_t at = 0; at < bytes.size(); at += 62) {
            const std::size_t n = std::min<std::size_t>(62, bytes.size() - at);
            destination[out++] = kStatus0;
            destination[out++] = kStatus1;
            std::memcpy(destination + out, bytes.data() + at, n);
            out += static_cast<std::uint32_t>(n);
        }
        if (out > 0) {
            // length reports the smaller of the caller's size and the bytes produced.
            length = std::min(length, out);
            return;
        }
    }
    // Reached when the queue is empty or a step still owes idle reads. The read is counted,
    // virtual time moves on by mMsPerIdleRead, and a bare 2-byte status packet is returned.
    ++mIdleReads;
    mClock.advance(std::chrono::milliseconds(mMsPerIdleRead));
    destination[0] = kStatus0;
    destination[1] = kStatus1;
    length = 2;
}

void ScriptedTable::write(std::uint8_t, const std::vector<std::uint8_t>& data)
{
    if (!mOpen)
        throw TabrixException(kErrNotOpen, "Device not open");
    const std::string text(data.begin(), data.end());
    mWrites.push_back(text);
    // The time is taken before the answer is queued, so it marks when the frame was sent.
    mWriteTimes.push_back(mClock.currentTime());
    // A scripted reply comes before the responder, and each write uses at most one. With neither,
    // nothing is queued and later reads are idle.
    if (!mReplies.empty()) {
        queue(std::move(mReplies.front()));
        mReplies.pop_front();
    } else if (mResponder) {
        queue(mResponder(text));
    }
}

std::string ScriptedTable::serialNumber()
{
    ++mSerialNumberCalls;
    return serialText;
}

// Gives the two's complement of the byte sum modulo 256, so the body's bytes plus the checksum add
// to 0 mod 256. For "a" (0x61) that is 0x9f, giving "9f"; an empty text gives "00". Three chars
// hold the two digits and the terminator.
std::string checksum(const std::string& text)
{
    unsigned sum = 0;
    for (unsigned char c : text)
        sum += c;
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", (0x100 - (sum & 0xFF)) & 0xFF);
    return digits;
}

std::string frame(const std::string& body)
{
    return body + checksum(body) + "\r";
}

} // namespace TabrixTest

namespace TabrixTest {

ScriptedTable::Reply ScriptedFirmware::operator()(const std::string& request)
{
    // Skips character 0 and takes one character for "r", otherwise two: ":a1..." gives "a1". The
    // request must be at least two characters long.
    const std::string command = request.substr(1, request[1] == 'r' ? 1 : 2);
    commands.push_back(command);
    const auto digit = status.find(command);
    const auto found = data.find(command);
    // With status["a1"] = '3' and data["a1"] = "0107", the answer is frame(":$a130107"), sent
    // whole in one transfer.
    return {{frame(":$" + command + (digit == status.end() ? '0' : digit->second)
                   + (found == data.end() ? std::string() : found->second))}};
}

} // namespace TabrixTest
