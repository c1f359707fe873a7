// Stored and dynamic properties on their own: read-only and check rules, getter, setter and cache.
#include "configuration/Property.h"
#include "configuration/DynamicProperty.h"
#include "support/ExpectTabrixError.h"

#include <gtest/gtest.h>

using TabrixTest::expectTabrixError;

namespace {

using namespace Kalder::DeviceDriver::Tabrix;
using namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration;

// `std::any_cast` throws `std::bad_any_cast` unless the held value is exactly an unsigned int, so
// each read through this helper also checks the stored type.
unsigned int valueOf(BaseProperty& property)
{
    return std::any_cast<unsigned int>(property.getValue());
}

TEST(StoredPropertyTest, ReadsInitialAndWrittenValue)
{
    // The second argument is the read-only flag: false here, while the read-only test passes true.
    Property<unsigned int> property(15000, false);
    EXPECT_EQ(valueOf(property), 15000u);
    property.setValue(std::any(5000u));
    EXPECT_EQ(valueOf(property), 5000u);
    EXPECT_EQ(property.type(), typeid(unsigned int));
}

TEST(StoredPropertyTest, ReadOnlyRefusesWriteAndKeepsValue)
{
    Property<unsigned int> property(0x0107, true);
    // The refused write must not have touched the value, as the next line checks.
    expectTabrixError([&] { property.setValue(std::any(1u)); }, 0x5005101, "Property is read only");
    EXPECT_EQ(valueOf(property), 0x0107u);
}

TEST(StoredPropertyTest, ValidatorRefusesWriteAndKeepsValue)
{
    // The validator runs on each write: 100 passes the `v <= 100` check and is stored, 101 fails
    // it and leaves 100 in place.
    Property<unsigned int> property(10, false, [](const unsigned int& v) { return v <= 100; });
    property.setValue(std::any(100u));
    expectTabrixError([&] { property.setValue(std::any(101u)); }, 0x5005106, "Property value check failed");
    EXPECT_EQ(valueOf(property), 100u);
}

TEST(StoredPropertyTest, ValidatorChecksInitialValue)
{
    // The constructor runs the validator on the initial value too, so 101 is refused before any
    // property exists.
    expectTabrixError([] { Property<unsigned int>(101, false, [](const unsigned int& v) { return v <= 100; }); },
                      0x5005106, "Property value check failed");
}

TEST(StoredPropertyTest, ValueOfOtherTypeIsRefused)
{
    Property<unsigned int> property(7, false);
    // An int is not an unsigned int: storing it would break every later typed read.
    expectTabrixError([&] { property.setValue(std::any(8)); }, 0x5005104, "Wrong type for TemplateBaseProperty<>");
    // An empty `std::any` holds no type at all and is refused with the same code as a wrong type.
    expectTabrixError([&] { property.setValue(std::any()); }, 0x5005104, "Wrong type for TemplateBaseProperty<>");
    EXPECT_EQ(valueOf(property), 7u);
}

// A dynamic property bound to a value that counts how often it is read and written.
class DynamicPropertyTest : public testing::Test {
protected:
    // Stands for reading the device: it counts each call, throws when `failRead` is set and
    // otherwise returns `device`.
    DynamicProperty<unsigned short>::Getter getter()
    {
        return [this] {
            ++reads;
            if (failRead) {
                throw TabrixException(0x5002006, "read failed");
            }
            return device;
        };
    }
    // Stands for writing the device: it counts each call and stores the value only when
    // `failWrite` is clear.
    DynamicProperty<unsigned short>::Setter setter()
    {
        return [this](const unsigned short& value) {
            ++writes;
            if (failWrite) {
                throw TabrixException(0x5002006, "write failed");
            }
            device = value;
        };
    }
    static unsigned short read(BaseProperty& property) { return std::any_cast<unsigned short>(property.getValue()); }

