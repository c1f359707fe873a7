// The property store: typed access by key, conversion between types through text, the errors
// of the store, and lookup through the store's group and the global store.
#include "configuration/Properties.h"
#include "support/ExpectTabrixError.h"

#include <gtest/gtest.h>

#include <functional>

using TabrixTest::expectTabrixError;

namespace {

using namespace Kalder::DeviceDriver::Tabrix;
using namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration;

// A store laid out like a table's: stored, read-only, dynamic and list properties.
class PropertyStoreTest : public testing::Test {
protected:
    // The third argument marks a property read-only, as the error cases show for 44420 and 44401.
    // 44451 has neither getter nor setter, and 44462 is backed by bufferSize.
    PropertyStoreTest()
    {
        store.add<unsigned int>(44434, 15000, false);
        store.add<unsigned int>(44420, 0x0107, true);
        store.add<std::string>(44401, "/dev/table", true);
        store.add<bool>(44403, true, true);
        store.add<unsigned short>(44433, 200, false);
        store.add<ShortList>(44465, ShortList{1, -2, 3}, false);
        store.add<std::string>(44490, "-1", false);
        store.addDynamic<bool>(44451, {}, {}, false);
        store.addDynamic<unsigned short>(
            44462, [this] { return bufferSize; }, [this](const unsigned short& v) { bufferSize = v; }, false);
    }

