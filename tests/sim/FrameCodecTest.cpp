// The table's frame reader and answer writer.
#include "sim/table/FrameCodec.h"

#include <gtest/gtest.h>

namespace Sim = Kalder::DeviceDriver::Tabrix::Sim;

namespace {

// Pushes the bytes one at a time into a single decoder and keeps each frame it completes.
std::vector<Sim::HostFrame> feed(const std::string& bytes)
{
    Sim::FrameDecoder decoder;
    std::vector<Sim::HostFrame> frames;
    for (char c : bytes)
        if (auto frame = decoder.push(static_cast<std::uint8_t>(c)))
            frames.push_back(*frame);
    return frames;
}

} // namespace

// A frame is ';', the body, two hex digits that make the byte sum of ';' and body zero modulo 256,
// and '\r'. For example, 0x3B+0x72 = 0xAD, and adding 0x53 gives 0x100.
TEST(FrameCodec, CommandFramesAsTheUpdaterWritesThem)
{
    EXPECT_EQ(Sim::encodeCommand("r"), ";r53\r");
    EXPECT_EQ(Sim::encodeCommand("u044"), ";u044b8\r");
}

TEST(FrameCodec, AnswerFrameBalancesToZeroAndCarriesDigitAndData)
{
    // ':' and '$' for a result, then the letters, error digit and data, make 15 characters; the
    // checksum and '\r' bring the frame to 18. A refusal ('&') has no digit or data, so it is 6
    // characters in all.
    const std::string frame = Sim::encodeAnswer(Sim::Ack::Result, "a1", 0, "0100010703");
    EXPECT_EQ(frame.substr(0, 15), ":$a100100010703");
    EXPECT_EQ(frame.size(), 18u);
    EXPECT_EQ(frame.back(), '\r');
    const std::uint8_t checksum = static_cast<std::uint8_t>(std::stoul(frame.substr(15, 2), nullptr, 16));
    EXPECT_EQ(checksum, Sim::lineChecksum(frame.substr(0, 15)));
    const std::string nak = Sim::encodeAnswer(Sim::Ack::Rejected, "r");
    EXPECT_EQ(nak.substr(0, 3), ":&r");
    EXPECT_EQ(nak.size(), 6u);
}

TEST(FrameCodec, ErrorDigits)
{
    EXPECT_EQ(Sim::errorDigit(0), '0');
    EXPECT_EQ(Sim::errorDigit(9), '9');
    EXPECT_EQ(Sim::errorDigit(10), 'A');
    EXPECT_EQ(Sim::errorDigit(12), 'C');
}

TEST(FrameCodec, DecoderFindsFramesAmongNoise)
{
    // Noise before the first ';' and the stray 0xFF between the two frames are skipped.
    const auto frames = feed("xx\r" + Sim::encodeCommand("a1") + "\xFF" + Sim::encodeCommand("u9000010"));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].body, "a1");
    EXPECT_TRUE(frames[0].checksumOk);
    EXPECT_EQ(frames[1].body, "u9000010");
    EXPECT_TRUE(frames[1].checksumOk);
}

struct DecodeCase {
    const char* name;
    std::string bytes;
    bool framed;
    bool checksumOk;
};

class FrameDecoderCases : public testing::TestWithParam<DecodeCase> {};

TEST_P(FrameDecoderCases, Decodes)
{
    const auto frames = feed(GetParam().bytes);
    ASSERT_EQ(frames.size(), GetParam().framed ? 1u : 0u);
    if (GetParam().framed) {
        EXPECT_EQ(frames[0].checksumOk, GetParam().checksumOk);
    }
}

// ';a034' balances as 0x3B+0x61+0x30+0x34 = 0x100, and a new ';' restarts the frame. A short or
// non-hex checksum still yields a frame marked bad, while input without ';' or longer than
// kMaxFrame yields none.
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameDecoderCases,
    testing::Values(
        DecodeCase{"valid", ";a034\r", true, true}, DecodeCase{"upperCaseChecksum", ";u044B8\r", true, true},
        DecodeCase{"wrongChecksum", ";a035\r", true, false}, DecodeCase{"notHex", ";a0zz\r", true, false},
        DecodeCase{"tooShort", ";4\r", true, false}, DecodeCase{"restartedByStart", ";a1;a034\r", true, true},
        DecodeCase{"noStart", "a034\r", false, false},
        DecodeCase{"overlong", ";" + std::string(Sim::FrameDecoder::kMaxFrame + 5, '0') + "\r", false, false}),
    [](const auto& info) { return std::string(info.param.name); });
