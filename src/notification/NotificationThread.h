// The thread on which device changes reach the notification callback. Device sources post
// events from their own threads (a libusb hotplug callback must not open the device it reports);
// this thread hands them on one at a time, in order. Owned by a started notification service.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace Kalder::Utilities::USB {

class NotificationThread {
public:
    using Handler = std::function<void(const std::string& path, bool arrived)>;

    /// Longest wait of shutdown() for a handler call in progress.
    static constexpr std::chrono::milliseconds kShutdownTimeout{10000};

    /// Starts the thread. The handler is called only on it; an exception it throws is dropped.
    explicit NotificationThread(Handler handler);
    /// shutdown().
    ~NotificationThread();
    NotificationThread(const NotificationThread&) = delete;
    NotificationThread& operator=(const NotificationThread&) = delete;

    /// Queues an event. Any thread; never waits for the handler; dropped after shutdown.
    void post(const std::string& path, bool arrived);
    /// A function that posts here and stays safe to call after this object has gone.
    Handler poster() const;

    /// Ends the thread and drops the events still queued. Waits (on Clock) at most
    /// kShutdownTimeout for a handler call in progress and returns whether the thread ended in
    /// time; when it did not, or when called from the handler itself, the thread is left to end on
    /// its own as soon as the handler returns. Either way the handler is not called again.
    bool shutdown();

private:
    struct Shared;
    static void run(const std::shared_ptr<Shared>& shared, const Handler& handler);

    std::shared_ptr<Shared> mShared;
    std::thread mThread;
};

} // namespace Kalder::Utilities::USB
