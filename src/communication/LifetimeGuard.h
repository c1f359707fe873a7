// Property bindings that outlive their object safely. A table's store can outlive the manager and
// the command groups that registered bindings into it (other holders keep the store), so each
// binding checks a token of its object first and fails as a closed connection once it is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

namespace Kalder::DeviceDriver::Tabrix::Communication {

[[noreturn]] void throwConnectionGone();

class LifetimeGuard {
public:
    LifetimeGuard() = default;
    LifetimeGuard(const LifetimeGuard&) = delete;
    LifetimeGuard& operator=(const LifetimeGuard&) = delete;

    /// A callable that runs call while the owner of this guard lives, and otherwise throws
    /// 0x5002000 "Connection to device not established".
    template <class F>
    auto wrap(F call) const
    {
        return [alive = std::weak_ptr<const void>(mToken), call](auto&&... args) {
            if (alive.expired())
                throwConnectionGone();
            return call(std::forward<decltype(args)>(args)...);
        };
    }

private:
    std::shared_ptr<const void> mToken = std::make_shared<const char>(0);
};

} // namespace Kalder::DeviceDriver::Tabrix::Communication
