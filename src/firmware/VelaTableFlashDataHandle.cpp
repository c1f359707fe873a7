/*
 * Builds the store named kStoreName, passing null as Properties' first argument, and keeps the
 * table's manager. The store exists from construction on.
 */
#include "firmware/VelaTableFlashDataHandle.h"

#include "communication/VelaTableComManager.h"
#include "configuration/Properties.h"

namespace Kalder::DeviceDriver::Tabrix {

VelaTableFlashDataHandle::VelaTableFlashDataHandle(std::shared_ptr<Communication::VelaTableComManager> manager)
    : mProperties(std::make_shared<Utilities::Configuration::Properties>(nullptr, kStoreName)),
      mManager(std::move(manager))
{
}

VelaTableFlashDataHandle::~VelaTableFlashDataHandle() = default;

} // namespace Kalder::DeviceDriver::Tabrix
