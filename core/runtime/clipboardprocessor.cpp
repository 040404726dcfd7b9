/*
 * Anchors the virtual destructor of the clipboard format interface.
 */
#include "runtime/clipboardprocessor.h"

namespace Marlin {

ClipboardProcessor::~ClipboardProcessor() = default;

} // namespace Marlin
