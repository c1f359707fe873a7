/*
 * Runs a worker thread that takes (path, arrived) events from a queue and calls one handler for
 * each, in posting order. Producers post through post, or through a poster function that holds
 * only the shared state, so they stay callable after the thread object is gone. Posts made after
 * shutdown begins are dropped. shutdown waits a bounded time for a running handler and detaches
 * the thread if the handler overruns.
 */
#include "notification/NotificationThread.h"

#include "utilities/Clock.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace Kalder::Utilities::USB {

// Outlives this object when a handler overruns the shutdown wait: the thread keeps its own owner.
struct NotificationThread::Shared {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::pair<std::string, bool>> queue;
    bool stopping = false;
    // Set while the handler runs without the lock; shutdown polls it to learn whether only the
    // join remains.
    bool inHandler = false;

    void post(const std::string& path, bool arrived)
    {
        {
            std::lock_guard guard(lock);
            if (stopping) {
                return;
            }
            queue.emplace_back(path, arrived);
        }
        wake.notify_one();
    }
};

NotificationThread::NotificationThread(Handler handler) : mShared(std::make_shared<Shared>())
{
    // The thread gets its own shared_ptr copy, so Shared lives on if the thread is detached.
    mThread = std::thread(&NotificationThread::run, mShared, std::move(handler));
}

NotificationThread::~NotificationThread()
{
    shutdown();
}

void NotificationThread::post(const std::string& path, bool arrived)
{
    mShared->post(path, arrived);
}

NotificationThread::Handler NotificationThread::poster() const
{
    return [shared = mShared](const std::string& path, bool arrived) { shared->post(path, arrived); };
}

void NotificationThread::run(const std::shared_ptr<Shared>& shared, const Handler& handler)
{
    std::unique_lock guard(shared->lock);
    for (;;) {
        // Stopping wins over pending events, and shutdown clears the queue as well, so nothing
        // queued runs after it.
        shared->wake.wait(guard, [&] { return shared->stopping || !shared->queue.empty(); });
        if (shared->stopping) {
            return;
        }
        auto [path, arrived] = std::move(shared->queue.front());
        shared->queue.pop_front();
        shared->inHandler = true;
        guard.unlock();
        try {
            handler(path, arrived);
        } catch (...) {
            // A failing receiver must not end the delivery of later events.
        }
        guard.lock();
        shared->inHandler = false;
    }
}

bool NotificationThread::shutdown()
{
    if (!mThread.joinable()) {
        return true;
    }
    {
        std::lock_guard guard(mShared->lock);
        mShared->stopping = true;
        mShared->queue.clear();
    }
    mShared->wake.notify_all();

    // A handler that shuts down its own thread cannot join itself, so the thread is detached and
    // ends after that handler returns.
    if (mThread.get_id() == std::this_thread::get_id()) {
        mThread.detach();
        return false;
    }
    // Once stopping is set no new handler call begins, so only a call in progress can delay the end.
    const auto deadline = Clock::now() + kShutdownTimeout;
    for (;;) {
        {
            std::lock_guard guard(mShared->lock);
            if (!mShared->inHandler) {
                break;
            }
        }
        if (Clock::now() >= deadline) {
            mThread.detach();
            return false;
        }
        Clock::sleepFor(std::chrono::milliseconds(1));
    }
    mThread.join();
    return true;
}

} // namespace Kalder::Utilities::USB
