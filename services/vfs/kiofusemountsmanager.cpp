#include "kiofusemountsmanager.h"

namespace Marlin {

KioFuseMountsManager::KioFuseMountsManager(QObject* parent) : QObject(parent) {}

KioFuseMountsManager::~KioFuseMountsManager() = default;

} // namespace Marlin
