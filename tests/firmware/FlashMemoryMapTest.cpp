/*
 * Loads Intel HEX text into a FlashMemoryMap and checks the resulting flash image: 15 sectors of
 * 0x2000 bytes, with bytes that no record writes left at 0xFF. Each test builds records with the
 * TabrixTest helpers, calls loadText, and reads the result back through hasSector, copySector and
 * startAddress. The tests cover records that cross a sector border, overlapping records, records
 * that run past the end of the map, empty records, the range rules of copySector, and the rewrite
 * of one vector-table word when sector 0 holds data.
 */
#include "firmware/FlashMemoryMap.h"
#include "firmware/FirmwareTextError.h"
#include "support/IntelHexRecord.h"
#include "utilities/TabrixException.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>
#include <sstream>

using Kalder::DeviceDriver::Tabrix::TabrixException;
using Kalder::DeviceDriver::Tabrix::Firmware::FirmwareTextError;
using Kalder::DeviceDriver::Tabrix::Firmware::FlashMemoryMap;

namespace {

using TabrixTest::hexRecord;

// Which sectors hold data, as a text: "4 5" and so on.
std::string sectorsWithData(const FlashMemoryMap& map)
{
    // Walks every sector index below sectorCount and joins those with data using single spaces, so
    // a map holding data in sectors 4 and 5 gives "4 5" and an empty map gives "".
    std::string text;
    for (std::uint16_t n = 0; n < map.sectorCount(); ++n)
        if (map.hasSector(n))
            text += (text.empty() ? "" : " ") + std::to_string(n);
    return text;
}

std::vector<std::uint8_t> sectorImage(const FlashMemoryMap& map, std::uint16_t n)
{
    std::vector<std::uint8_t> image(FlashMemoryMap::kSectorSize);
    // The copy starts at the sector's own first address, n * 8192 (0x8000 for sector 4), so
    // image[i] is the byte at offset i. A refused copy is only reported by EXPECT_TRUE, and the
    // vector is still returned.
    EXPECT_TRUE(map.copySector(n, n * FlashMemoryMap::kSectorSize, image));
    return image;
}

// Each sector covers 0x2000 addresses, so 0xA000 / 0x2000 = 5 and 0x1DFFF falls in sector 14. The
// address 0x1E000 = 15 * 0x2000 is the first one past the map, and sectorOf throws for it.
TEST(FlashMemoryMap, HasFifteenEmptySectorsOf8KiB)
{
    FlashMemoryMap map;
    EXPECT_EQ(map.sectorCount(), 15);
    EXPECT_EQ(sectorsWithData(map), "");
    EXPECT_EQ(map.sectorOf(0x0000), 0);
    EXPECT_EQ(map.sectorOf(0x1FFF), 0);
    EXPECT_EQ(map.sectorOf(0x2000), 1);
    EXPECT_EQ(map.sectorOf(0xA000), 5);
    EXPECT_EQ(map.sectorOf(0x1DFFF), 14);
    EXPECT_THROW(map.sectorOf(0x1E000), TabrixException);
}

// 0x8010 lies in sector 4 at offset 0x10. The three data bytes are not 0xFF, so exactly 8189 bytes
// of that sector stay erased.
TEST(FlashMemoryMap, SingleRecordLeavesTheRestOfItsSectorErased)
{
    FlashMemoryMap map;
    map.loadText(TabrixTest::hexData(0x8010, {1, 2, 3}) + TabrixTest::hexEnd());
    EXPECT_EQ(sectorsWithData(map), "4");
    const auto image = sectorImage(map, 4);
    EXPECT_EQ(image[0x10], 1);
    EXPECT_EQ(image[0x12], 3);
    EXPECT_EQ(std::count(image.begin(), image.end(), 0xFF), 8192 - 3);
}

// The record starts at offset 0x1FFE of sector 4. Two bytes land there and the other two go to
// offsets 0 and 1 of sector 5, so both sectors count as holding data.
TEST(FlashMemoryMap, RecordAcrossASectorBorderFillsBothSectors)
{
    FlashMemoryMap map;
    map.loadText(TabrixTest::hexData(0x9FFE, {0xA1, 0xA2, 0xA3, 0xA4}) + TabrixTest::hexEnd());
    EXPECT_EQ(sectorsWithData(map), "4 5");
    EXPECT_EQ(sectorImage(map, 4)[0x1FFE], 0xA1);
    EXPECT_EQ(sectorImage(map, 4)[0x1FFF], 0xA2);
    EXPECT_EQ(sectorImage(map, 5)[0], 0xA3);
    EXPECT_EQ(sectorImage(map, 5)[1], 0xA4);
}

// The byte at 0x2001 is already 2 from the first record. Writing 9 over it throws, but writing the
// same 2 again is accepted and leaves the bytes as they were.
TEST(FlashMemoryMap, OverlappingRecordsWithOtherBytesAreRefused)
{
    FlashMemoryMap map;
    EXPECT_THROW(map.loadText(TabrixTest::hexData(0x2000, {1, 2, 3, 4}) + TabrixTest::hexData(0x2001, {9})
                              + TabrixTest::hexEnd()),
                 TabrixException);
    FlashMemoryMap same;
    same.loadText(TabrixTest::hexData(0x2000, {1, 2, 3, 4}) + TabrixTest::hexData(0x2001, {2}) + TabrixTest::hexEnd());
    const auto image = sectorImage(same, 1);
    EXPECT_EQ((std::vector<std::uint8_t>(image.begin(), image.begin() + 4)), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

// The record covers 0x1DFF8 to 0x1E007. Its first 8 bytes (1 to 8) fit at offsets 0x1FF8 to 0x1FFF
// of sector 14 and stay written after the throw. The exception keeps the map's message and adds
// the record's line, byte count and address as context.
TEST(FlashMemoryMap, RecordPastTheMapKeepsWhatFitAndFails)
{
    FlashMemoryMap map;
    std::vector<std::uint8_t> bytes(16);
    std::iota(bytes.begin(), bytes.end(), 1);
    try {
        map.loadText(TabrixTest::hexData(0x1DFF8, bytes) + TabrixTest::hexEnd());
        FAIL() << "no exception";
    } catch (const FirmwareTextError& e) {
        // The map's own message, and the record's line and address beside it.
        EXPECT_EQ(e.code(), 0x5003086);
        EXPECT_STREQ(e.what(), "Sensor firmware file format error: address out of memory map");
        EXPECT_EQ(e.context(), "line 2, 16 bytes at address 0x1DFF8");
    }
    const auto image = sectorImage(map, 14);
    EXPECT_EQ(image[0x1FF8], 1);
    EXPECT_EQ(image[0x1FFF], 8);
}

// A record with no bytes still marks the sector its address falls in, while every byte stays 0xFF.
// Its address is range-checked too, so 0x1E000 throws.
TEST(FlashMemoryMap, EmptyRecordStillMarksItsSector)
{
    FlashMemoryMap map;
    map.loadText(TabrixTest::hexData(0x2100, {}) + TabrixTest::hexEnd());
    EXPECT_EQ(sectorsWithData(map), "1");
    const auto image = sectorImage(map, 1);
    EXPECT_EQ(std::count(image.begin(), image.end(), 0xFF), 8192);

    FlashMemoryMap outside;
    EXPECT_THROW(outside.loadText(TabrixTest::hexData(0x1E000, {}) + TabrixTest::hexEnd()), TabrixException);
}

// The error raised by the parser reaches the caller with the parser's own code, not the 0x5003086
// the map uses for addresses outside the map.
TEST(FlashMemoryMap, ParserErrorsPassThrough)
{
    FlashMemoryMap map;
    try {
        map.loadText(":020000021000EC");
        FAIL() << "no exception";
    } catch (const TabrixException& e) {
        EXPECT_EQ(e.code(), 0x5003085);
    }
}

// A record of type 5 carries a 32-bit start address, here 0x00012345; startAddress keeps only its
// low 16 bits, 0x2345.
TEST(FlashMemoryMap, KeepsTheLowBitsOfTheStartAddress)
{
    FlashMemoryMap map;
    map.loadText(hexRecord(0, 5, {0x00, 0x01, 0x23, 0x45}) + TabrixTest::hexEnd());
    EXPECT_EQ(map.startAddress(), 0x2345);
}

// Sector 5 holds 7 at 0xA000 and 8 at 0xBFFF. A 10000-byte buffer gets the 8192 sector bytes and
// then 10000 - 8192 = 1808 bytes of 0xFF. Starting at 0xBFFF copies one real byte and pads the
// remaining 3. A copy is refused for an address outside the sector's range, for a sector without
// data, and for a sector index past the map.
TEST(FlashMemoryMap, CopySectorPadsBeyondTheSectorAndRefusesOutsiders)
{
    FlashMemoryMap map;
    map.loadText(TabrixTest::hexData(0xA000, {7}) + TabrixTest::hexData(0xBFFF, {8}) + TabrixTest::hexEnd());

    std::vector<std::uint8_t> longer(10000, 0);
    ASSERT_TRUE(map.copySector(5, 0xA000, longer));
    EXPECT_EQ(longer[0], 7);
    EXPECT_EQ(longer[8191], 8);
    EXPECT_EQ(std::count(longer.begin() + 8192, longer.end(), 0xFF), 1808);

    std::vector<std::uint8_t> tail(4, 0);
    ASSERT_TRUE(map.copySector(5, 0xBFFF, tail));
    EXPECT_EQ(tail, (std::vector<std::uint8_t>{8, 0xFF, 0xFF, 0xFF}));

    std::vector<std::uint8_t> buffer(16);
    EXPECT_FALSE(map.copySector(5, 0xC000, buffer)) << "address past the sector";
    EXPECT_FALSE(map.copySector(5, 0x9FFF, buffer)) << "address before the sector";
    EXPECT_FALSE(map.copySector(4, 0x8000, buffer)) << "sector without data";
    EXPECT_FALSE(map.copySector(15, 0x1E000, buffer)) << "sector outside the map";
}

// The 32 loaded bytes are 0x10 to 0x2F, which form eight words. After loading, the eight
// little-endian 32-bit words at the start of sector 0 add up to 0 modulo 2^32. The byte at 0x14 no
// longer holds the loaded 0x24, because the word there is the one that was rewritten.
TEST(FlashMemoryMap, SignsTheVectorTableWhenSectorZeroIsPresent)
{
    FlashMemoryMap map;
    std::vector<std::uint8_t> vectors(32);
    std::iota(vectors.begin(), vectors.end(), 0x10);
    map.loadText(TabrixTest::hexData(0, vectors) + TabrixTest::hexEnd());
    const auto image = sectorImage(map, 0);
    std::uint32_t sum = 0;
    // Assembles word k from bytes 4k to 4k+3, lowest byte first. The unsigned addition wraps, so
    // the sum is taken modulo 2^32.
    for (int word = 0; word < 8; ++word)
        sum += std::uint32_t{image[4 * word]} | std::uint32_t{image[4 * word + 1]} << 8
               | std::uint32_t{image[4 * word + 2]} << 16 | std::uint32_t{image[4 * word + 3]} << 24;
    EXPECT_EQ(sum, 0u);
    EXPECT_NE(image[0x14], 0x24) << "the word at 0x14 was replaced";
}

// Data outside sector 0 leaves sector 0 unmarked, so there is no vector table to rewrite.
TEST(FlashMemoryMap, WithoutSectorZeroNothingIsSigned)
{
    FlashMemoryMap map;
    map.loadText(TabrixTest::hexData(0x2000, {1}) + TabrixTest::hexEnd());
    EXPECT_EQ(sectorsWithData(map), "1");
}

} // namespace
