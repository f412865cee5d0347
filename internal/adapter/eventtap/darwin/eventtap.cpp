/*
 * Connects the native tap's C callbacks to C++ handlers that run on a separate thread. A bridge
 * finds the current tap's shared state through g_current and pushes an event, which the dispatcher
 * thread pops and passes to the handler. Setters go the other way, checking the native handle
 * under handle_mu_ before they call into the native half. Teardown order matters: the tap is
 * unpublished first, then the dispatcher is drained and joined, and only then is the native handle
 * given up.
 */
#include "internal/adapter/eventtap/darwin/eventtap.hpp"

#include <shared_mutex>
#include <utility>

#include "internal/adapter/eventtap/darwin/eventtap_native.hpp"
#include "internal/adapter/eventtap/darwin/exports.hpp"
#include "internal/adapter/platform/darwin/keymap.hpp"
#include "internal/syncutil/syncutil.hpp"

namespace mivo::eventtap::darwin {

// Held by shared_ptr from both the tap and the dispatcher's closure, so it outlives whichever of
// them ends first. The bridges reach it by raw pointer, under g_current_mu.
struct EventTap::Shared {
  UnboundedQueue queue;
  // An early exit for the bridges, which read it with relaxed ordering. A stale read does no harm,
  // because the closed queue drops the entry anyway.
  std::atomic<bool> stopping{false};
  std::shared_mutex callback_mu;  // guards passthrough_callback
  tap::PassthroughCallback passthrough_callback;
};

namespace {

// The tap the bridges serve; cleared before its dispatcher stops.
std::shared_mutex g_current_mu;
// Not owning. Bridges hold the lock shared for as long as they use the pointer, so once Destroy
// has cleared it under the exclusive lock, no bridge is still using that state.
EventTap::Shared* g_current = nullptr;

// Newly allocated C copies of the chords: empty strings as null entries,
// an empty list as a null array.
class CStrings {
 public:
  // The pointers borrow from keys, which must stay alive and unchanged while this object is in
  // use. For {"Cmd+K", ""} the array is {pointer, null} and the count 2; the native side skips the
  // null entry.
  explicit CStrings(const std::vector<std::string>& keys) {
    ptrs_.reserve(keys.size());
    for (const std::string& k : keys) ptrs_.push_back(k.empty() ? nullptr : k.c_str());
  }
  const char** data() { return ptrs_.empty() ? nullptr : ptrs_.data(); }
  int count() const { return static_cast<int>(ptrs_.size()); }

