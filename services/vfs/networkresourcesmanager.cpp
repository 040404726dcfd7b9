#include "networkresourcesmanager.h"

namespace Marlin {

NetworkResourcesManager::NetworkResourcesManager(QObject* parent) : QObject(parent) {}

NetworkResourcesManager::~NetworkResourcesManager() = default;

} // namespace Marlin
