/*
 * Builds a manager and makes it the global event receiver, which holds it weakly: the caller must
 * keep the result.
 */
#include "internal/adapter/hotkeys/hotkeys.hpp"

#include "internal/adapter/hotkeys/darwin/manager.hpp"

namespace mivo::hotkeys {

std::shared_ptr<ports::HotkeyPort> NewManager(logging::LoggerPtr logger) {
  auto manager = std::make_shared<darwin::Manager>(std::move(logger));
  darwin::SetGlobalManager(manager);
  return manager;
}

}  // namespace mivo::hotkeys
