#include "archivemountsmanager.h"

namespace Marlin {

ArchiveMountsManager::ArchiveMountsManager(QObject* parent) : QObject(parent) {}

ArchiveMountsManager::~ArchiveMountsManager() = default;

} // namespace Marlin
