/*
 * Gives the renderers C strings for native calls, cached styles and labels, and window resizes
 * that report their completion. A resize takes an id from a process-wide pool, registers it with a
 * fresh generation and passes both to the native layer in a heap block. The completion callback
 * claims that pair, tells the manager and returns the id, while a waiting task covers callbacks
 * that do not arrive in time. Ids given up by that task are held back for a while before reuse.
 */
#include "internal/adapter/overlay/render/overlayutil/overlayutil.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "internal/syncutil/syncutil.hpp"

namespace mivo::render::overlayutil {

// Makes a null-terminated copy with malloc, to be freed with FreeNativeString. Empty text gives an
// allocated empty string, not null; null means the allocation failed.
char* NativeString(std::string_view text) {
  auto* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (!out) return nullptr;
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

void FreeNativeString(char* text) { std::free(text); }

CallStrings::~CallStrings() {
  for (auto it = strings_.rbegin(); it != strings_.rend(); ++it) FreeNativeString(*it);
}

// The copy belongs to this object and dies with it, so the pointer must not be kept beyond the
// CallStrings that made it.
const char* CallStrings::Copy(std::string_view text) {
  char* s = NativeString(text);
  if (s) strings_.push_back(s);
  return s;
}

const char* CallStrings::CopyOrNull(std::string_view text) { return text.empty() ? nullptr : Copy(text); }

// --- the process-wide id pool

namespace {

using std::chrono::seconds;

// A resize with no callback is given up after 2 s and its id is held for 30 s more, so the id is
// free again about 32 s after the start.
constexpr clock::Duration kWaitLimit = seconds(2);
constexpr clock::Duration kLateRelease = seconds(30);

// The weak pointer keeps a pending resize from prolonging its manager's life. The generation tells
// apart successive uses of the same id.
struct RegistryEntry {
  std::weak_ptr<CallbackManager> manager;
  std::uint64_t generation = 0;
};

// Hands out callback ids and maps those in flight to their managers. Free ids, active ids, the
// registry and the clock with the lifetime each have their own mutex, and no method holds two of
// them at once.
class Pool {
 public:
  Pool() { Reset(); }
  ~Pool() { StopTasks(); }

  // Takes the last free id; none when the pool is empty.
  std::optional<std::uint64_t> Take() {
    std::uint64_t id;
    {
      std::scoped_lock lock(pool_mu_);
      if (free_.empty()) return std::nullopt;
      id = free_.back();
      free_.pop_back();
    }
    std::scoped_lock lock(active_mu_);
    active_.insert(id);
    return id;
  }

  void Release(std::uint64_t id) {
    {
      std::scoped_lock lock(active_mu_);
      // Only an id marked active goes back, so a second release before the id is taken again does
      // not put it in the free list twice.
      if (active_.erase(id) == 0) return;
    }
    {
      // The registry entry goes before the id becomes free; in the other order this could erase
      // the entry of the id's next user.
      std::unique_lock lock(registry_mu_);
      registry_.erase(id);
    }
    std::scoped_lock lock(pool_mu_);
    free_.push_back(id);
  }

  void Register(std::uint64_t id, RegistryEntry entry) {
    std::unique_lock lock(registry_mu_);
    registry_[id] = std::move(entry);
  }

  // Removes and answers the entry when it has the generation.
  std::optional<RegistryEntry> Claim(std::uint64_t id, std::uint64_t generation) {
    std::unique_lock lock(registry_mu_);
    auto it = registry_.find(id);
    // Rejects a late callback for a reused id: if id 7 was registered with generation 1 and now
    // has generation 2, a callback carrying (7, 1) finds no match and leaves the newer resize
    // alone.
    if (it == registry_.end() || it->second.generation != generation) return std::nullopt;
    RegistryEntry entry = std::move(it->second);
    registry_.erase(it);
    return entry;
  }

  void Forget(const std::vector<std::uint64_t>& ids, const CallbackManager* owner) {
    std::unique_lock lock(registry_mu_);
    for (auto id : ids) {
      auto it = registry_.find(id);
      // The owner is compared because an id may have been released and registered by another
      // manager since the caller collected it.
      if (it != registry_.end() && it->second.manager.lock().get() == owner) registry_.erase(it);
    }
  }

  // The first generation after a Reset is 1.
  std::uint64_t NextGeneration() { return generation_.fetch_add(1) + 1; }

  clock::ClockPtr Clock() {
    std::scoped_lock lock(clock_mu_);
    return clock_;
  }
  void SetClock(clock::ClockPtr c) {
    std::scoped_lock lock(clock_mu_);
    clock_ = clock::OrReal(std::move(c));
  }

  ctx::Context Lifetime() {
    std::scoped_lock lock(clock_mu_);
    return lifetime_;
  }

  derrors::Status Go(std::function<void()> fn) { return tasks_.Go(std::move(fn)); }

  // The id returns to the pool after the late-release delay, or at once when
  // the pool is shut down or no task can wait for the delay.
  void DeferRelease(std::uint64_t id) {
    auto c = Clock();
    auto life = Lifetime();
    auto started = Go([this, c, life, id] {
      // The sleep also ends with the pool's lifetime, so a shutdown does not wait out the whole
      // delay.
      c->SleepUntil(life, clock::After(c->Now(), kLateRelease));
      Release(id);
    });
    if (!started) Release(id);
  }

  std::size_t FreeCount() {
    std::scoped_lock lock(pool_mu_);
    return free_.size();
  }

  void WaitTasks() { tasks_.Wait(); }

  void Reset() {
    // Tasks must be finished before the lists are refilled, or one of them could release an old id
    // into the new pool.
    StopTasks();
    {
      std::scoped_lock lock(pool_mu_);
      free_.clear();
      for (std::uint64_t id = 0; id < kCallbackIDs; ++id) free_.push_back(id);
    }
    {
      std::scoped_lock lock(active_mu_);
      active_.clear();
    }
    {
      std::unique_lock lock(registry_mu_);
      registry_.clear();
    }
    generation_.store(0);
    std::scoped_lock lock(clock_mu_);
    // Managers made before a Reset stay tied to the ended lifetime, so resizes after it need new
    // managers.
    std::tie(lifetime_, end_lifetime_) = ctx::WithCancel(ctx::Context::Background());
    if (!clock_) clock_ = clock::Real();
  }

 private:
  void StopTasks() {
    ctx::CancelFunc end;
    {
      std::scoped_lock lock(clock_mu_);
      // Copied so that the lock is free during the wait below: tasks that wake up ask for the
      // clock and the lifetime under this same mutex.
      end = end_lifetime_;
    }
    if (end) end();
    tasks_.Wait();
  }

  std::mutex pool_mu_;
  std::vector<std::uint64_t> free_;
  std::mutex active_mu_;
  std::set<std::uint64_t> active_;
  std::shared_mutex registry_mu_;
  std::map<std::uint64_t, RegistryEntry> registry_;
  std::atomic<std::uint64_t> generation_{0};
  std::mutex clock_mu_;
  clock::ClockPtr clock_;
  ctx::Context lifetime_;
  ctx::CancelFunc end_lifetime_;
  syncutil::TaskGroup tasks_;
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

// One resize in flight. Its context ends on completion as well as on cleanup, and completed tells
// the two apart.
struct CallbackManager::Op {
  ctx::Context done;
  ctx::CancelFunc complete;
  std::atomic<bool> completed{false};
};

// Managers must be held by a shared_ptr, since starting a resize uses weak_from_this and
// shared_from_this.
std::shared_ptr<CallbackManager> CallbackManager::New(logging::LoggerPtr logger, std::string component) {
  return std::shared_ptr<CallbackManager>(new CallbackManager(std::move(logger), std::move(component)));
}

CallbackManager::CallbackManager(logging::LoggerPtr logger, std::string component)
    : logger_(std::move(logger)), component_(std::move(component)) {
  // Every operation's context derives from this one, so cancelling it wakes all of this manager's
  // waiting tasks.
  std::tie(cancel_, cancel_fn_) = ctx::WithCancel(ThePool().Lifetime());
}

CallbackManager::~CallbackManager() { cancel_fn_(); }

void CallbackManager::SetComponent(std::string name) {
  std::scoped_lock lock(mu_);
  component_ = std::move(name);
}

// Runs start with a new id and generation and answers true, or answers false without running it
// when no id is free.
bool CallbackManager::StartResizeOperation(const std::function<void(std::uint64_t, std::uint64_t)>& start) {
  auto op = std::make_shared<Op>();
  std::tie(op->done, op->complete) = ctx::WithCancel(cancel_);
  Pool& pool = ThePool();
  auto id = pool.Take();
  if (!id) {
    if (logger_) logger_->Warn("Overlay resize callback pool exhausted; resizing without a callback");
    return false;
  }
  const std::uint64_t generation = pool.NextGeneration();
  {
    std::scoped_lock lock(mu_);
    // The operation and its registry entry are in place before start runs, because the native
    // layer may complete the resize before start returns.
    callbacks_[*id] = op;
  }
  pool.Register(*id, {weak_from_this(), generation});
  if (logger_) {
    logger_->Debug("Overlay resize started", logging::Uint("callback_id", *id),
                   logging::Uint("generation", generation));
  }
  start(*id, generation);
  // Without the task that waits for it the callback has no time limit: its
  // id goes back when the resize completes.
  if (auto started = pool.Go([self = shared_from_this(), id = *id, generation, op] { self->Wait(id, generation, op); });
      !started && logger_) {
    logger_->Warn("Overlay resize callback runs without a time limit", logging::Err(started.error()));
  }
  return true;
}

// Waits for completion, the time limit or cleanup. After a completion there is nothing left to do,
// as CompleteGlobalCallback returns the id. Otherwise the operation is dropped and the id is
// released late, which leaves time for a straggling callback.
void CallbackManager::Wait(std::uint64_t id, std::uint64_t generation, const std::shared_ptr<Op>& op) {
  Pool& pool = ThePool();
  auto c = pool.Clock();
  const bool timed_out = c->SleepUntil(op->done, clock::After(c->Now(), kWaitLimit));
  if (!timed_out && op->completed.load()) return;
  {
    std::scoped_lock lock(mu_);
    auto it = callbacks_.find(id);
    // The id may already serve a newer resize of this manager, so the entry goes only if it is
    // still this operation.
    if (it != callbacks_.end() && it->second == op) callbacks_.erase(it);
  }
  if (logger_) {
    logger_->Debug(timed_out ? "Overlay resize callback timed out; deferring its ID release"
                             : "Overlay resize callback canceled during cleanup; deferring its ID release",
                   logging::Uint("callback_id", id), logging::Uint("generation", generation));
  }
  pool.DeferRelease(id);
}

void CallbackManager::CompleteCallback(std::uint64_t id) {
  std::shared_ptr<Op> op;
  {
    std::scoped_lock lock(mu_);
    auto it = callbacks_.find(id);
    if (it == callbacks_.end()) return;
    op = std::move(it->second);
    callbacks_.erase(it);
  }
  // Set before the context ends, so that the task woken by complete() does not take the completion
  // for a cleanup.
  op->completed.store(true);
  op->complete();
}

void CallbackManager::Cleanup() {
  std::call_once(cleanup_once_, [this] {
    // The waiting tasks wake with completed still false and pass their ids to the late release.
    // Forgetting the registry entries then makes later callbacks for them fail to claim anything.
    cancel_fn_();
    std::vector<std::uint64_t> ids;
    std::string component;
    {
      std::scoped_lock lock(mu_);
      for (const auto& [id, op] : callbacks_) ids.push_back(id);
      callbacks_.clear();
      component = component_;
    }
    ThePool().Forget(ids, this);
    if (logger_) logger_->Debug("Overlay callback manager cleaned up", logging::String("component", component));
  });
}

void CompleteGlobalCallback(std::uint64_t id, std::uint64_t generation) {
  Pool& pool = ThePool();
  auto entry = pool.Claim(id, generation);
  if (!entry) return;
  // The manager drops its entry before the id is released, so it cannot remove a later resize that
  // reuses the id. If the manager is gone, the id is still returned.
  if (auto manager = entry->manager.lock()) manager->CompleteCallback(id);
  pool.Release(id);
}

// The block belongs to the completion callback, which frees it, so each block must be delivered at
// most once. On a failed allocation the callback gets null and does nothing, and the id comes back
// through the time limit.
ResizeCallbackData* CallbackIDToPointer(std::uint64_t id, std::uint64_t generation) {
  auto* data = static_cast<ResizeCallbackData*>(std::malloc(sizeof(ResizeCallbackData)));
  if (!data) return nullptr;
  data->id = id;
  data->generation = generation;
  return data;
}

extern "C" void ResizeCompletionCallback(void* data) {
  if (!data) return;
  auto* block = static_cast<ResizeCallbackData*>(data);
  const auto id = block->id, generation = block->generation;
  std::free(block);
  CompleteGlobalCallback(id, generation);
}

void ResizeWithCompletion(CallbackManager& manager, OverlayWindow window) {
  const bool started = manager.StartResizeOperation([window](std::uint64_t id, std::uint64_t generation) {
    Native().ResizeOverlayToActiveScreenWithCallback(window, ResizeCompletionCallback,
                                                     CallbackIDToPointer(id, generation));
  });
  // With no free id the window is still resized, only without a completion callback.
  if (!started) Native().ResizeOverlayToActiveScreen(window);
}

// Waits already running keep the clock they started with.
void SetResizeClockForTesting(clock::ClockPtr c) { ThePool().SetClock(std::move(c)); }
std::size_t FreeCallbackIDsForTesting() { return ThePool().FreeCount(); }
void ResetCallbackPoolForTesting() { ThePool().Reset(); }
// Waits without cancelling anything, unlike a Reset, so pending sleeps must come to their end
// first.
void WaitForResizeTasksForTesting() { ThePool().WaitTasks(); }

// --- caches

CachedStyle StyleCache::Get(const std::function<void(CachedStyle&)>& fill) {
  {
    std::shared_lock lock(mu_);
    // A non-null font_family marks the style as filled, so every fill has to set it. The returned
    // copy shares the cache's strings, which are valid only until the next Free.
    if (style_.font_family) return style_;
  }
  std::unique_lock lock(mu_);
  // Checked again because another thread may have filled the style between the two locks. fill
  // runs under the exclusive lock and must not use this cache.
  if (!style_.font_family) {
    FreeLocked();
    fill(style_);
  }
  return style_;
}

void StyleCache::Free() {
  std::unique_lock lock(mu_);
  FreeLocked();
}

// The caller holds mu_ exclusively. A string field missing from this list would leak, and nulling
// each one makes a repeated call harmless.
void StyleCache::FreeLocked() {
  for (const char** s :
       {&style_.font_family, &style_.bg_color, &style_.label_bg_color, &style_.text_color,
        &style_.matched_text_color, &style_.border_color, &style_.matched_bg_color, &style_.matched_border_color,
        &style_.highlight_color, &style_.sub_key_text_color, &style_.sub_key_font_family,
        &style_.boundary_bg_color, &style_.boundary_border_color}) {
    FreeNativeString(const_cast<char*>(*s));
    *s = nullptr;
  }
}

const char* LabelCache::Get(const std::string& text) {
  {
    std::shared_lock lock(mu_);
    auto it = labels_.find(text);
    if (it != labels_.end()) return it->second;
  }
  std::unique_lock lock(mu_);
  // If another thread added the label between the two locks, try_emplace finds its entry and no
  // second copy is made. The pointer stays the same until Free.
  auto [it, inserted] = labels_.try_emplace(text, nullptr);
  if (inserted) it->second = NativeString(text);
  return it->second;
}

void LabelCache::Free() {
  std::unique_lock lock(mu_);
  for (auto& [text, s] : labels_) FreeNativeString(s);
  labels_.clear();
}

// --- windows

derrors::Result<BaseOverlay> NewBaseOverlay(logging::LoggerPtr logger) {
  // The window is made first, so a failure returns before a manager or cache exists.
  OverlayWindow window = Native().CreateOverlayWindow();
  if (!window) return derrors::Fail(derrors::New(derrors::kOverlayFailed, "failed to create overlay window"));
  BaseOverlay out;
  out.window = window;
  out.callback_manager = CallbackManager::New(std::move(logger));
  out.style_cache = std::make_unique<StyleCache>();
  return out;
}

void ShowCursorIndicator(OverlayWindow window, geom::Point point, int radius, std::string_view fill_color,
                         std::string_view label_text_color, const config::VirtualPointerUI& settings) {
  // Owns the style's strings until this function returns, after the native call.
  CallStrings strings;
  CursorIndicatorStyleRecord style{};
  style.radius = radius;
  style.fillColor = strings.Copy(fill_color);
  style.labelChar = strings.Copy(settings.character);
  style.fontFamily = strings.Copy(settings.font_family);
  style.textColor = strings.Copy(label_text_color);
  style.fontSize = static_cast<int32_t>(settings.font_size);
  Native().ShowCursorIndicator(window, point.x, point.y, style);
}

}  // namespace mivo::render::overlayutil
