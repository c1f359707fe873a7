// A companion of the firmware handle, created beside it for one open table: a property store
// named "EmptyFlashData" bound to the table's manager. The download reads nothing from it.
#pragma once

#include <memory>

namespace Kalder::DeviceDriver::Tabrix::Communication {
class VelaTableComManager;
}
namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration {
class Properties;
}

namespace Kalder::DeviceDriver::Tabrix {

class VelaTableFlashDataHandle {
public:
    static constexpr const char* kStoreName = "EmptyFlashData";

    explicit VelaTableFlashDataHandle(std::shared_ptr<Communication::VelaTableComManager> manager);
    ~VelaTableFlashDataHandle();
    VelaTableFlashDataHandle(const VelaTableFlashDataHandle&) = delete;
    VelaTableFlashDataHandle& operator=(const VelaTableFlashDataHandle&) = delete;

    std::shared_ptr<Utilities::Configuration::Properties> properties() const { return mProperties; }

private:
    std::shared_ptr<Utilities::Configuration::Properties> mProperties;
    std::shared_ptr<Communication::VelaTableComManager> mManager;
};

} // namespace Kalder::DeviceDriver::Tabrix
