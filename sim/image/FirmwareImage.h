// Deterministic table firmware images: the built-in image (sectors 4 to 13, version 1.07) and the
// variants that tests need (other versions, a sector 1 image, broken headers), as flash bytes or
// as Intel HEX text. Used by the tabrix-fwgen program, the tests and the table's starting flash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::Sim {

struct ImageRecipe {
    /// A defect built into the header or the body after the header was computed.
    enum class Defect { None, Magic, HeaderCrc, ImageCrc, Length };

    std::uint16_t firmwareVersion = 0x0107;
    std::uint8_t printVersion = 3;
    std::uint32_t start = 0x8000; ///< first flash address of the image, a sector start
    std::uint32_t end = 0x1C000;  ///< one past the last address, a sector end
    std::uint32_t seed = 0x7AB1;  ///< selects the body's byte pattern
    Defect defect = Defect::None;
};

/// The image's bytes from recipe.start to recipe.end. When the image covers the header address it
/// carries a header whose length spans the whole image. Throws std::invalid_argument for a
/// range that is not whole sectors inside 0x2000 to 0x1E000.
std::vector<std::uint8_t> buildImage(const ImageRecipe& recipe);

/// Intel HEX text: 16 data bytes per record, upper-case digits, CR LF line ends, an extended
/// linear address record wherever the upper 16 address bits change, an end-of-file record.
std::string toIntelHex(std::uint32_t address, const std::vector<std::uint8_t>& bytes);

/// buildImage and toIntelHex in one; the default recipe gives the built-in image FW_Tx.txf.
std::string firmwareText(const ImageRecipe& recipe = {});

} // namespace Kalder::DeviceDriver::Tabrix::Sim
