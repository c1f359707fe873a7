// The hidden notification window on its thread: start, hand-on of device-change messages, and the
// bounds of shutdown, with a real window under the system's (or Wine's) window manager.
#include "notification/InterfaceClass.h"
#include "notification/windows/PnPNotificator_Windows.h"
#include "notification/windows/SetupApiEnumeration_Windows.h"

#include <gtest/gtest.h>

#include <dbt.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Kalder::Utilities::USB::genericUsbDeviceClass;
using Kalder::Utilities::USB::toGuid;

// Records each call with the thread it ran on. Calls arrive on the notificator's thread while the
// test reads from its own, hence the lock. onCall runs after the record is stored and outside the
// lock, so it may block or call shutdown.
class RecordingHandler : public CPnPNotifyHandler {
public:
    std::function<void()> onCall;

    void handleDeviceChange(UINT message, WPARAM eventCode, LPARAM) override
    {
        {
            std::lock_guard guard(mLock);
            mCalls.push_back({message, eventCode, std::this_thread::get_id()});
        }
        if (onCall) {
            onCall();
        }
    }

    struct Call {
        UINT message;
        WPARAM eventCode;
        std::thread::id thread;
    };

    // Returns a copy taken under the lock, so the test never reads the vector while the window
    // thread appends.
    std::vector<Call> calls()
    {
        std::lock_guard guard(mLock);
        return mCalls;
    }

private:
    std::mutex mLock;
    std::vector<Call> mCalls;
};

// Looks for the message-only window by the notificator's class name and title, and gives null once
// none exists.
HWND findNotificationWindow()
{
    return FindWindowExW(HWND_MESSAGE, nullptr, CPnPNotificator::kWindowClassName, CPnPNotificator::kWindowTitle);
}

// True once the window is gone; the bound only keeps a broken build from hanging.
bool windowGone(HWND window)
{
    // Polls IsWindow every 5 ms until the window is destroyed or the deadline passes.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (IsWindow(window)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(PnPNotificator, HandsDeviceChangesToTheHandlerOnItsOwnThread)
{
    RecordingHandler handler;
    CPnPNotificator notificator;
    // initialize creates a hidden message-only window owned by a thread other than the caller's.
    ASSERT_TRUE(notificator.initialize(GetModuleHandleW(nullptr), &handler));
    const HWND window = notificator.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(findNotificationWindow(), window);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_NE(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());
    EXPECT_TRUE(notificator.registerInterfaceClass(toGuid(genericUsbDeviceClass())));

    // SendMessageW returns only after the window's thread has handled the message, so the calls
    // can be read straight away. A WM_DEVICECHANGE is answered with TRUE.
    EXPECT_EQ(SendMessageW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0), TRUE);
    SendMessageW(window, WM_USER + 1, DBT_DEVICEARRIVAL, 0); // not a device change: not handed on
    SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
    const auto calls = handler.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].message, static_cast<UINT>(WM_DEVICECHANGE));
    EXPECT_EQ(calls[0].eventCode, static_cast<WPARAM>(DBT_DEVNODES_CHANGED));
    EXPECT_EQ(calls[1].eventCode, static_cast<WPARAM>(DBT_DEVICEARRIVAL));
    // The handler ran on the window's thread, not the sender's.
    EXPECT_NE(calls[0].thread, std::this_thread::get_id());

    EXPECT_FALSE(notificator.initialize(GetModuleHandleW(nullptr), &handler)); // only once
    // After shutdown the window is destroyed, window() is null and registering fails.
    EXPECT_TRUE(notificator.shutdown());
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(notificator.window(), nullptr);
    EXPECT_EQ(findNotificationWindow(), nullptr);
    EXPECT_FALSE(notificator.registerInterfaceClass(toGuid(genericUsbDeviceClass())));
    EXPECT_TRUE(notificator.shutdown()); // a second shutdown has nothing to do
}

