#include "internal/adapter/vision/dispatch_native.hpp"

#include <algorithm>
#include <deque>
#include <thread>
#include <vector>

namespace mivo::vision::native {

namespace {

// Idle workers wait for work; a new worker starts when none is idle. The
// queue is never destroyed, so workers may run to the process's end.
class Queue {
 public:
  static Queue& Get() {
    static Queue* queue = new Queue();
    return *queue;
  }

  void Push(std::function<void()> fn) {
    std::unique_lock lock(mu_);
    work_.push_back(std::move(fn));
    if (idle_ > 0) {
      cv_.notify_one();
      return;
    }
    std::thread([this] { Work(); }).detach();
  }

 private:
  void Work() {
    std::unique_lock lock(mu_);
    for (;;) {
      ++idle_;
      cv_.wait(lock, [this] { return !work_.empty(); });
      --idle_;
      auto fn = std::move(work_.front());
      work_.pop_front();
      lock.unlock();
      fn();
      fn = nullptr;
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> work_;
  int idle_ = 0;
};

}  // namespace

DispatchClock::time_point DeadlineAfter(std::int64_t timeout_ms) {
  constexpr std::int64_t kDay = 24LL * 60 * 60 * 1000;
  return DispatchClock::now() + std::chrono::milliseconds(std::clamp<std::int64_t>(timeout_ms, 0, kDay));
}

void DispatchAsync(std::function<void()> fn) { Queue::Get().Push(std::move(fn)); }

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
