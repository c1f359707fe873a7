/*
 * Writes and checks the 32-byte little-endian firmware header. encode lays the fields out at fixed
 * offsets and seals the first 0x1C bytes with a CRC-32 stored at 0x1C. read walks the same
 * offsets, returning at the first failed check, so the fields are filled only as far as reading
 * got.
 */
#include "sim/image/FirmwareHeader.h"

#include "sim/image/Crc32.h"

#include <algorithm>

namespace Kalder::DeviceDriver::Tabrix::Sim {

namespace {
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v)
{
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get32(std::span<const std::uint8_t> in, std::size_t at)
{
    // The top byte is cast first: promoted to int, a byte of 0x80 or more shifted by 24 would
    // overflow.
    return in[at] | in[at + 1] << 8 | in[at + 2] << 16 | static_cast<std::uint32_t>(in[at + 3]) << 24;
}
} // namespace

std::vector<std::uint8_t> FirmwareHeader::encode() const
{
    std::vector<std::uint8_t> out(kSize, 0);
    std::copy(std::begin(kMagic), std::end(kMagic), out.begin());
    put16(out, 0x04, kLayout);
    put16(out, 0x06, firmwareVersion);
    out[0x08] = printVersion;
    put32(out, 0x0C, length);
    put32(out, 0x10, imageCrc);
    put32(out, 0x1C, crc32(std::span(out).first(0x1C)));
    return out;
}

FirmwareHeader::Check FirmwareHeader::read(std::span<const std::uint8_t> application, FirmwareHeader& header)
{
    if (application.size() < kSize || !std::equal(std::begin(kMagic), std::end(kMagic), application.begin()))
        return Check::NoMagic;
    if ((application[0x04] | application[0x05] << 8) != kLayout)
        return Check::WrongLayout;
    header.firmwareVersion = static_cast<std::uint16_t>(application[0x06] | application[0x07] << 8);
    header.printVersion = application[0x08];
    header.length = get32(application, 0x0C);
    header.imageCrc = get32(application, 0x10);
    if (get32(application, 0x1C) != crc32(application.first(0x1C)))
        return Check::HeaderCrc;
    // This must come before the subspan below, which would otherwise reach past the given bytes; a
    // length under kSize would also wrap the subtraction.
    if (header.length < kSize || header.length > kMaxLength || header.length > application.size())
        return Check::BadLength;
    if (crc32(application.subspan(kSize, header.length - kSize)) != header.imageCrc)
        return Check::ImageCrc;
    return Check::Valid;
}

} // namespace Kalder::DeviceDriver::Tabrix::Sim