TEST(PnPNotificator, NeedsAnInstanceAndAHandler)
{
    RecordingHandler handler;
    CPnPNotificator withoutInstance;
    // initialize needs both a module instance and a handler. A notificator never initialized has
    // no window, cannot register, and shuts down with success.
    EXPECT_FALSE(withoutInstance.initialize(nullptr, &handler));
    CPnPNotificator withoutHandler;
    EXPECT_FALSE(withoutHandler.initialize(GetModuleHandleW(nullptr), nullptr));
    EXPECT_FALSE(withoutHandler.registerInterfaceClass(toGuid(genericUsbDeviceClass())));
    EXPECT_EQ(withoutHandler.window(), nullptr);
    EXPECT_TRUE(withoutHandler.shutdown());
}

TEST(PnPNotificator, NotificatorsShareTheWindowClass)
{
    RecordingHandler first;
    RecordingHandler second;
    auto one = std::make_unique<CPnPNotificator>();
    CPnPNotificator two;
    ASSERT_TRUE(one->initialize(GetModuleHandleW(nullptr), &first));
    ASSERT_TRUE(two.initialize(GetModuleHandleW(nullptr), &second));
    // Ending one notificator must leave the shared window class usable: the second still receives
    // messages and a third can still initialize.
    one.reset(); // its thread ends while the other's window still uses the class
    SendMessageW(two.window(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
    EXPECT_EQ(second.calls().size(), 1u);
    EXPECT_TRUE(first.calls().empty());

    RecordingHandler third;
    CPnPNotificator three;
    EXPECT_TRUE(three.initialize(GetModuleHandleW(nullptr), &third));
    EXPECT_TRUE(two.shutdown());
    EXPECT_TRUE(three.shutdown());
}

TEST(PnPNotificator, ShutdownWaitsForTheHandlerCallInProgress)
{
    std::mutex lock;
    std::condition_variable changed;
    bool inHandler = false;
    std::atomic<bool> handlerDone{false};
    RecordingHandler handler;
    // Signals that the handler has started, then keeps it busy for 200 ms before marking it done.
    handler.onCall = [&] {
        {
            std::lock_guard guard(lock);
            inHandler = true;
        }
        changed.notify_all();
        std::this_thread::sleep_for(200ms);
        handlerDone = true;
    };
    CPnPNotificator notificator;
    ASSERT_TRUE(notificator.initialize(GetModuleHandleW(nullptr), &handler));
    const HWND window = notificator.window();
    // Sent from its own thread because SendMessageW blocks until the handler returns.
    std::thread sender([window] { SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0); });
    {
        std::unique_lock guard(lock);
        // shutdown is called only once the handler is running, so the two overlap.
        ASSERT_TRUE(changed.wait_for(guard, 10s, [&] { return inHandler; }));
    }
    EXPECT_TRUE(notificator.shutdown());
    // handlerDone being true shows shutdown waited for the running call before returning.
    EXPECT_TRUE(handlerDone); // joined only after the call returned
    EXPECT_FALSE(IsWindow(window));
    sender.join();
    EXPECT_EQ(handler.calls().size(), 1u);
}

TEST(PnPNotificator, ShutdownFromItsOwnHandlerReturnsAtOnceAndTheThreadEnds)
{
    RecordingHandler handler;
    CPnPNotificator notificator;
    std::atomic<int> result{-1};
    // Calls shutdown from inside the handler, on the notificator's own thread.
    handler.onCall = [&] { result = notificator.shutdown() ? 1 : 0; };
    ASSERT_TRUE(notificator.initialize(GetModuleHandleW(nullptr), &handler));
    const HWND window = notificator.window();
    SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
    // Returns false there because the thread cannot join itself. The window still goes away once
    // the handler returns, which windowGone waits for.
    EXPECT_EQ(result, 0); // it cannot wait for itself
    EXPECT_TRUE(windowGone(window));
    // A message to the destroyed window never reaches the handler, so the count stays at one.
    SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0); // to a window that is gone: nothing
    EXPECT_EQ(handler.calls().size(), 1u);
    // Once the thread has ended, a later shutdown from the test thread succeeds.
    EXPECT_TRUE(notificator.shutdown());
}

} // namespace
