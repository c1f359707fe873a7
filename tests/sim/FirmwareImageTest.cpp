// The generator's images read back through the product's firmware reader, and the committed
// built-in image compared with what the generator writes.
#include "sim/image/FirmwareImage.h"
#include "firmware/FirmwareParser.h"
#include "sim/image/FirmwareHeader.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <sstream>

namespace Sim = Kalder::DeviceDriver::Tabrix::Sim;
using Kalder::DeviceDriver::Tabrix::Firmware::FirmwareParser;

namespace {

// Everything the reader hands out, as absolute address to byte.
std::map<std::uint32_t, std::uint8_t> readBack(const std::string& text)
{
    // Collects every data record's bytes under their absolute address; emplace keeps the first
    // byte when an address repeats, and the expectation fails the test for the duplicate.
    FirmwareParser parser(text);
    std::map<std::uint32_t, std::uint8_t> bytes;
    std::array<std::uint8_t, FirmwareParser::kMaxRecordBytes> buffer{};
    std::uint32_t address = 0;
    std::uint32_t count = 0;
    while (parser.nextDataRecord(address, buffer, count))
        for (std::uint32_t i = 0; i < count; ++i)
            EXPECT_TRUE(bytes.emplace(address + i, buffer[i]).second) << "address written twice: " << address + i;
    return bytes;
}

// Cuts the image down to the part from FirmwareHeader::kAddress on, given that image[0] sits at
// address start; start must not exceed kAddress, so the offset stays within the image.
std::vector<std::uint8_t> application(const std::vector<std::uint8_t>& image, std::uint32_t start)
{
    return {image.begin() + (Sim::FirmwareHeader::kAddress - start), image.end()};
}

} // namespace

TEST(FirmwareImage, CommittedBuiltInImageIsTheGeneratorsOutput)
{
    // Binary mode keeps the CR LF ends, so the committed file is compared byte for byte with the
    // generator's text.
    std::ifstream file(TABRIX_SOURCE_DIR "/src/resources/FW_Tx.txf", std::ios::binary);
    ASSERT_TRUE(file) << "src/resources/FW_Tx.txf missing";
    std::stringstream committed;
    committed << file.rdbuf();
    EXPECT_TRUE(committed.str() == Sim::firmwareText()) << "regenerate with: tabrix-fwgen -o src/resources/FW_Tx.txf";
}

TEST(FirmwareImage, BuiltInImageFillsSectorsFourToThirteen)
{
    const std::string text = Sim::firmwareText();
    const auto bytes = readBack(text);
    // 0x1C000 - 0x8000 = 0x14000, so a count of 0x14000 together with the first and last addresses
    // means every address from 0x8000 to 0x1BFFF appears exactly once: sectors 4 to 13, at 0x2000
    // bytes a sector.
    ASSERT_EQ(bytes.size(), 0x14000u);
    EXPECT_EQ(bytes.begin()->first, 0x8000u);
    EXPECT_EQ(bytes.rbegin()->first, 0x1BFFFu);

    // The default recipe's image begins at 0x8000, so address 0x8000 is index 0.
    const std::vector<std::uint8_t> image = Sim::buildImage({});
    for (const auto& [address, value] : bytes)
        ASSERT_EQ(value, image[address - 0x8000]) << "at " << address;
}

TEST(FirmwareImage, TextLayout)
{
    const std::string text = Sim::firmwareText();
    // 16 data bytes per record, CR LF ends, one extended address record where 0x10000 is crossed.
    EXPECT_EQ(text.substr(0, 45), ":10800000" + text.substr(9, 32) + text.substr(41, 2) + "\r\n");
    EXPECT_NE(text.find("\r\n:020000040001F9\r\n:10000000"), std::string::npos);
    // Only one extended address record appears, the one whose upper address is 0x0001.
    EXPECT_EQ(text.find(":02000004", text.find(":020000040001F9") + 1), std::string::npos);
    // The end-of-file record and its CR LF are 13 characters.
    EXPECT_EQ(text.substr(text.size() - 13), ":00000001FF\r\n");
    std::istringstream lines(text);
    std::string line;
    std::size_t records = 0;
    // getline splits at LF only, so each line still ends in its CR.
    while (std::getline(lines, line)) {
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\r');
        ++records;
    }
    // 0x14000 / 16 = 5120 data records, plus the extended address and end-of-file records.
    EXPECT_EQ(records, 0x14000u / 16 + 2);
}

