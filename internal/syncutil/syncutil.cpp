/*
 * Implements the locks, task runners and signals by keeping plain state under a mutex and waking
 * waiters through a condition variable. TaskQueue runs its workers as tasks of a TaskGroup, so the
 * group must outlive the queue. Push may call TaskGroup::Go with the queue's lock held, which
 * fixes the lock order: queue first, then group. A finishing worker lets go of the queue's lock
 * before it takes the group's.
 */
#include "internal/syncutil/syncutil.hpp"

#include <vector>

namespace mivo::syncutil {

void OwnedMutex::lock() {
  mu_.lock();
  // owner_ is written only while mu_ is held, so a thread can find its own id there only between
  // its own lock and unlock.
  owner_.store(std::this_thread::get_id(), std::memory_order_release);
}

bool OwnedMutex::try_lock() {
  if (!mu_.try_lock()) return false;
  owner_.store(std::this_thread::get_id(), std::memory_order_release);
  return true;
}

void OwnedMutex::unlock() {
  // Cleared before the release: afterwards the next holder may already have stored its id, which
  // this would wipe out.
  owner_.store(std::thread::id{}, std::memory_order_release);
  mu_.unlock();
}

bool OwnedMutex::HeldByCurrentThread() const {
  return owner_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

derrors::Error ThreadStartError(const std::exception& cause) {
  return derrors::Error(derrors::kInternal, "failed to start a task", derrors::Error::Plain(cause.what()));
}

derrors::Status TaskGroup::Go(std::function<void()> fn) {
  std::unique_lock lock(mu_);
  // Joins tasks that ended earlier, so a long-lived group does not pile up finished threads.
  ReapFinished(lock);
  tasks_.emplace_back();
  auto it = std::prev(tasks_.end());
  ++running_;
  // The task marks itself finished under mu_, which is held until its
  // thread is stored.
  auto thread = StartThread([this, it, fn = std::move(fn)] {
    fn();
    std::scoped_lock done(mu_);
    it->finished = true;
    --running_;
    cv_.notify_all();
  });
  if (!thread) {
    // The lambda never ran, so its entry and count are undone here; otherwise Wait would block for
    // good.
    tasks_.erase(it);
    --running_;
    cv_.notify_all();
    return derrors::Fail(thread.error());
  }
  it->thread = std::move(*thread);
  return {};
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
  // The entries are already out of tasks_, so no other caller joins the same thread while the lock
  // is open.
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

TaskQueue::TaskQueue(TaskGroup& group, Options options) : group_(group), options_(options) {}

TaskQueue::~TaskQueue() {
  Close();
  std::unique_lock lock(mu_);
  idle_cv_.wait(lock, [&] { return workers_ == 0; });
}

derrors::Result<TaskQueue::Pushed> TaskQueue::Push(std::string key, std::function<void()> fn) {
  std::unique_lock lock(mu_);
  if (closed_) return derrors::Fail(derrors::New(derrors::kInternal, "task queue closed"));
  if (!key.empty()) {
    for (Item& item : waiting_) {
      if (item.key != key) continue;
      std::swap(item.fn, fn);
      lock.unlock();
      fn = nullptr;  // the replaced task's captures go outside the lock
      return Pushed::kCoalesced;
    }
  }
  if (waiting_.size() >= options_.backlog) {
    return derrors::Fail(derrors::New(derrors::kActionFailed, "too many tasks waiting"));
  }
  waiting_.push_back(Item{std::move(key), std::move(fn)});
  // Workers that started and have not taken a task yet take this one.
  if (waiting_.size() <= workers_ - busy_ || workers_ >= options_.workers) return Pushed::kQueued;
  ++workers_;
  if (auto started = group_.Go([this] { Work(); }); !started) {
    --workers_;
    if (workers_ > 0) return Pushed::kQueued;  // a running worker takes it later
    // The item was pushed under the lock still held, so it is still the last one.
    Item dropped = std::move(waiting_.back());
    waiting_.pop_back();
    idle_cv_.notify_all();
    lock.unlock();
    return derrors::Fail(started.error());
  }
  return Pushed::kQueued;
}

void TaskQueue::Work() {
  std::unique_lock lock(mu_);
  while (!waiting_.empty()) {
    Item item = std::move(waiting_.front());
    waiting_.pop_front();
    ++busy_;
    lock.unlock();
    item.fn();
    // Captures are destroyed before the lock is taken again, so their destructors may call Push.
    item.fn = nullptr;
    lock.lock();
    --busy_;
  }
  // The emptiness test and this decrement share one hold of the lock, so Push never counts on a
  // worker that is about to leave.
  --workers_;
  idle_cv_.notify_all();
}

void TaskQueue::Close() {
  // Outlives the lock below, so the dropped tasks' captures are destroyed without it.
  std::deque<Item> dropped;
  {
    std::scoped_lock lock(mu_);
    closed_ = true;
    dropped.swap(waiting_);
    idle_cv_.notify_all();
  }
}

void TaskQueue::Wait() {
  std::unique_lock lock(mu_);
  idle_cv_.wait(lock, [&] { return waiting_.empty() && workers_ == 0; });
}

std::size_t TaskQueue::Waiting() const {
  std::scoped_lock lock(mu_);
  return waiting_.size();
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

void CallGate::Close() {
  std::unique_lock lock(mu_);
  // With closed_ set first, inside_ can only fall.
  closed_ = true;
  cv_.wait(lock, [&] { return inside_ == 0; });
}

void CallGate::leave() {
  std::scoped_lock lock(mu_);
  if (--inside_ == 0) cv_.notify_all();
}

}  // namespace mivo::syncutil
