#include "internal/syncutil/syncutil.hpp"

#include <vector>

namespace mivo::syncutil {

void OwnedMutex::lock() {
  mu_.lock();
  owner_.store(std::this_thread::get_id(), std::memory_order_release);
}

bool OwnedMutex::try_lock() {
  if (!mu_.try_lock()) return false;
  owner_.store(std::this_thread::get_id(), std::memory_order_release);
  return true;
}

void OwnedMutex::unlock() {
  owner_.store(std::thread::id{}, std::memory_order_release);
  mu_.unlock();
}

bool OwnedMutex::HeldByCurrentThread() const {
  return owner_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void TaskGroup::Go(std::function<void()> fn) {
  std::unique_lock lock(mu_);
  ReapFinished(lock);
  tasks_.emplace_back();
  auto it = std::prev(tasks_.end());
  ++running_;
  it->thread = std::thread([this, it, fn = std::move(fn)] {
    fn();
    std::scoped_lock done(mu_);
    it->finished = true;
    --running_;
    cv_.notify_all();
  });
}

void TaskGroup::ReapFinished(std::unique_lock<std::mutex>& lock) {
  std::vector<std::thread> finished;
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (it->finished) {
      finished.push_back(std::move(it->thread));
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
  if (finished.empty()) return;
  lock.unlock();
  for (auto& t : finished) t.join();
  lock.lock();
}

void TaskGroup::Wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return running_ == 0; });
  ReapFinished(lock);
}

std::size_t TaskGroup::Running() const {
  std::scoped_lock lock(mu_);
  return running_;
}

void Signal::Fire() {
  {
    std::scoped_lock lock(mu_);
    fired_ = true;
  }
  cv_.notify_all();
}

bool Signal::Fired() const {
  std::scoped_lock lock(mu_);
  return fired_;
}

void Signal::Wait() const {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return fired_; });
}

}  // namespace mivo::syncutil