 private:
  std::vector<const char*> ptrs_;
};

}  // namespace

void UnboundedQueue::Push(CallbackEvent event) {
  {
    std::scoped_lock lock(mu_);
    // Checked under the same lock that Close takes, so nothing can enter after the close and be
    // left behind by a dispatcher that has already ended.
    if (done_) return;
    queue_.push_back(std::move(event));
  }
  cond_.notify_one();
}

std::optional<CallbackEvent> UnboundedQueue::Next() {
  std::unique_lock lock(mu_);
  cond_.wait(lock, [this] { return !queue_.empty() || done_; });
  // The wait ends with an empty queue only when it is closed, so this is the end of the stream.
  // Entries still queued at the close are returned first.
  if (queue_.empty()) return std::nullopt;
  CallbackEvent event = std::move(queue_.front());
  queue_.pop_front();
  return event;
}

void UnboundedQueue::Close() {
  {
    std::scoped_lock lock(mu_);
    done_ = true;
  }
  // A consumer blocked on an empty queue would otherwise sleep on, and the join in StopDispatcher
  // would never return.
  cond_.notify_all();
}

// Builds in the order native tap, dispatcher, publication. On a failed thread start, dropping the
// local tap runs the destructor, which destroys the native handle already stored in it.
std::shared_ptr<EventTap> EventTap::New(tap::Callback callback, logging::LoggerPtr logger) {
  logger = logging::OrDiscard(std::move(logger))->Named("eventtap");
  auto shared = std::make_shared<Shared>();
  MivoEventTap* handle = MivoCreateEventTap(&eventTapCallbackBridge, nullptr);
  if (!handle) {
    logger->Warn("Failed to create event tap, check Accessibility permissions");
    return nullptr;
  }
  std::shared_ptr<EventTap> tap(new EventTap(shared, logger));
  tap->handle_ = handle;
  // The dispatcher owns its copy of the handler and of the shared state, so
  // a tap released from inside the handler leaves it nothing dangling.
  auto dispatcher = syncutil::StartThread([shared, callback = std::move(callback)] {
    while (std::optional<CallbackEvent> event = shared->queue.Next()) {
      if (event->kind == CallbackEventKind::kKey) {
        // Runs with no lock held, so the handler may call back into the tap, even to destroy it.
        if (callback) callback(event->key);
      } else if (event->passthrough_callback) {
        event->passthrough_callback();
      }
    }
  });
  if (!dispatcher) {
    // As a tap that could not be made: the native one goes with `tap`.
    logger->Warn("Failed to start the event tap's dispatcher", logging::Err(dispatcher.error()));
    return nullptr;
  }
  tap->dispatcher_ = std::move(*dispatcher);
  std::unique_lock lock(g_current_mu);
  // Published last, once a dispatcher is there to drain the queue. An earlier tap that was current
  // stops receiving keys from here on.
  g_current = shared.get();
  return tap;
}

EventTap::EventTap(std::shared_ptr<Shared> shared, logging::LoggerPtr logger)
    : shared_(std::move(shared)), logger_(std::move(logger)) {}

EventTap::~EventTap() {
  bool live;
  {
    std::scoped_lock lock(handle_mu_);
    // Only peeks at the handle, then releases the lock, because Destroy takes the same
    // non-recursive mutex.
    live = handle_ != nullptr;
  }
  if (live) Destroy();
  if (dispatcher_.joinable()) {
    // A thread can't join itself, and destroying a joinable std::thread would terminate the
    // process, so the dispatcher is detached when the last reference goes away inside the handler.
    if (dispatcher_.get_id() == std::this_thread::get_id()) {
      dispatcher_.detach();  // released by its own handler: it ends by itself
    } else {
      dispatcher_.join();
    }
  }
}

void EventTap::StopDispatcher() {
  std::call_once(stop_once_, [this] {
    shared_->queue.Close();
    shared_->stopping = true;
  });
  // The queue is closed by now, so the loop ends once it has handed over what is left. Called from
  // the handler, this skips the join and the loop drains after the handler returns.
  if (dispatcher_.joinable() && dispatcher_.get_id() != std::this_thread::get_id()) dispatcher_.join();
}

void EventTap::Destroy() {
  {
    std::unique_lock lock(g_current_mu);
    if (g_current == shared_.get()) g_current = nullptr;
  }
  // Must come before handle_mu_ is taken: a handler still running may call Enable or a setter,
  // which needs that mutex, and joining while holding it would deadlock.
  StopDispatcher();
  std::scoped_lock lock(handle_mu_);
  if (!handle_) {
    logger_->Warn("Cannot destroy nil event tap");
    return;
  }
  MivoDisableEventTap(handle_);
  logger_->Debug("Event tap disabled");
  MivoDestroyEventTap(handle_);  // runs on the main queue, after the disable
  // The native object is deleted later on the main queue, so the pointer is dropped now and later
  // calls stop at their null check.
  handle_ = nullptr;
  {
    std::unique_lock callbacks(shared_->callback_mu);
    shared_->passthrough_callback = nullptr;
  }
  logger_->Debug("Event tap destroyed");
}

void EventTap::Enable() {
  std::scoped_lock lock(handle_mu_);
  if (!handle_) {
    logger_->Warn("Cannot enable nil event tap");
    return;
  }
  // Only queues the change on the main queue, so the tap may still be off when this returns.
  MivoEnableEventTap(handle_);
  logger_->Debug("Event tap enabled");
}

void EventTap::Disable() {
  std::scoped_lock lock(handle_mu_);
  if (!handle_) {
    logger_->Warn("Cannot disable nil event tap");
    return;
  }
  MivoDisableEventTap(handle_);
  logger_->Debug("Event tap disabled");
}

void EventTap::SetHotkeys(const std::vector<std::string>& keys) {
  std::scoped_lock lock(handle_mu_);
  if (!handle_) {
    logger_->Warn("Cannot set hotkeys on nil event tap");
    return;
  }
  CStrings c(keys);
  MivoSetEventTapHotkeys(handle_, c.data(), c.count());
  // Counts the entries passed in, including blanks and chords the native side skips.
  logger_->Debug("Event tap hotkeys set", logging::Int("count", c.count()));
}

void EventTap::SetInterceptedModifierKeys(const std::vector<std::string>& keys) {
  std::scoped_lock lock(handle_mu_);
  if (!handle_) {
    logger_->Warn("Cannot set intercepted modifier keys on nil event tap");
    return;
  }
  CStrings c(keys);
  MivoSetEventTapInterceptedModifierKeys(handle_, c.data(), c.count());
  logger_->Debug("Intercepted modifier keys set", logging::Int("count", c.count()));
}

void EventTap::SetModifierPassthrough(bool enabled, const std::vector<std::string>& keys) {
  std::scoped_lock lock(handle_mu_);
  if (!handle_) {
    logger_->Warn("Cannot set modifier passthrough on nil event tap");
    return;
  }
  CStrings c(keys);
  MivoSetEventTapModifierPassthrough(handle_, enabled ? 1 : 0, c.data(), c.count());
  logger_->Debug("Event tap modifier passthrough set", logging::Bool("enabled", enabled),
                 logging::Int("blacklist_count", c.count()));
}

// Stores the callback before registering the bridge, so a first notice already finds it. An empty
// callback clears both, and notices arriving in between find nothing to queue.
void EventTap::SetPassthroughCallback(tap::PassthroughCallback callback) {
  std::scoped_lock lock(handle_mu_);
  if (!handle_) {
    logger_->Warn("Cannot set passthrough callback on nil event tap");
    return;
  }
  // Taken before the move below, after which callback no longer tells whether one was given.
  const bool set = static_cast<bool>(callback);
  {
    std::unique_lock callbacks(shared_->callback_mu);
    shared_->passthrough_callback = std::move(callback);
  }
  MivoSetEventTapPassthroughCallback(handle_, set ? &eventTapPassthroughBridge : nullptr);
}

void EventTap::SetStickyModifierToggle(bool enabled) {
  std::scoped_lock lock(handle_mu_);
  if (!handle_) {
    logger_->Warn("Cannot set sticky modifier toggle on nil event tap");
    return;
  }
  MivoSetEventTapStickyModifierToggle(handle_, enabled ? 1 : 0);
}

// Needs no native handle, as the reference layout is platform-wide; like PostModifierEvent it
// therefore still works after Destroy.
bool EventTap::SetKeyboardLayout(const std::string& layout_id) {
  return platform::darwin::SetReferenceKeyboardLayout(layout_id);
}

void EventTap::PostModifierEvent(const std::string& modifier, bool down) {
  MivoPostEventTapModifierEvent(modifier.c_str(), down ? 1 : 0);
}

}  // namespace mivo::eventtap::darwin