    unsigned short device = 512;
    int reads = 0;
    int writes = 0;
    bool failRead = false;
    bool failWrite = false;
};

TEST_F(DynamicPropertyTest, UncachedCallsGetterOnEveryRead)
{
    // The third argument turns caching off, so each `getValue` goes to the getter and sees the
    // current `device`.
    DynamicProperty<unsigned short> property(getter(), setter(), false);
    EXPECT_EQ(read(property), 512);
    device = 256;
    EXPECT_EQ(read(property), 256);
    EXPECT_EQ(reads, 2);
    // The write goes through the setter to `device`; the next read calls the getter again,
    // bringing `reads` to 3.
    property.setValue(std::any(static_cast<unsigned short>(64)));
    EXPECT_EQ(device, 64);
    EXPECT_EQ(read(property), 64);
    EXPECT_EQ(reads, 3);
}

TEST_F(DynamicPropertyTest, CachedCallsGetterOnceThenReturnsWrittenValue)
{
    // With caching on, the getter runs on the first read only: the change of `device` to 256 stays
    // unseen, and a write updates the cached value through the setter without reading again.
    DynamicProperty<unsigned short> property(getter(), setter(), true);
    EXPECT_EQ(read(property), 512);
    device = 256;
    EXPECT_EQ(read(property), 512);
    EXPECT_EQ(reads, 1);
    property.setValue(std::any(static_cast<unsigned short>(64)));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(read(property), 64);
    EXPECT_EQ(reads, 1);
}

TEST_F(DynamicPropertyTest, FailedGetterPassesThroughAndCachesNothing)
{
    DynamicProperty<unsigned short> property(getter(), setter(), true);
    failRead = true;
    // The getter's own exception passes through unchanged; because nothing was cached, the next
    // read calls the getter again, which makes two calls in all.
    expectTabrixError([&] { property.getValue(); }, 0x5002006, "read failed");
    failRead = false;
    EXPECT_EQ(read(property), 512);
    EXPECT_EQ(reads, 2);
}

TEST_F(DynamicPropertyTest, FailedSetterPassesThroughAndLeavesCache)
{
    DynamicProperty<unsigned short> property(getter(), setter(), true);
    EXPECT_EQ(read(property), 512);
    failWrite = true;
    // The setter throws before `device` changes, and the cache still answers 512 without another
    // getter call.
    expectTabrixError([&] { property.setValue(std::any(static_cast<unsigned short>(9))); }, 0x5002006, "write failed");
    EXPECT_EQ(read(property), 512);
    EXPECT_EQ(reads, 1);
}

TEST_F(DynamicPropertyTest, WithoutSetterIsReadOnly)
{
    // An empty setter makes the property read only; the read still goes through the getter.
    DynamicProperty<unsigned short> property(getter(), {}, true);
    expectTabrixError([&] { property.setValue(std::any(static_cast<unsigned short>(1))); }, 0x5005101,
                      "Property is read only");
    EXPECT_EQ(read(property), 512);
}

TEST_F(DynamicPropertyTest, WithoutGetterUncachedCannotBeRead)
{
    // Without a getter and without a cache, a written value has nowhere to be read back from, so
    // each read is refused.
    DynamicProperty<unsigned short> property({}, setter(), false);
    property.setValue(std::any(static_cast<unsigned short>(3)));
    expectTabrixError([&] { property.getValue(); }, 0x5005105, "Value of dynamic property wasn't set");
}

TEST_F(DynamicPropertyTest, WithoutGetterCachedReadsOnlyAfterWrite)
{
    // With a cache, the first read is refused until a write fills the cache; after that the cache
    // answers.
    DynamicProperty<unsigned short> property({}, setter(), true);
    expectTabrixError([&] { property.getValue(); }, 0x5005105, "Value of dynamic property wasn't set");
    property.setValue(std::any(static_cast<unsigned short>(3)));
    EXPECT_EQ(read(property), 3);
}

TEST_F(DynamicPropertyTest, ValueOfOtherTypeReachesNoSetter)
{
    DynamicProperty<unsigned short> property(getter(), setter(), true);
    // The type check comes before the setter, so a wrong type leaves `writes` at 0.
    expectTabrixError([&] { property.setValue(std::any(3u)); }, 0x5005104, "Wrong type for TemplateBaseProperty<>");
    EXPECT_EQ(writes, 0);
}

} // namespace
