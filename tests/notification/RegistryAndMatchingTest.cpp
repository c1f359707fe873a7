/*
 * Tests the pieces that decide which USB devices the notification service reports.
 * DeviceSourceRegistry keeps a list of device sources. InterfaceClass converts to and from its
 * braced text form. The interface-class registry maps vendor/product pairs to classes: the table
 * and two siblings are built in, and tests add more. DeviceMatcher turns a watch list of pairs
 * into the classes to listen on and a yes/no per device. Registry additions last for the whole
 * process, so each test that adds classes uses its own vendor IDs, and the Matching cases rely on
 * classes registered once per suite.
 */
#include "NotificationTestSupport.h"

#include "notification/DeviceMatcher.h"
#include "notification/InterfaceClassRegistry.h"
#include "notification/USBNotification.h"
#include "usb/TableUsbIds.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace Kalder::Utilities::USB;
using Kalder::DeviceDriver::Tabrix::USB::kTableProductId;
using Kalder::DeviceDriver::Tabrix::USB::kTableVendorId;

// The three built-in pairs. Both siblings share the table's vendor ID.
const VidPid kTable{kTableVendorId, kTableProductId};
const VidPid kSiblingA{kTableVendorId, InterfaceClassRegistry::kSiblingProductIdA};
const VidPid kSiblingB{kTableVendorId, InterfaceClassRegistry::kSiblingProductIdB};

