// The registry of store groups: membership, the failures of a store that lost its group, use
// from two threads at once, and release of stores during static destruction at exit.
#include "configuration/PropertyRegistry.h"
#include "configuration/Properties.h"
#include "support/ExpectTabrixError.h"
#include "support/ThreadGate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using TabrixTest::expectTabrixError;

namespace {

using namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration;

PropertyRegistry& registry()
{
    return PropertyRegistry::instance();
}

TEST(PropertyRegistryTest, StoresJoinAndLeaveTheirGroups)
{
    Properties::global();
    const std::size_t groups = registry().groupCount();
    const std::size_t stores = registry().storeCount();
    {
        Properties root(nullptr, "Root");
        EXPECT_EQ(registry().groupCount(), groups + 1);
        Properties child(&root, "Child");
        Properties grandchild(&child, "Grandchild");
        EXPECT_EQ(registry().groupCount(), groups + 1);
        EXPECT_EQ(registry().storeCount(), stores + 3);
    }
    EXPECT_EQ(registry().groupCount(), groups);
    EXPECT_EQ(registry().storeCount(), stores);
}

TEST(PropertyRegistryTest, StoreOutsideAnyGroupRefusesLookupAndChildren)
{
    Properties lost(nullptr, "Lost");
    lost.add<unsigned int>(1, 1, false);
    registry().leave(lost);
    EXPECT_EQ(lost.get<unsigned int>("1"), 1u);
    expectTabrixError([&] { lost.find("2"); }, 0x5005103, "Strange things happens. This should never ever be the case");
    expectTabrixError([&] { lost.get<unsigned int>("2"); }, 0x5005103,
                      "Strange things happens. This should never ever be the case");
    // The key is checked before any lookup.
    expectTabrixError([&] { lost.get<unsigned int>(""); }, 0x5005102, "Invalid Property key");
    const std::size_t stores = registry().storeCount();
    expectTabrixError([&] { Properties child(&lost, "Child"); }, 0x5005103,
                      "Illegal parameter for constructor of Properties.");
    EXPECT_EQ(registry().storeCount(), stores);
}

// Two threads keep creating, looking up and destroying stores, partly in one shared group, so
// that both change the same group list at once. Without the registry lock the lists break
// (caught by the sanitizer build, or as a wrong count below).
TEST(PropertyRegistryTest, TwoThreadsCreateAndDestroyStores)
{
    Properties::global();
    Properties shared(nullptr, "Shared");
    shared.add<unsigned int>(77, 77, false);
    const std::size_t groups = registry().groupCount();
    const std::size_t stores = registry().storeCount();

    std::atomic<int> wrongReads{0};
    TabrixTest::ThreadGate start;
    start.close();
    auto work = [&](int seed) {
        start.pass();
        for (int i = 0; i < 5000; ++i) {
            auto own = std::make_shared<Properties>(nullptr, "Own");
            auto joined = std::make_unique<Properties>(&shared, "Joined");
            auto nested = std::make_unique<Properties>(own.get(), "Nested");
            if (joined->get<unsigned int>("77") != 77u || nested->find("78") != nullptr) {
                ++wrongReads;
            }
            if ((i + seed) % 2 == 0) {
                own.reset();
            }
            joined.reset();
        }
    };
    std::thread a(work, 0);
    std::thread b(work, 1);
    start.open();
    a.join();
    b.join();

    EXPECT_EQ(wrongReads.load(), 0);
    EXPECT_EQ(registry().groupCount(), groups);
    EXPECT_EQ(registry().storeCount(), stores);
}

// Held by function-local statics made before the first store of the child process, so they are
// destroyed after everything the store code made on first use.
struct LateUser {
    std::shared_ptr<Properties> store;
    ~LateUser()
    {
        // The global store is gone by now: a lookup must answer "none", not read freed memory.
        if (store && store->find("99100") != nullptr) {
            std::_Exit(3);
        }
    }
};

void releaseStoresAfterStaticDestruction()
{
    static LateUser user;
    user.store = std::make_shared<Properties>(nullptr, "Late");
    static std::shared_ptr<Properties> child = std::make_shared<Properties>(user.store.get(), "LateChild");
    Properties::global().add<unsigned int>(99100, 1, false);
    if (user.store->get<unsigned int>("99100") != 1u) {
        std::_Exit(2);
    }
    std::exit(0);
}

TEST(PropertyRegistryDeathTest, StoresReleasedAtExitAfterRegistryAndGlobalStore)
{
    // A fresh process, so that the statics above come before the registry and the global store.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(releaseStoresAfterStaticDestruction(), testing::ExitedWithCode(0), "");
}

} // namespace
