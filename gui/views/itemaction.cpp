#include "views/itemaction.h"

namespace Marlin {

ItemAction::~ItemAction() = default;

} // namespace Marlin