using mivo::eventtap::darwin::CallbackEvent;
using mivo::eventtap::darwin::CallbackEventKind;

extern "C" {

void eventTapCallbackBridge(const char* key, void*) {
  if (!key) return;
  std::shared_lock lock(mivo::eventtap::darwin::g_current_mu);
  auto* shared = mivo::eventtap::darwin::g_current;
  if (!shared || shared->stopping.load(std::memory_order_relaxed)) return;
  // Copies the key into a std::string, since the native side may pass a pointer into a temporary
  // that ends with this call.
  shared->queue.Push(CallbackEvent{CallbackEventKind::kKey, key, nullptr});
}

void eventTapPassthroughBridge(void*) {
  std::shared_lock lock(mivo::eventtap::darwin::g_current_mu);
  auto* shared = mivo::eventtap::darwin::g_current;
  if (!shared) return;
  mivo::eventtap::tap::PassthroughCallback callback;
  {
    std::shared_lock callbacks(shared->callback_mu);
    // Copied under the lock and carried in the event, so a notice already queued keeps its
    // callback even if another one is set before the dispatcher reaches it.
    callback = shared->passthrough_callback;
  }
  if (callback && !shared->stopping.load(std::memory_order_relaxed)) {
    shared->queue.Push(CallbackEvent{CallbackEventKind::kPassthrough, {}, std::move(callback)});
  }
}

}  // extern "C"
