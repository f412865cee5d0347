// Global hotkeys for the application: the manager registers chords (key
// strings in the native grammar, "Cmd+Shift+K") with the native hotkey tap
// (hotkeytap_native.hpp) and runs their press and release callbacks. Native
// events are delivered one at a time, in the order they came, on one
// delivery task (started when events wait, ended when none does); a press
// that comes while an earlier press of the same hotkey still waits joins
// it, and its release is left out with it, so a flood of presses while a
// callback waits leaves one press waiting and holds one thread.
//
// Locks: Register, RegisterWithRelease, Unregister and UnregisterAll hold
// the manager's write lock while they wait for the main thread; the native
// callback therefore never takes it, and only the task it starts reads the
// callbacks under the read lock.
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>

#include "internal/adapter/platform/darwin/slots.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/logging/logging.hpp"
#include "internal/ports/ports.hpp"

struct MivoHotkeyTap;

namespace mivo::hotkeys::darwin {

class Manager final : public ports::HotkeyPort, public ports::HotkeyReleaseRegistrar {
 public:
  // Logs under "hotkeys"; no logger discards. Ids start at 1.
  explicit Manager(logging::LoggerPtr logger);
  // Removes every registration it still holds.
  ~Manager() override;

  // INVALID_INPUT "failed to parse key string: %s" when no part names a key;
  // HOTKEY_REGISTER_FAILED "failed to register hotkey %s, check
  // Accessibility permissions" when the system refuses (the id is used up
  // all the same). A chord registered twice fires its later registration.
  derrors::Result<ports::HotkeyID> Register(const std::string& key, ports::HotkeyCallback callback) override;
  derrors::Result<ports::HotkeyID> RegisterWithRelease(const std::string& key, ports::HotkeyCallback on_press,
                                                       ports::HotkeyCallback on_release) override;
  void Unregister(ports::HotkeyID id) override;
  void UnregisterAll() override;

  // One native event: runs the press or release callback of id, if any.
  void HandleCallback(ports::HotkeyID id, platform::darwin::HotkeyEventKind kind);

  const logging::LoggerPtr& logger() const { return logger_; }

 private:
  struct CallbackPair {
    ports::HotkeyCallback press;
    ports::HotkeyCallback release;  // may be empty
    MivoHotkeyTap* tap = nullptr;
  };

  const logging::LoggerPtr logger_;
  std::shared_mutex mu_;  // guards callbacks_ and next_id_
  std::map<ports::HotkeyID, CallbackPair> callbacks_;
  ports::HotkeyID next_id_ = 1;
};

// The manager that receives native hotkey events (none: the events are
// dropped). Installs the hotkey handler that queues each event for the
// delivery task.
void SetGlobalManager(const std::shared_ptr<Manager>& manager);

}  // namespace mivo::hotkeys::darwin
