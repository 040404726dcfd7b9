#include "fusemountsmanager.h"

namespace Marlin {

FuseMountsManager::FuseMountsManager(QObject* parent) : QObject(parent) {}

FuseMountsManager::~FuseMountsManager() = default;

} // namespace Marlin
