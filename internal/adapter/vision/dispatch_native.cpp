#include "internal/adapter/vision/dispatch_native.hpp"

#include <algorithm>
#include <atomic>

namespace mivo::vision::native {

namespace {

// Runs work that must not throw; what it throws anyway is dropped, so a
// worker or a caller outlives whatever its work does.
void RunDropping(const std::function<void()>& fn) noexcept {
  try {
    fn();
  } catch (...) {
  }
}

}  // namespace

DispatchClock::time_point DeadlineAfter(std::int64_t timeout_ms) {
  constexpr std::int64_t kDay = 24LL * 60 * 60 * 1000;
  return DispatchClock::now() + std::chrono::milliseconds(std::clamp<std::int64_t>(timeout_ms, 0, kDay));
}

WorkQueue::~WorkQueue() {
  {
    std::scoped_lock lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void WorkQueue::Async(std::function<void()> fn) noexcept {
  std::unique_lock lock(mu_);
  try {
    work_.push_back(std::move(fn));
  } catch (const std::exception&) {
    lock.unlock();
    RunDropping(fn);  // no room to queue it: it runs here
    return;
  }
  // Idle workers that were woken but have not taken their work yet still
  // count as idle, so one more worker is due whenever the work waiting
  // outnumbers them.
  if (work_.size() <= idle_) {
    cv_.notify_one();
    return;
  }
  try {
    workers_.emplace_back([this] { Work(); });
  } catch (const std::exception&) {
    if (!workers_.empty()) return;  // a busy worker takes it later
    std::function<void()> mine = std::move(work_.back());
    work_.pop_back();
    lock.unlock();
    RunDropping(mine);
  }
}

std::size_t WorkQueue::IdleWorkers() const {
  std::scoped_lock lock(mu_);
  return idle_;
}

void WorkQueue::Work() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    cv_.wait(lock, [this] { return !work_.empty() || stopping_; });
    --idle_;
    if (work_.empty()) return;
    std::function<void()> fn = std::move(work_.front());
    work_.pop_front();
    lock.unlock();
    RunDropping(fn);
    fn = nullptr;
    lock.lock();
  }
}

void DispatchAsync(std::function<void()> fn) noexcept {
  static auto* queue = new WorkQueue();  // workers may run to the process's end
  queue->Async(std::move(fn));
}

void DispatchGroup::Enter() {
  std::scoped_lock lock(mu_);
  ++count_;
}

void DispatchGroup::Leave() {
  std::vector<std::function<void()>> run;
  {
    std::scoped_lock lock(mu_);
    if (--count_ > 0) return;
    run.swap(notify_);
    cv_.notify_all();
  }
  for (auto& fn : run) DispatchAsync(std::move(fn));
}

bool DispatchGroup::WaitUntil(DispatchClock::time_point deadline) {
  std::unique_lock lock(mu_);
  return cv_.wait_until(lock, deadline, [this] { return count_ <= 0; });
}

bool DispatchGroup::WaitUntil(DispatchClock::time_point deadline, std::int32_t* cancel) {
  if (cancel == nullptr) return WaitUntil(deadline);
  for (;;) {
    // The flag's one writer only ever stores 1.
    if (std::atomic_ref<std::int32_t>(*cancel).load(std::memory_order_relaxed) != 0) return false;
    const auto slice = DispatchClock::now() + std::chrono::milliseconds(10);
    if (WaitUntil(std::min(slice, deadline))) return true;
    if (slice >= deadline) return false;
  }
}

void DispatchGroup::Notify(std::function<void()> fn) {
  {
    std::scoped_lock lock(mu_);
    if (count_ > 0) {
      notify_.push_back(std::move(fn));
      return;
    }
  }
  DispatchAsync(std::move(fn));
}

}  // namespace mivo::vision::native
