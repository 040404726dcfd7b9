#include "networkmountsmanager.h"

namespace Marlin {

NetworkMountsManager::NetworkMountsManager(QObject* parent) : QObject(parent) {}

NetworkMountsManager::~NetworkMountsManager() = default;

} // namespace Marlin
