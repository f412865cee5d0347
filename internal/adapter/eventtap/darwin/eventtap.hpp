// The application half of the native mode tap (eventtap_native.hpp). The
// native callback, on the main thread, only copies each key string into an
// unbounded first-in-first-out queue; one dispatcher thread per tap takes
// them out in order and calls the key handler, one at a time, outside every
// lock here. A busy handler therefore delays keys but never makes the tap
// wait or lose one. Passthrough notices travel in the same queue, so the
// handler sees them exactly where the tap produced them.
//
// The exported bridges (exports.hpp) serve the current tap: the one most
// recently created and not yet destroyed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/adapter/eventtap/tap/tap.hpp"
#include "internal/logging/logging.hpp"

struct MivoEventTap;

namespace mivo::eventtap::darwin {

enum class CallbackEventKind : std::uint8_t { kKey = 0, kPassthrough = 1 };

struct CallbackEvent {
  CallbackEventKind kind = CallbackEventKind::kKey;
  std::string key;                                 // kKey
  tap::PassthroughCallback passthrough_callback;  // kPassthrough: the one current when it arrived
};

// First in, first out, without a bound. Thread-safe.
class UnboundedQueue {
 public:
  // Dropped silently once the queue is closed.
  void Push(CallbackEvent event);
  // Blocks for the next entry; none once the queue is closed and empty
  // (entries queued before the close still come out).
  std::optional<CallbackEvent> Next();
  void Close();

 private:
  std::mutex mu_;
  std::condition_variable cond_;
  std::deque<CallbackEvent> queue_;
  bool done_ = false;
};

class EventTap final : public tap::Tap {
 public:
  // A tap whose strings go to callback; none, after the warning "Failed to
  // create event tap, check Accessibility permissions", when the system
  // refuses it. Logs under "eventtap"; no logger discards. The native tap is
  // enabled from creation.
  static std::shared_ptr<EventTap> New(tap::Callback callback, logging::LoggerPtr logger);
  // Destroys the tap if that has not happened yet.
  ~EventTap() override;

  // Safe to call from the key handler itself: the keys still queued are then
  // handed over after the handler returns, and the call does not wait.
  void Destroy() override;
  void Disable() override;
  void Enable() override;
  void PostModifierEvent(const std::string& modifier, bool down) override;
  void SetHotkeys(const std::vector<std::string>& keys) override;
  void SetInterceptedModifierKeys(const std::vector<std::string>& keys) override;
  bool SetKeyboardLayout(const std::string& layout_id) override;
  void SetModifierPassthrough(bool enabled, const std::vector<std::string>& keys) override;
  void SetPassthroughCallback(tap::PassthroughCallback callback) override;
  void SetStickyModifierToggle(bool enabled) override;

  // What the exported bridges and the dispatcher share.
  struct Shared;

 private:
  EventTap(std::shared_ptr<Shared> shared, logging::LoggerPtr logger);
  void StopDispatcher();

  const std::shared_ptr<Shared> shared_;
  const logging::LoggerPtr logger_;
  std::mutex handle_mu_;  // guards handle_
  MivoEventTap* handle_ = nullptr;
  std::once_flag stop_once_;
  std::thread dispatcher_;
};

}  // namespace mivo::eventtap::darwin