TEST(FirmwareImage, GeneratorIsDeterministicAndSeedSelectsBody)
{
    EXPECT_EQ(Sim::firmwareText(), Sim::firmwareText());
    Sim::ImageRecipe other;
    other.seed = 99;
    // The seed alone differs from the default recipe, so the two images must differ.
    EXPECT_NE(Sim::buildImage(other), Sim::buildImage({}));
}

struct HeaderCase {
    const char* name;
    Sim::ImageRecipe::Defect defect;
    Sim::FirmwareHeader::Check expected;
};

class FirmwareImageHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(FirmwareImageHeader, HeaderChecksAsBuilt)
{
    Sim::ImageRecipe recipe;
    recipe.firmwareVersion = 0x0203;
    recipe.printVersion = 7;
    recipe.defect = GetParam().defect;
    const auto image = Sim::buildImage(recipe);
    Sim::FirmwareHeader header;
    // recipe.start is passed so that application cuts the image at the header's own address.
    EXPECT_EQ(Sim::FirmwareHeader::read(application(image, recipe.start), header), GetParam().expected);
    if (GetParam().expected == Sim::FirmwareHeader::Check::Valid) {
        EXPECT_EQ(header.firmwareVersion, 0x0203);
        EXPECT_EQ(header.printVersion, 7);
        // The header's length covers the whole default range from 0x8000 to 0x1C000.
        EXPECT_EQ(header.length, 0x14000u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Defects, FirmwareImageHeader,
    testing::Values(HeaderCase{"none", Sim::ImageRecipe::Defect::None, Sim::FirmwareHeader::Check::Valid},
                    HeaderCase{"magic", Sim::ImageRecipe::Defect::Magic, Sim::FirmwareHeader::Check::NoMagic},
                    HeaderCase{"headerCrc", Sim::ImageRecipe::Defect::HeaderCrc, Sim::FirmwareHeader::Check::HeaderCrc},
                    HeaderCase{"imageCrc", Sim::ImageRecipe::Defect::ImageCrc, Sim::FirmwareHeader::Check::ImageCrc},
                    HeaderCase{"length", Sim::ImageRecipe::Defect::Length, Sim::FirmwareHeader::Check::BadLength}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FirmwareImage, HeaderSeesOneFlippedBitAnywhereInTheImage)
{
    auto app = application(Sim::buildImage({}), 0x8000);
    Sim::FirmwareHeader header;
    app[app.size() - 0x50] ^= 0x80; // the last byte before the sector's padding
    // A flip this deep in the body leaves the header's own check passing, so the result is
    // ImageCrc and not HeaderCrc.
    EXPECT_EQ(Sim::FirmwareHeader::read(app, header), Sim::FirmwareHeader::Check::ImageCrc);
}

TEST(FirmwareImage, SectorOneImageHasNoHeaderAndReadsBack)
{
    Sim::ImageRecipe recipe;
    recipe.start = 0x2000;
    recipe.end = 0x4000;
    const auto bytes = readBack(Sim::firmwareText(recipe));
    // The end is exclusive: 0x4000 - 0x2000 = 0x2000 bytes, the last at 0x3FFF.
    ASSERT_EQ(bytes.size(), 0x2000u);
    EXPECT_EQ(bytes.begin()->first, 0x2000u);
    EXPECT_EQ(bytes.rbegin()->first, 0x3FFFu);
}

TEST(FirmwareImage, RefusesRangesThatAreNotWholeSectorsInFlash)
{
    for (auto [start, end] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
             {0x0000, 0x2000}, {0x8000, 0x8100}, {0x8000, 0x20000}, {0xA000, 0x8000}}) {
        Sim::ImageRecipe recipe;
        recipe.start = start;
        recipe.end = end;
        EXPECT_THROW(Sim::buildImage(recipe), std::invalid_argument) << start << "-" << end;
    }
}
