/*
 * Builds the line protocol's frames and reads host frames byte by byte. A frame is a start
 * character, text, two hex checksum digits and a carriage return. The checksum makes all
 * characters before it plus the checksum byte add up to zero modulo 256.
 */
#include "sim/table/FrameCodec.h"

#include <boost/format.hpp>

namespace Kalder::DeviceDriver::Tabrix::Sim {

namespace {
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

std::uint8_t lineChecksum(const std::string& characters)
{
    // Subtracts each character from zero. For ;r, 0x3B + 0x72 = 0xAD, which gives 0x53.
    std::uint8_t sum = 0;
    for (char c : characters)
        sum = static_cast<std::uint8_t>(sum - static_cast<std::uint8_t>(c));
    return sum;
}

char errorDigit(unsigned value)
{
    // Values 10 to 35 become A to Z, so 12 reads C; larger values wrap round the alphabet.
    return value < 10 ? static_cast<char>('0' + value) : static_cast<char>('A' + (value - 10) % 26);
}

std::string encodeAnswer(Ack ack, const std::string& echo, std::optional<unsigned> error, const std::string& data)
{
    std::string frame = ":";
    frame += static_cast<char>(ack);
    frame += echo;
    if (error)
        frame += errorDigit(*error);
    frame += data;
    frame += (boost::format("%02x\r") % static_cast<unsigned>(lineChecksum(frame))).str();
    return frame;
}

std::string encodeCommand(const std::string& lettersAndRequest)
{
    const std::string frame = ";" + lettersAndRequest;
    return frame + (boost::format("%02x\r") % static_cast<unsigned>(lineChecksum(frame))).str();
}

std::optional<HostFrame> FrameDecoder::push(std::uint8_t byte)
{
    if (byte == ';') {
        // A start character always begins a new frame: the rest of a broken one is lost.
        mCollecting = true;
        mOverflow = false;
        mFrame.assign(1, ';');
        return std::nullopt;
    }
    if (!mCollecting)
        return std::nullopt;
    if (byte != '\r') {
        // An overlong frame is still read up to its CR and is then dropped without a result.
        if (mFrame.size() >= kMaxFrame)
            mOverflow = true;
        else
            mFrame += static_cast<char>(byte);
        return std::nullopt;
    }
    mCollecting = false;
    if (mOverflow)
        return std::nullopt;

    HostFrame frame;
    // Fewer than three characters cannot hold a checksum, so the frame is returned with its fields
    // unset.
    if (mFrame.size() < 3)
        return frame;
    const int high = hexValue(mFrame[mFrame.size() - 2]);
    const int low = hexValue(mFrame[mFrame.size() - 1]);
    // The body drops the start character and the two checksum digits; hexValue reads either letter
    // case.
    frame.body = mFrame.substr(1, mFrame.size() - 3);
    frame.checksumOk =
        high >= 0 && low >= 0
        && lineChecksum(mFrame.substr(0, mFrame.size() - 2)) == static_cast<std::uint8_t>(high << 4 | low);
    return frame;
}

void FrameDecoder::reset()
{
    mCollecting = false;
    mOverflow = false;
    mFrame.clear();
}

} // namespace Kalder::DeviceDriver::Tabrix::Sim
