#pragma once

namespace Marlin {
namespace Core {

// Why a process is being halted; handed to the halt handlers.
enum HaltReason {
    Interrupted = 1, // SIGINT or SIGTERM
    Crashed = 2,     // SIGSEGV
};

} // namespace Core
} // namespace Marlin
