// The event-tap port over the mode event tap: an enabled flag (what was
// last asked, not the native state), calls that become no-ops once the tap
// is torn down, and a teardown that runs once however many callers ask for
// it, each returning only after it has finished.
//
// Locks: changes to the tap take the adapter's write lock, so enabling,
// disabling, configuration and teardown never interleave; IsEnabled takes
// the read lock. Destroy waits for the tap's queued keys to be handed over,
// so a caller must not hold a lock the key handler needs.
#pragma once

#include <future>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "internal/adapter/eventtap/tap/tap.hpp"
#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/logging/logging.hpp"
#include "internal/ports/ports.hpp"

namespace mivo::eventtap {

// The macOS mode tap with its key handler; none when the system refuses
// the tap (the caller runs without key capture).
std::shared_ptr<tap::Tap> NewEventTap(tap::Callback handler, logging::LoggerPtr logger);

class Adapter final : public ports::EventTapPort, public ports::KeyboardLayoutReporter {
 public:
  // Starts not destroyed and not enabled; logs under "eventtap.adapter".
  Adapter(std::shared_ptr<tap::Tap> tap, logging::LoggerPtr logger);

  void Destroy() override;
  // Never fail; ignored (with a debug line) after Destroy.
  derrors::Status Disable(const ctx::Context& c) override;
  derrors::Status Enable(const ctx::Context& c) override;
  bool IsEnabled() override;
  // Forwarded also after Destroy: neither needs the tap.
  void PostModifierEvent(const std::string& modifier, bool down) override;
  bool SetKeyboardLayout(const std::string& layout_id) override;
  // The handler given at creation stays; this only warns.
  void SetHandler(ports::KeyHandler handler) override;
  void SetHotkeys(const std::vector<std::string>& keys) override;
  void SetInterceptedModifierKeys(const std::vector<std::string>& keys) override;
  void SetModifierPassthrough(bool enabled, const std::vector<std::string>& keep) override;
  void SetPassthroughCallback(std::function<void()> callback) override;
  void SetStickyModifierToggle(bool enabled) override;
  // The installed layouts and the reference layout, read from the layout
  // maps rather than from the tap.
  ports::KeyboardLayouts KeyboardLayouts() override;

 private:
  // Runs fn with the tap under the write lock unless the tap is gone.
  template <class F>
  void Change(F fn);

  const std::shared_ptr<tap::Tap> tap_;
  const logging::LoggerPtr logger_;
  std::shared_mutex mu_;  // guards the three fields below
  bool destroyed_ = false;
  std::shared_future<void> teardown_done_;
  bool enabled_ = false;
};

std::shared_ptr<Adapter> NewAdapter(std::shared_ptr<tap::Tap> tap, logging::LoggerPtr logger);

}  // namespace mivo::eventtap