    // A null parent makes this store the start of its own group.
    Properties store{nullptr, "VelaTableComManager"};
    unsigned short bufferSize = 64;
};

TEST_F(PropertyStoreTest, KeysAreDecimalText)
{
    EXPECT_NE(store.find("44401"), nullptr);
    // Only the plain decimal text matches: a leading zero, or hex 0xad71 (44401), is not found.
    EXPECT_EQ(store.find("044401"), nullptr);
    EXPECT_EQ(store.find("0xad71"), nullptr);
    EXPECT_EQ(store.name(), "VelaTableComManager");
}

TEST_F(PropertyStoreTest, ReadsAndWritesOwnType)
{
    EXPECT_EQ(store.get<std::string>("44401"), "/dev/table");
    EXPECT_TRUE(store.get<bool>("44403"));
    store.set<unsigned int>("44434", 5000);
    EXPECT_EQ(store.get<unsigned int>("44434"), 5000u);
    store.set<ShortList>("44465", ShortList{});
    EXPECT_EQ(store.get<ShortList>("44465"), ShortList{});
    // A set on the dynamic property goes through its setter into bufferSize, and a get reads it
    // back through the getter.
    store.set<unsigned short>("44462", 128);
    EXPECT_EQ(bufferSize, 128);
    EXPECT_EQ(store.get<unsigned short>("44462"), 128);
}

TEST_F(PropertyStoreTest, ReadAsOtherTypeGoesThroughText)
{
    store.set<unsigned int>("44434", 1);
    EXPECT_TRUE(store.get<bool>("44434"));
    store.set<unsigned int>("44434", 0);
    EXPECT_FALSE(store.get<bool>("44434"));
    // 0x0107 is stored as the number 263 and read as its decimal text. A list reads as its items
    // joined by ';'.
    EXPECT_EQ(store.get<std::string>("44420"), "263");
    EXPECT_EQ(store.get<unsigned short>("44420"), 263);
    EXPECT_EQ(store.get<unsigned int>("44403"), 1u);
    EXPECT_EQ(store.get<std::string>("44465"), "1;-2;3");
    EXPECT_EQ(store.get<std::string>("44462"), "64");
}

TEST_F(PropertyStoreTest, WriteAsOtherTypeGoesThroughText)
{
    store.set<unsigned short>("44434", 65535);
    EXPECT_EQ(store.get<unsigned int>("44434"), 65535u);
    store.set<std::string>("44433", "300");
    EXPECT_EQ(store.get<unsigned short>("44433"), 300);
    store.set<bool>("44434", true);
    EXPECT_EQ(store.get<unsigned int>("44434"), 1u);
    // A value of another type reaches the dynamic setter only after converting to unsigned short.
    store.set<unsigned int>("44462", 7);
    EXPECT_EQ(bufferSize, 7);
    // A number written to a string property is stored as its decimal text.
    store.set<unsigned int>("44490", 12);
    EXPECT_EQ(store.get<std::string>("44490"), "12");
}

TEST_F(PropertyStoreTest, FailedConversionChangesNothing)
{
    // "-5" does not convert to unsigned int, and 70000 exceeds unsigned short's 65535. Neither the
    // stored 15000 nor bufferSize changes.
    EXPECT_THROW(store.set<std::string>("44434", "-5"), TabrixException);
    EXPECT_EQ(store.get<unsigned int>("44434"), 15000u);
    EXPECT_THROW(store.set<unsigned int>("44462", 70000), TabrixException);
    EXPECT_EQ(bufferSize, 64);
}

TEST_F(PropertyStoreTest, AddReplacesPropertyUnderSameKey)
{
    // A key already in use is taken over by the new property, even with another type or a dynamic
    // one.
    store.add<std::string>(44434, "replaced", false);
    EXPECT_EQ(store.find("44434")->type(), typeid(std::string));
    EXPECT_EQ(store.get<std::string>("44434"), "replaced");
    store.addDynamic<unsigned int>(
        44434, [] { return 9u; }, {}, false);
    EXPECT_EQ(store.get<unsigned int>("44434"), 9u);
}

TEST_F(PropertyStoreTest, ErrorsOfGetterAndSetterPassUnchanged)
{
    // Exceptions from the getter and setter come through with their code and message, even when a
    // conversion is involved.
    store.addDynamic<unsigned short>(
        44452, []() -> unsigned short { throw TabrixException(0x5002070, "c4 not supported"); },
        [](const unsigned short&) { throw TabrixException(0x5002070, "c5 not supported"); }, true);
    expectTabrixError([&] { store.get<unsigned short>("44452"); }, 0x5002070, "c4 not supported");
    expectTabrixError([&] { store.get<std::string>("44452"); }, 0x5002070, "c4 not supported");
    expectTabrixError([&] { store.set<unsigned int>("44452", 1); }, 0x5002070, "c5 not supported");
}

struct ErrorCase {
    const char* name;
    std::function<void(Properties&)> action;
    std::uint32_t code;
    std::string message;
};

// gtest prints each parameter as just its name; the std::function member has no printable form.
void PrintTo(const ErrorCase& c, std::ostream* out)
{
    *out << c.name;
}

// Read-only holds through text too. List properties refuse text or numbers written in and refuse
// to be read as a list from text. Reading a list as a number goes through its text and fails
// conversion.
const ErrorCase kStoreErrors[] = {
    {"WriteReadOnly", [](Properties& s) { s.set<unsigned int>("44420", 1); }, 0x5005101, "Property is read only"},
    {"WriteReadOnlyThroughText", [](Properties& s) { s.set<std::string>("44401", "x"); }, 0x5005101,
     "Property is read only"},
    {"WriteDynamicWithoutSetter", [](Properties& s) { s.set<bool>("44451", true); }, 0x5005101,
     "Property is read only"},
    {"GetEmptyKey", [](Properties& s) { s.get<unsigned int>(""); }, 0x5005102, "Invalid Property key"},
    {"SetEmptyKey", [](Properties& s) { s.set<unsigned int>("", 1); }, 0x5005102, "Invalid Property key"},
    {"GetMissingKey", [](Properties& s) { s.get<unsigned int>("12345"); }, 0x5005102, "Property \"12345\" not found"},
    {"SetMissingKey", [](Properties& s) { s.set<bool>("44999", true); }, 0x5005102, "Property \"44999\" not found"},
    {"WriteListAsText", [](Properties& s) { s.set<std::string>("44465", "1;2"); }, 0x5005104,
     "Wrong type for TemplateBaseProperty<>"},
    {"WriteListAsNumber", [](Properties& s) { s.set<unsigned short>("44465", 1); }, 0x5005104,
     "Wrong type for TemplateBaseProperty<>"},
    {"ReadTextAsList", [](Properties& s) { s.get<ShortList>("44401"); }, 0x5005104,
     "Wrong type for TemplateBaseProperty<>"},
    {"ReadTwoAsBool",
     [](Properties& s) {
         // 2 is stored fine as unsigned int, but its text does not convert to bool, unlike 0 and
         // 1.
         s.set<unsigned int>("44434", 2);
         s.get<bool>("44434");
     },
     0x5005104, "Property \"44434\": the text \"2\" does not convert to bool"},
    {"ReadLargeAsShort",
     [](Properties& s) {
         // 70000 is above 65535, the largest unsigned short.
         s.set<unsigned int>("44434", 70000);
         s.get<unsigned short>("44434");
     },
     0x5005104, "Property \"44434\": the text \"70000\" does not convert to unsigned short"},
    {"ReadNegativeTextAsUnsigned", [](Properties& s) { s.get<unsigned int>("44490"); }, 0x5005104,
     "Property \"44490\": the text \"-1\" does not convert to unsigned int"},
    {"ReadListAsNumber", [](Properties& s) { s.get<unsigned int>("44465"); }, 0x5005104,
     "Property \"44465\": the text \"1;-2;3\" does not convert to unsigned int"},
    {"WriteWordToNumber", [](Properties& s) { s.set<std::string>("44434", "abc"); }, 0x5005104,
     "Property \"44434\": the text \"abc\" does not convert to unsigned int"},
    {"WriteLargeToShort", [](Properties& s) { s.set<unsigned int>("44462", 70000); }, 0x5005104,
     "Property \"44462\": the text \"70000\" does not convert to unsigned short"},
    {"ReadDynamicWithoutGetter", [](Properties& s) { s.get<bool>("44451"); }, 0x5005105,
     "Value of dynamic property wasn't set"},
};

class StoreErrorTest : public PropertyStoreTest, public testing::WithParamInterface<ErrorCase> {};

TEST_P(StoreErrorTest, FailsWithCodeAndMessage)
{
    // gtest constructs a new fixture for each case, so each action runs on an unmodified store.
    expectTabrixError([this] { GetParam().action(store); }, GetParam().code, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Errors, StoreErrorTest, testing::ValuesIn(kStoreErrors),
                         [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// Lookup across a group: a root store with two stores that joined it, in that order.
class StoreGroupTest : public testing::Test {
protected:
    // Members initialize in declaration order, so root exists before first and second join its
    // group, in that order.
    std::unique_ptr<Properties> root = std::make_unique<Properties>(nullptr, "Root");
    std::unique_ptr<Properties> first = std::make_unique<Properties>(root.get(), "First");
    std::unique_ptr<Properties> second = std::make_unique<Properties>(root.get(), "Second");
};

TEST_F(StoreGroupTest, OwnStoreComesFirst)
{
    root->add<unsigned int>(1, 10, false);
    second->add<unsigned int>(1, 12, false);
    // second finds its own 12. first has none, gets root's 10, and does not see second's.
    EXPECT_EQ(second->get<unsigned int>("1"), 12u);
    EXPECT_EQ(first->get<unsigned int>("1"), 10u);
}

TEST_F(StoreGroupTest, GroupIsWalkedInJoiningOrder)
{
    second->add<unsigned int>(2, 22, false);
    first->add<unsigned int>(2, 21, false);
    // root has no key 2, so the first store to join wins with 21. Once first is destroyed,
    // second's 22 is found.
    EXPECT_EQ(root->get<unsigned int>("2"), 21u);
    first.reset();
    EXPECT_EQ(root->get<unsigned int>("2"), 22u);
}

TEST_F(StoreGroupTest, WriteReachesPropertyOfOtherStore)
{
    second->add<unsigned int>(3, 0, false);
    // first has no key 3, so the write reaches second's property.
    first->set<unsigned int>("3", 33);
    EXPECT_EQ(second->get<unsigned int>("3"), 33u);
}

TEST_F(StoreGroupTest, GroupOutlivesItsFirstStore)
{
    second->add<unsigned int>(4, 44, false);
    // Destroying root leaves first and second in one group, and a store made with first as parent
    // joins it too.
    root.reset();
    EXPECT_EQ(first->get<unsigned int>("4"), 44u);
    Properties third(first.get(), "Third");
    EXPECT_EQ(third.get<unsigned int>("4"), 44u);
}

TEST_F(StoreGroupTest, OtherGroupsAreNotSearched)
{
    Properties stranger(nullptr, "Stranger");
    stranger.add<unsigned int>(5, 55, false);
    // stranger is its own group, so root does not search it, and key 6 exists nowhere, not even in
    // the global store.
    expectTabrixError([&] { root->get<unsigned int>("5"); }, 0x5005102, "Property \"5\" not found");
    expectTabrixError([&] { stranger.get<unsigned int>("6"); }, 0x5005102, "Property \"6\" not found");
}

// The global store lives for the whole test program, so these cases use keys no other case uses.
TEST(GlobalStoreTest, IsNamedGlobal)
{
    EXPECT_EQ(Properties::global().name(), "Global");
}

TEST(GlobalStoreTest, MissingKeysEndInGlobalStore)
{
    // The global entry stays for the whole program. A store without the key falls back to it, and
    // a set through another store changes it.
    Properties::global().add<unsigned int>(99001, 7, false);
    Properties alone(nullptr, "Alone");
    Properties joined(&alone, "Joined");
    EXPECT_EQ(alone.get<unsigned int>("99001"), 7u);
    joined.set<unsigned int>("99001", 8);
    EXPECT_EQ(Properties::global().get<unsigned int>("99001"), 8u);
}

TEST(GlobalStoreTest, StoresAndGroupsShadowGlobalStore)
{
    Properties::global().add<std::string>(99002, "global", false);
    Properties root(nullptr, "Root");
    Properties child(&root, "Child");
    // A key in the group's root hides the global one, and the store's own key hides both.
    root.add<std::string>(99002, "group", false);
    EXPECT_EQ(child.get<std::string>("99002"), "group");
    child.add<std::string>(99002, "own", false);
    EXPECT_EQ(child.get<std::string>("99002"), "own");
}

} // namespace
