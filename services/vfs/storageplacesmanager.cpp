#include "storageplacesmanager.h"

namespace Marlin {

StoragePlacesManager::StoragePlacesManager(QObject* parent) : QObject(parent) {}

StoragePlacesManager::~StoragePlacesManager() = default;

} // namespace Marlin
