/*
 * Generates synthetic firmware images and writes them as Intel HEX text. buildImage fills whole
 * sectors with pseudo-random bytes. When the range covers the header address, it writes a
 * FirmwareHeader there and then applies the recipe's chosen defect. toIntelHex emits 16-byte data
 * records, an extended-address record whenever the upper 16 address bits change, and an end
 * record. firmwareText chains the two.
 */
#include "sim/image/FirmwareImage.h"

#include "sim/image/Crc32.h"
#include "sim/image/FirmwareHeader.h"

#include <algorithm>
#include <span>
#include <stdexcept>

namespace Kalder::DeviceDriver::Tabrix::Sim {

namespace {

constexpr std::uint32_t kSectorSize = 0x2000;
constexpr std::uint32_t kFlashEnd = 0x1E000;

// A body that looks like program code rather than noise: xorshift words, with runs of 0xFF
// near the end of every sector as a linker leaves them, so that blank-check and partial
// writes are visible in the data.
void fillBody(std::span<std::uint8_t> body, std::uint32_t firstAddress, std::uint32_t seed)
{
    // A zero state would stay zero under xorshift, so seed 0 is replaced by 1.
    std::uint32_t x = seed ? seed : 1;
    for (std::size_t i = 0; i < body.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const std::uint32_t offsetInSector = (firstAddress + static_cast<std::uint32_t>(i)) % kSectorSize;
        // The last 0x40 bytes of each sector, e.g. 0x9FC0 to 0x9FFF, become 0xFF. x still advances
        // on them, so each byte depends only on the seed and its index.
        body[i] = offsetInSector >= kSectorSize - 0x40 ? 0xFF : static_cast<std::uint8_t>(x >> 11);
    }
}

void appendByte(std::string& out, std::uint8_t value, std::uint8_t& sum)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    out += digits[value >> 4];
    out += digits[value & 0x0F];
    sum = static_cast<std::uint8_t>(sum + value);
}

// One record; digits written by hand, since the built-in image has some 5000 of them.
void appendRecord(std::string& out, std::uint8_t type, std::uint16_t offset, std::span<const std::uint8_t> data)
{
    std::uint8_t sum = 0;
    out += ':';
    appendByte(out, static_cast<std::uint8_t>(data.size()), sum);
    appendByte(out, static_cast<std::uint8_t>(offset >> 8), sum);
    appendByte(out, static_cast<std::uint8_t>(offset), sum);
    appendByte(out, type, sum);
    for (std::uint8_t b : data)
        appendByte(out, b, sum);
    std::uint8_t ignored = 0;
    // The checksum is the two's complement of the sum, so a record's bytes add to zero modulo 256;
    // ignored keeps it out of sum.
    appendByte(out, static_cast<std::uint8_t>(-sum), ignored);
    out += "\r\n";
}

} // namespace

std::vector<std::uint8_t> buildImage(const ImageRecipe& recipe)
{
    if (recipe.start % kSectorSize || recipe.end % kSectorSize || recipe.start < kSectorSize || recipe.end > kFlashEnd
        || recipe.start >= recipe.end)
        throw std::invalid_argument("image range must be whole sectors within 0x2000 to 0x1E000");

    std::vector<std::uint8_t> image(recipe.end - recipe.start);
    fillBody(image, recipe.start, recipe.seed);

    const bool hasHeader = recipe.start <= FirmwareHeader::kAddress && FirmwareHeader::kAddress < recipe.end;
    if (!hasHeader)
        return image;

    const std::size_t at = FirmwareHeader::kAddress - recipe.start;
    std::span<std::uint8_t> application = std::span(image).subspan(at);
    FirmwareHeader header;
    header.firmwareVersion = recipe.firmwareVersion;
    header.printVersion = recipe.printVersion;
    header.length = static_cast<std::uint32_t>(application.size());
    if (recipe.defect == ImageRecipe::Defect::Length)
        header.length = FirmwareHeader::kMaxLength + kSectorSize;
    header.imageCrc = crc32(application.subspan(
        FirmwareHeader::kSize, std::min<std::size_t>(header.length, application.size()) - FirmwareHeader::kSize));
    std::vector<std::uint8_t> bytes = header.encode();
    std::copy(bytes.begin(), bytes.end(), application.begin());

    switch (recipe.defect) {
    case ImageRecipe::Defect::Magic:
        application[0] = 'X';
        break;
    case ImageRecipe::Defect::HeaderCrc:
        application[0x06] ^= 0x01; // the version field, as a bit error in the header would
        break;
    case ImageRecipe::Defect::ImageCrc:
        // The application area is at least one 0x2000-byte sector, so this offset is in range.
        application[FirmwareHeader::kSize + 0x100] ^= 0x01;
        break;
    case ImageRecipe::Defect::None:
    case ImageRecipe::Defect::Length:
        break;
    }
    return image;
}

std::string toIntelHex(std::uint32_t address, const std::vector<std::uint8_t>& bytes)
{
    std::string out;
    // A full record takes 45 characters: a colon, 8 header digits, 32 data digits, 2 checksum
    // digits and CRLF.
    out.reserve(bytes.size() * 45 / 16 + 64);
    std::uint32_t upper = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 16) {
        const std::uint32_t at = address + static_cast<std::uint32_t>(i);
        // upper starts at 0, so addresses below 0x10000 get no extended-address record. At
        // 0x10000, a type-04 record with base 0x0001 comes first.
        if (at >> 16 != upper) {
            upper = at >> 16;
            const std::uint8_t base[2] = {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)};
            appendRecord(out, 0x04, 0, base);
        }
        const std::size_t count = std::min<std::size_t>(16, bytes.size() - i);
        appendRecord(out, 0x00, static_cast<std::uint16_t>(at), std::span(bytes).subspan(i, count));
    }
    appendRecord(out, 0x01, 0, {});
    return out;
}

std::string firmwareText(const ImageRecipe& recipe)
{
    return toIntelHex(recipe.start, buildImage(recipe));
}

} // namespace Kalder::DeviceDriver::Tabrix::Sim
