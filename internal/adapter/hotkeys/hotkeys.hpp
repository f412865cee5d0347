// The hotkey port of this platform: the global hotkey manager
// (darwin/manager.hpp), which also offers release callbacks
// (ports::HotkeyReleaseRegistrar).
#pragma once

#include <memory>

#include "internal/logging/logging.hpp"
#include "internal/ports/ports.hpp"

namespace mivo::hotkeys {

// A new manager, made the one that receives native hotkey events.
std::shared_ptr<ports::HotkeyPort> NewManager(logging::LoggerPtr logger);

}  // namespace mivo::hotkeys
