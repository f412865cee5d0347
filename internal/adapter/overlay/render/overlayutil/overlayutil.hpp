// The renderers' shared toolbox: native strings and the two caches that keep
// them between draws, the resize-completion machinery (a process-wide pool
// of 1024 callback ids with generations, so a late or repeated completion
// from the native layer can never reach a renderer that moved on), the
// window-owning base of the indicator renderers and the grid pointer dot.
//
// Threading: everything here is safe for concurrent use. Completions arrive
// on the main thread through ResizeCompletionCallback; waiters and late
// releases run on tasks of their own, timed by the resize clock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/clock/clock.hpp"
#include "internal/config/pointer.hpp"
#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/geom/geom.hpp"
#include "internal/logging/logging.hpp"
#include "internal/adapter/overlay/render/overlayutil/native.hpp"

namespace mivo::render::overlayutil {

// A NUL-terminated copy of the text on the native heap; FreeNativeString
// releases it (and ignores null).
char* NativeString(std::string_view text);
void FreeNativeString(char* text);

// Native copies made for one call, freed together when the holder goes.
class CallStrings {
 public:
  CallStrings() = default;
  CallStrings(const CallStrings&) = delete;
  CallStrings& operator=(const CallStrings&) = delete;
  ~CallStrings();
  const char* Copy(std::string_view text);
  // Null for an empty text.
  const char* CopyOrNull(std::string_view text);

 private:
  std::vector<char*> strings_;
};

// A rectangle as the native layer takes it: origin and size in doubles.
inline MivoOverlayRect ToNativeRect(geom::Rect r) {
  return {{static_cast<double>(r.min.x), static_cast<double>(r.min.y)},
          {static_cast<double>(r.Dx()), static_cast<double>(r.Dy())}};
}

// Record arrays reused across full redraws, so a redraw of thousands of
// labels allocates nothing once warm.
template <class Record>
class RecordPool {
 public:
  static RecordPool& Shared() {
    static RecordPool pool;
    return pool;
  }
  std::vector<Record> Take(std::size_t n) {
    std::vector<Record> out;
    {
      std::scoped_lock lock(mu_);
      if (!free_.empty()) {
        out = std::move(free_.back());
        free_.pop_back();
      }
    }
    out.reserve(n);
    return out;
  }
  void Give(std::vector<Record> records) {
    records.clear();
    std::scoped_lock lock(mu_);
    if (free_.size() < 4) free_.push_back(std::move(records));
  }

 private:
  std::mutex mu_;
  std::vector<std::vector<Record>> free_;
};

// --- resize completions

// The block handed to the native layer with a resize and given back to the
// completion; lives on the native heap.
struct ResizeCallbackData {
  std::uint64_t id;
  std::uint64_t generation;
};

inline constexpr int kCallbackIDs = 1024;

class CallbackManager : public std::enable_shared_from_this<CallbackManager> {
 public:
  static std::shared_ptr<CallbackManager> New(logging::LoggerPtr logger, std::string component = {});
  ~CallbackManager();

  void SetComponent(std::string name);
  // Takes an id, registers the operation, runs start(id, generation) on this
  // thread and starts the waiter. False (with a warning) when every id is in
  // use: the caller resizes without a completion.
  bool StartResizeOperation(const std::function<void(std::uint64_t, std::uint64_t)>& start);
  // Raises the completion of the id, if it still waits.
  void CompleteCallback(std::uint64_t id);
  // Once: wakes every waiter and forgets this manager's registrations.
  void Cleanup();

 private:
  struct Op;
  CallbackManager(logging::LoggerPtr logger, std::string component);
  void Wait(std::uint64_t id, std::uint64_t generation, const std::shared_ptr<Op>& op);

  logging::LoggerPtr logger_;
  std::mutex mu_;  // callbacks_, component_
  std::string component_;
  std::map<std::uint64_t, std::shared_ptr<Op>> callbacks_;
  ctx::Context cancel_;
  ctx::CancelFunc cancel_fn_;
  std::once_flag cleanup_once_;
};

// The completion path: ignored unless the id is registered with that
// generation.
void CompleteGlobalCallback(std::uint64_t id, std::uint64_t generation);
// A native block holding both values; null when the allocation fails.
ResizeCallbackData* CallbackIDToPointer(std::uint64_t id, std::uint64_t generation);
// The completion function every renderer hands the native layer: reads and
// frees the block, then completes.
extern "C" void ResizeCompletionCallback(void* data);
// Starts a resize of the window to the active screen through the manager,
// or a plain resize when no id is free.
void ResizeWithCompletion(CallbackManager& manager, OverlayWindow window);

// The clock the waiters (2 s) and late releases (30 s) run on; tests install
// a fake one. Null restores the real clock.
void SetResizeClockForTesting(clock::ClockPtr clock);
// Ids free in the pool, and those in use.
std::size_t FreeCallbackIDsForTesting();
// Returns every id to the pool and forgets every registration.
void ResetCallbackPoolForTesting();
// Waits until no waiter or late-release task runs.
void WaitForResizeTasksForTesting();

// --- string caches

// Native strings of one style; a renderer fills only those its record needs.
// The cache counts as filled when font_family is set.
struct CachedStyle {
  const char* font_family = nullptr;
  const char* bg_color = nullptr;
  const char* label_bg_color = nullptr;
  const char* text_color = nullptr;
  const char* matched_text_color = nullptr;
  const char* border_color = nullptr;
  const char* matched_bg_color = nullptr;
  const char* matched_border_color = nullptr;
  const char* highlight_color = nullptr;
  const char* sub_key_text_color = nullptr;
  const char* sub_key_font_family = nullptr;
  const char* boundary_bg_color = nullptr;
  const char* boundary_border_color = nullptr;
};

// Owns the strings of one CachedStyle. The owner frees it when its style
// changes; until then Get answers the strings filled first.
class StyleCache {
 public:
  StyleCache() = default;
  StyleCache(const StyleCache&) = delete;
  StyleCache& operator=(const StyleCache&) = delete;
  ~StyleCache() { Free(); }
  // fill receives the empty style and sets strings made with NativeString;
  // it must set font_family.
  CachedStyle Get(const std::function<void(CachedStyle&)>& fill);
  void Free();

 private:
  void FreeLocked();
  std::shared_mutex mu_;
  CachedStyle style_;
};

// One native string per label text, kept until Free.
class LabelCache {
 public:
  LabelCache() = default;
  LabelCache(const LabelCache&) = delete;
  LabelCache& operator=(const LabelCache&) = delete;
  ~LabelCache() { Free(); }
  const char* Get(const std::string& text);
  void Free();

 private:
  std::shared_mutex mu_;
  std::map<std::string, char*, std::less<>> labels_;
};

// --- windows of their own

struct BaseOverlay {
  OverlayWindow window = nullptr;
  std::shared_ptr<CallbackManager> callback_manager;
  std::unique_ptr<StyleCache> style_cache;
};

// A new overlay window with its callback manager and style cache;
// OVERLAY_FAILED "failed to create overlay window" when none is made.
derrors::Result<BaseOverlay> NewBaseOverlay(logging::LoggerPtr logger);

// The grid pointer dot at a point of the window, with the label colour the
// caller resolved for the theme (the settings' own text colour is not read).
void ShowCursorIndicator(OverlayWindow window, geom::Point point, int radius, std::string_view fill_color,
                         std::string_view label_text_color, const config::VirtualPointerUI& settings);

}  // namespace mivo::render::overlayutil
