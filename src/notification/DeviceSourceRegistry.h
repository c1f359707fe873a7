// The process-wide list of device sources that notification services listen to and that
// findDevicePaths asks. Holds the platform's source from the start (the Windows source on Windows,
// the libusb source where built with libusb); other buses add themselves.
// Started services observe the list, so a source added later is heard at once. Thread-safe.
#pragma once

#include "notification/DeviceSource.h"

#include <memory>
#include <vector>

namespace Kalder::Utilities::USB {

class DeviceSourceRegistry {
public:
    /// Told about the sources while attached. Calls come with the list's lock held: an observer
    /// must not add, remove, attach or detach from inside them.
    class Observer {
    public:
        virtual ~Observer() = default;
        /// A source to listen to; present is false for the sources there were when the observer
        /// attached, true for a source added later whose devices are already present.
        virtual void sourceAdded(const std::shared_ptr<DeviceSource>& source, bool present) = 0;
        virtual void sourceRemoved(const std::shared_ptr<DeviceSource>& source) = 0;
    };

    /// The built-in source of this build (the Windows or the libusb source); null when it has none.
    static std::shared_ptr<DeviceSource> platform();

    /// Appends a source (a source listed already is not added twice). Null is ignored.
    static void add(const std::shared_ptr<DeviceSource>& source);
    /// Removes a source; attached observers stop listening to it before this returns.
    static void remove(const std::shared_ptr<DeviceSource>& source);
    /// The sources in the order they were added.
    static std::vector<std::shared_ptr<DeviceSource>> all();

    /// Attaches an observer and tells it of every source listed now.
    static void attach(Observer* observer);
    /// Detaches an observer; once this returns, it is not called again.
    static void detach(Observer* observer);

    /// A source listed for the life of this object: added when it is made, removed when it goes.
    /// Whoever plugs a bus of its own into a program (the simulator, a replay) holds one.
    class Registration {
    public:
        explicit Registration(std::shared_ptr<DeviceSource> source);
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

        const std::shared_ptr<DeviceSource>& source() const { return mSource; }

    private:
        std::shared_ptr<DeviceSource> mSource;
    };

    /// A Registration of a new source of this type, made with its default constructor.
    template <class Source>
    class RegistrationOf : public Registration {
    public:
        RegistrationOf() : Registration(std::make_shared<Source>()) {}
    };
};

} // namespace Kalder::Utilities::USB
