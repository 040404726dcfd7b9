#pragma once

#include "wrenplatform_export.h"

namespace MACDetect {
// True when the process carries no mandatory-access label. This system runs
// without a mandatory-access framework, so every process is unlabelled.
WRENPLATFORM_EXPORT bool isCurrentProcessHasEmptyMAC();
}
