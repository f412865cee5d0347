// What an indicator window shows, so that the 16 ms indicator ticker costs
// no native call while nothing changed. A draw records its key only when no
// hide, clear or invalidation happened while it ran (the epoch); shows are
// limited to one per 250 ms while the window stays shown.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <utility>

namespace mivo::render::overlayutil {

template <class K>
class IndicatorMemo {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::milliseconds kReshowInterval{250};

  // False while shown and shown less than 250 ms ago.
  bool Show(TimePoint now) {
    std::scoped_lock lock(mu_);
    if (shown_ && now - shown_at_ < kReshowInterval) return false;
    shown_ = true;
    shown_at_ = now;
    return true;
  }
  bool Hide() {
    std::scoped_lock lock(mu_);
    if (!shown_) return false;
    shown_ = drawn_ = false;
    ++epoch_;
    return true;
  }
  // Whether the window is shown (and so has something to clear).
  bool Clear() {
    std::scoped_lock lock(mu_);
    drawn_ = false;
    ++epoch_;
    return shown_;
  }
  void Invalidate() {
    std::scoped_lock lock(mu_);
    drawn_ = false;
    ++epoch_;
  }
  // (skip, epoch): skip when the key is on screen already.
  std::pair<bool, std::uint64_t> BeginDraw(const K& key) {
    std::scoped_lock lock(mu_);
    return {shown_ && drawn_ && key_ == key, epoch_};
  }
  void EndDraw(const K& key, std::uint64_t epoch) {
    std::scoped_lock lock(mu_);
    if (epoch != epoch_) return;
    drawn_ = true;
    key_ = key;
  }

 private:
  std::mutex mu_;
  bool shown_ = false;
  bool drawn_ = false;
  K key_{};
  std::uint64_t epoch_ = 0;
  TimePoint shown_at_{};
};

}  // namespace mivo::render::overlayutil
