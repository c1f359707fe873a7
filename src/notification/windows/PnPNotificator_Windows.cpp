#include "notification/windows/PnPNotificator_Windows.h"

#include <dbt.h>

#include <condition_variable>

// What the window thread uses. Kept alive by the thread itself, so that a thread which overruns
// the shutdown wait finds it still there.
struct CPnPNotificator::Shared {
    std::mutex lock;
    std::condition_variable changed;
    HINSTANCE instance = nullptr;
    CPnPNotifyHandler* handler = nullptr; // null once shutdown begins
    HWND window = nullptr;
    bool started = false;
    bool finished = false;
};

namespace {

// Serialises registering and unregistering the window class with making windows of it, so that
// one notificator ending never takes the class away from another that is starting.
std::mutex& windowClassLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

CPnPNotificator::CPnPNotificator() = default;

CPnPNotificator::~CPnPNotificator()
{
    shutdown();
}

bool CPnPNotificator::initialize(HINSTANCE instance, CPnPNotifyHandler* handler)
{
    if (instance == nullptr || handler == nullptr) {
        return false;
    }
    std::lock_guard guard(mLock);
    if (mInitialised) {
        return false;
    }
    mInitialised = true;
    auto shared = std::make_shared<Shared>();
    shared->instance = instance;
    shared->handler = handler;
    try {
        mThread = std::thread(&CPnPNotificator::run, shared);
    } catch (const std::system_error&) {
        return false;
    }
    mShared = shared;
    std::unique_lock sharedGuard(shared->lock);
    if (!shared->changed.wait_for(sharedGuard, kStartTimeout, [&] { return shared->started; })) {
        return false;
    }
    return shared->window != nullptr;
}

bool CPnPNotificator::registerInterfaceClass(const GUID& interfaceClass)
{
    std::lock_guard guard(mLock);
    const HWND target = window();
    if (!mInitialised || target == nullptr) {
        return false;
    }
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = interfaceClass;
    HDEVNOTIFY registration = RegisterDeviceNotificationW(target, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (registration == nullptr) {
        return false;
    }
    mRegistrations.push_back(registration);
    return true;
}

bool CPnPNotificator::shutdown()
{
    std::lock_guard guard(mLock);
    // No more messages are asked for, and none reach the handler from here on.
    for (HDEVNOTIFY registration : mRegistrations) {
        UnregisterDeviceNotification(registration);
    }
    mRegistrations.clear();
    mInitialised = false;
    if (!mThread.joinable()) {
        return true;
    }
    const std::shared_ptr<Shared> shared = std::move(mShared);
    HWND target = nullptr;
    {
        std::lock_guard sharedGuard(shared->lock);
        shared->handler = nullptr;
        target = shared->window;
    }
    if (target != nullptr) {
        PostMessageW(target, WM_CLOSE, 0, 0);
    }
    if (mThread.get_id() == std::this_thread::get_id()) {
        // From the window's own thread: the loop ends once this message is handled.
        mThread.detach();
        return false;
    }
    std::unique_lock sharedGuard(shared->lock);
    if (!shared->changed.wait_for(sharedGuard, kShutdownTimeout, [&] { return shared->finished; })) {
        sharedGuard.unlock();
        mThread.detach();
        return false;
    }
    sharedGuard.unlock();
    mThread.join();
    return true;
}

HWND CPnPNotificator::window() const
{
    const std::shared_ptr<Shared> shared = mShared;
    if (!shared) {
        return nullptr;
    }
    std::lock_guard sharedGuard(shared->lock);
    return shared->window;
}

void CPnPNotificator::run(const std::shared_ptr<Shared>& shared)
{
    HWND window = nullptr;
    {
        std::lock_guard classGuard(windowClassLock());
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = &CPnPNotificator::dispatch;
        windowClass.hInstance = shared->instance;
        windowClass.lpszClassName = kWindowClassName;
        // Another notificator of this process may have the class registered already.
        if (RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) {
            // Message-only: never shown, needs no desktop, and hears what is sent to it alone.
            window =
                CreateWindowExW(0, kWindowClassName, kWindowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, HWND_MESSAGE, nullptr, shared->instance, nullptr);
        }
        if (window != nullptr) {
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(shared.get()));
        }
    }
    bool abandoned = false;
    {
        std::lock_guard guard(shared->lock);
        // A shutdown that came while the window was being made (after the start wait ran out)
        // found no window to close: the thread ends at once instead.
        abandoned = shared->handler == nullptr;
        shared->window = abandoned ? nullptr : window;
        shared->started = true;
    }
    shared->changed.notify_all();
    if (abandoned && window != nullptr) {
        DestroyWindow(window);
        window = nullptr;
    }

    if (window != nullptr) {
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (IsWindow(window)) {
            DestroyWindow(window);
        }
    }
    {
        std::lock_guard classGuard(windowClassLock());
        // Fails, harmlessly, while another notificator's window uses the class.
        UnregisterClassW(kWindowClassName, shared->instance);
    }
    {
        std::lock_guard guard(shared->lock);
        shared->window = nullptr;
        shared->finished = true;
    }
    shared->changed.notify_all();
}

LRESULT CALLBACK CPnPNotificator::dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* shared = reinterpret_cast<Shared*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (shared == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_DEVICECHANGE: {
        CPnPNotifyHandler* handler = nullptr;
        {
            std::lock_guard guard(shared->lock);
            handler = shared->handler;
        }
        if (handler != nullptr) {
            try {
                handler->handleDeviceChange(message, wParam, lParam);
            } catch (...) {
                // Nothing may unwind through the system's message dispatch.
            }
        }
        // Grants any query (a removal request is never refused).
        return TRUE;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}