// Registry entries are process-wide; each test that adds some uses a vendor ID of its own.
InterfaceClass makeClass(std::uint32_t data1)
{
    // Only the first field differs between classes made here, so two calls with the same data1
    // give equal classes, which the duplicate-registration test counts on.
    return InterfaceClass{data1, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
}

TEST(DeviceSourceRegistry, ARegistrationListsItsSourceForItsOwnLife)
{
    // Replaces the process's sources with an empty list for this scope, which is why all() ends up
    // empty once both registrations are gone.
    const TabrixTest::ScopedDeviceSources none;
    using Sources = std::vector<std::shared_ptr<DeviceSource>>;
    const auto given = std::make_shared<TabrixTest::FakeDeviceSource>();
    {
        // A Registration lists its source for as long as it lives. Sources appear in the order
        // registered, and ending one removes only that one, as the check after the inner block
        // shows.
        const DeviceSourceRegistry::Registration outer(given);
        EXPECT_EQ(outer.source(), given);
        EXPECT_EQ(DeviceSourceRegistry::all(), Sources{given});
        {
            // RegistrationOf<T> makes its own T, which source() then returns.
            const DeviceSourceRegistry::RegistrationOf<TabrixTest::FakeDeviceSource> inner;
            ASSERT_NE(inner.source(), nullptr);
            EXPECT_EQ(DeviceSourceRegistry::all(), (Sources{given, inner.source()}));
        }
        EXPECT_EQ(DeviceSourceRegistry::all(), Sources{given});
    }
    EXPECT_TRUE(DeviceSourceRegistry::all().empty());
}

TEST(InterfaceClass, TextRoundTrip)
{
    // toString writes upper-case hex, and fromString also accepts lower case.
    EXPECT_EQ(genericUsbDeviceClass().toString(), "{A5DCBF10-6530-11D2-901F-00C04FB951ED}");
    EXPECT_EQ(InterfaceClass::fromString("{a5dcbf10-6530-11d2-901f-00c04fb951ed}"), genericUsbDeviceClass());
    const InterfaceClass table = InterfaceClassRegistry::tableInterfaceClass();
    EXPECT_EQ(InterfaceClass::fromString(table.toString()), table);
}

TEST(InterfaceClass, RejectsMalformedText)
{
    // In order: empty, no braces, one digit short, one digit too many, a missing dash, a non-hex
    // digit, wrong brackets.
    const char* const bad[] = {
        "",
        "A5DCBF10-6530-11D2-901F-00C04FB951ED",
        "{A5DCBF10-6530-11D2-901F-00C04FB951E}",
        "{A5DCBF10-6530-11D2-901F-00C04FB951EDD}",
        "{A5DCBF1006530-11D2-901F-00C04FB951ED}",
        "{A5DCBF10-6530-11D2-901F-00C04FB951EG}",
        "(A5DCBF10-6530-11D2-901F-00C04FB951ED)",
    };
    for (const char* text : bad) {
        EXPECT_FALSE(InterfaceClass::fromString(text).has_value()) << text;
    }
}

TEST(InterfaceClassRegistry, StartsWithTheTableAndTwoSiblings)
{
    // The table has exactly one class and each sibling two. All five differ, none is the generic
    // class, and an unknown pair gets an empty list.
    EXPECT_EQ(USBNotification::interfaceGuidsFor(kTable.vendorId, kTable.productId),
              std::vector<InterfaceClass>{InterfaceClassRegistry::tableInterfaceClass()});
    std::set<InterfaceClass> all;
    for (const VidPid& sibling : {kSiblingA, kSiblingB}) {
        const auto classes = USBNotification::interfaceGuidsFor(sibling.vendorId, sibling.productId);
        EXPECT_EQ(classes.size(), 2u);
        all.insert(classes.begin(), classes.end());
    }
    all.insert(InterfaceClassRegistry::tableInterfaceClass());
    EXPECT_EQ(all.size(), 5u) << "every instrument has classes of its own";
    EXPECT_FALSE(all.contains(genericUsbDeviceClass()));
    EXPECT_TRUE(USBNotification::interfaceGuidsFor(0x0bad, 0x0001).empty());
}

TEST(InterfaceClassRegistry, AddedClassesComeBackSortedAndOnce)
{
    // The same class twice for one pair is kept once. Registering 0x30 before 0x10 still comes
    // back as 0x10, 0x30.
    USBNotification::registerInterfaceGuid(0x0a01, 0x0001, makeClass(0x30));
    USBNotification::registerInterfaceGuid(0x0a01, 0x0001, makeClass(0x10));
    USBNotification::registerInterfaceGuid(0x0a01, 0x0001, makeClass(0x30));
    USBNotification::registerInterfaceGuid(0x0a01, 0x0002, makeClass(0x20));
    EXPECT_EQ(USBNotification::interfaceGuidsFor(0x0a01, 0x0001),
              (std::vector<InterfaceClass>{makeClass(0x10), makeClass(0x30)}));
    EXPECT_EQ(USBNotification::interfaceGuidsFor(0x0a01, 0x0002), std::vector<InterfaceClass>{makeClass(0x20)});

    // Every class once over all pairs, the five built-in ones among them.
    const std::vector<InterfaceClass> all = InterfaceClassRegistry::allClasses();
    // allClasses must hold no duplicates across pairs and must contain every class any of these
    // pairs maps to.
    const std::set<InterfaceClass> distinct(all.begin(), all.end());
    EXPECT_EQ(distinct.size(), all.size());
    for (const VidPid& pair : {kTable, kSiblingA, kSiblingB, VidPid{0x0a01, 0x0001}, VidPid{0x0a01, 0x0002}}) {
        for (const InterfaceClass& interfaceClass : InterfaceClassRegistry::classesFor(pair.vendorId, pair.productId)) {
            EXPECT_TRUE(distinct.contains(interfaceClass)) << interfaceClass.toString();
        }
    }
}

TEST(DeviceMatcher, WatchedClassesAreUniqueInOrderOfFirstAppearance)
{
    DeviceMatcher matcher;
    // kSiblingB appears twice. The expected list is kSiblingB's two classes, then the table's,
    // then kSiblingA's two, with the repeat adding nothing.
    matcher.setWatchList({kSiblingB, kTable, kSiblingB, kSiblingA});
    std::vector<InterfaceClass> expected = USBNotification::interfaceGuidsFor(kSiblingB.vendorId, kSiblingB.productId);
    expected.push_back(InterfaceClassRegistry::tableInterfaceClass());
    for (const auto& c : USBNotification::interfaceGuidsFor(kSiblingA.vendorId, kSiblingA.productId)) {
        expected.push_back(c);
    }
    EXPECT_EQ(matcher.watchedClasses(), expected);
    EXPECT_TRUE(matcher.unclassedPairs().empty());
    // With every pair classed, the classes listened on are exactly the watched ones.
    EXPECT_EQ(matcher.listenedClasses(), expected);
    EXPECT_EQ(matcher.watchList().size(), 4u) << "the watch list is kept as given";
}

TEST(DeviceMatcher, PairWithoutClassIsListenedToThroughTheGenericClass)
{
    DeviceMatcher matcher;
    const VidPid unclassed{0x0b01, 0x0001};
    // A pair with no class is kept apart and makes the generic class appear after the watched
    // classes.
    matcher.setWatchList({kTable, unclassed});
    EXPECT_EQ(matcher.unclassedPairs(), std::set<VidPid>{unclassed});
    EXPECT_EQ(matcher.listenedClasses(),
              (std::vector<InterfaceClass>{InterfaceClassRegistry::tableInterfaceClass(), genericUsbDeviceClass()}));
}

TEST(DeviceMatcher, NewWatchListReplacesTheOld)
{
    DeviceMatcher matcher;
    // The second list fully replaces the first, so the unclassed pair from the first call no
    // longer matches.
    matcher.setWatchList({{0x0b02, 0x0001}});
    matcher.setWatchList({kTable});
    EXPECT_TRUE(matcher.unclassedPairs().empty());
    EXPECT_FALSE(matcher.matches(0x0b02, 0x0001));
    EXPECT_TRUE(matcher.matches(kTable.vendorId, kTable.productId));
}

struct MatchCase {
    const char* name;
    std::vector<VidPid> watchList;
    VidPid device;
    bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* out)
{
    *out << c.name;
}

class Matching : public testing::TestWithParam<MatchCase> {
protected:
    // Runs once before the Matching cases. These registrations stay in the process-wide registry
    // afterwards.
    static void SetUpTestSuite()
    {
        // Two instruments published under one class; another pair whose driver also claims the
        // class of every USB device.
        USBNotification::registerInterfaceGuid(0x0c01, 0x0001, makeClass(0xC1));
        USBNotification::registerInterfaceGuid(0x0c01, 0x0002, makeClass(0xC1));
        USBNotification::registerInterfaceGuid(0x0c02, 0x0001, genericUsbDeviceClass());
    }
};

TEST_P(Matching, DecidesWhichDevicesAreReported)
{
    DeviceMatcher matcher;
    matcher.setWatchList(GetParam().watchList);
    EXPECT_EQ(matcher.matches(GetParam().device.vendorId, GetParam().device.productId), GetParam().matches);
}

// A watched pair's class also matches other IDs registered under it (0x0c01/0x0002). A watched
// pair claiming the generic class matches any device with non-zero IDs. An unclassed pair matches
// only its own exact IDs, and a zero ID never matches.
const MatchCase kMatchCases[] = {
    {"TheTable", {kTable}, kTable, true},
    {"SiblingNotWatched", {kTable}, kSiblingA, false},
    {"WatchedSibling", {kTable, kSiblingA}, kSiblingA, true},
    {"UnknownDevice", {kTable}, {0x0c09, 0x0001}, false},
    {"UnclassedPairByItsIds", {{0x0c03, 0x0001}}, {0x0c03, 0x0001}, true},
    {"UnclassedPairDoesNotOpenTheGenericClassToAll", {{0x0c03, 0x0001}}, {0x0c03, 0x0002}, false},
    {"OtherIdsUnderAWatchedClass", {{0x0c01, 0x0001}}, {0x0c01, 0x0002}, true},
    {"GenericClassWatchedHearsEveryDevice", {{0x0c02, 0x0001}}, {0x0c09, 0x0009}, true},
    {"ZeroPairWatchesNothing", {{0, kTableProductId}}, {0, kTableProductId}, false},
    {"ZeroIdDeviceNeverMatches", {{0x0c02, 0x0001}}, {0x0c09, 0}, false},
    {"EmptyWatchList", {}, kTable, false},
};

// Names each instance after its row so a failure shows which case broke.
INSTANTIATE_TEST_SUITE_P(Cases, Matching, testing::ValuesIn(kMatchCases),
                         [](const testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

} // namespace
