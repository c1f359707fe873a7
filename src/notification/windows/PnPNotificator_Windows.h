// The hidden window on a thread of its own that receives the system's device-change messages for
// the device-interface classes registered on it, and the handler it hands them to. Owned by the
// Windows device source, one per subscription. Thread-safe.
#pragma once

#include <windows.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/// Receives the device-change messages of a CPnPNotificator.
class CPnPNotifyHandler {
public:
    virtual ~CPnPNotifyHandler() = default;

    /// Called on the notificator's thread with WM_DEVICECHANGE, the event code (wParam) and the
    /// event data (lParam: null, or any DEV_BROADCAST_* record, which lives only for the call).
    /// Must return promptly and must not shut its notificator down; an exception is dropped.
    virtual void handleDeviceChange(UINT message, WPARAM eventCode, LPARAM eventData) = 0;
};

class CPnPNotificator {
public:
    static constexpr const wchar_t* kWindowClassName = L"PnPNotificatorWndCls";
    static constexpr const wchar_t* kWindowTitle = L"PnPNotificator_HiddenWindow";
    /// Longest wait for the thread to bring up its window, and for it to end on shutdown. The
    /// first window of a process may wait for the desktop to come up (Wine waits up to 10 s for
    /// its desktop process before making one of its own), so the start wait is longer than that.
    static constexpr std::chrono::milliseconds kStartTimeout{30000};
    static constexpr std::chrono::milliseconds kShutdownTimeout{10000};

    CPnPNotificator();
    /// shutdown().
    ~CPnPNotificator();
    CPnPNotificator(const CPnPNotificator&) = delete;
    CPnPNotificator& operator=(const CPnPNotificator&) = delete;

    /// Starts the thread and its hidden window (a message-only window of this module) and waits for
    /// it. False without an instance or a handler, when called a second time, or when the thread or
    /// its window could not be made in time. The handler is not owned: it must outlive shutdown().
    bool initialize(HINSTANCE instance, CPnPNotifyHandler* handler);
    /// Asks the system for device-interface arrivals and removals of this class at the window.
    /// False before a successful initialize, after shutdown, or when the system refuses. Any thread.
    bool registerInterfaceClass(const GUID& interfaceClass);
    /// Ends the registrations, closes the window and waits at most kShutdownTimeout for the thread
    /// to end; true when it ended (or never ran). The handler is not called once this returns,
    /// except for a call in progress when the wait ran out.
    bool shutdown();

    /// The hidden window while the thread runs; null otherwise.
    HWND window() const;

private:
    struct Shared;
    static void run(const std::shared_ptr<Shared>& shared);
    static LRESULT CALLBACK dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    mutable std::mutex mLock;
    bool mInitialised = false;
    std::vector<HDEVNOTIFY> mRegistrations;
    std::thread mThread;
    std::shared_ptr<Shared> mShared;
};
