#pragma once

// Process-wide start-up, exit and halt handling of every program that links
// the core library. Internal; exported for the tests only.

#include "runtime/haltreason.h"
#include "marlincore_export.h"

#include <QtGlobal>

class QMessageLogContext;
class QString;

namespace Marlin {
namespace Core {

using HaltHandler = void (*)(HaltReason reason);

// Start-up routine, run by Qt when the application object is constructed.
void initializeProcess();
// Loads the library's own catalogue on the application's thread.
void loadCoreTranslator();
// Exit routine, run by Qt while the application object is destroyed.
MARLINCORE_EXPORT void finalizeProcess();

// Writes one line per message to standard error with a level prefix.
MARLINCORE_EXPORT void messageHandler(QtMsgType type, const QMessageLogContext& context,
                                      const QString& text);

// Appends a handler to the process's halt list (duplicates allowed).
MARLINCORE_EXPORT void addHaltHandler(HaltHandler handler);
// Calls and consumes the halt list in the order the handlers were added.
MARLINCORE_EXPORT void runHaltHandlers(HaltReason reason);

// Catches SIGINT, SIGTERM and SIGSEGV. SIGINT and SIGTERM run the halt list
// from the application's event loop; the process then dies by the signal.
MARLINCORE_EXPORT void installSignalHandlers();

} // namespace Core
} // namespace Marlin
