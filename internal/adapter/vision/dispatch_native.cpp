#include "internal/adapter/vision/dispatch_native.hpp"

#include <algorithm>
#include <atomic>
#include <exception>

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
  std::list<std::thread> ended;
  {
    std::unique_lock lock(mu_);
    stopping_ = true;
    cv_.notify_all();
    ended_cv_.wait(lock, [this] { return workers_.empty(); });
    ended.swap(ended_);
  }
  for (std::thread& t : ended) t.join();
}

void WorkQueue::Async(std::function<void()> fn) noexcept {
  std::list<std::thread> ended;  // joined on the way out, outside the lock
  std::function<void()> here;    // work that no worker can take
  {
    std::scoped_lock lock(mu_);
    ended.swap(ended_);
    try {
      work_.push_back(std::move(fn));
    } catch (const std::exception&) {
      here = std::move(fn);  // no room to queue it: it runs here
    }
    // Idle workers that were woken but have not taken their work yet still
    // count as idle, so one more worker is due whenever the work waiting
    // outnumbers them.
    if (!here && work_.size() <= idle_) {
      cv_.notify_one();
    } else if (!here) {
      try {
        workers_.emplace_back();
        const Worker self = std::prev(workers_.end());
        try {
          *self = std::thread([this, self] { Work(self); });
        } catch (const std::exception&) {
          workers_.erase(self);
          throw;
        }
      } catch (const std::exception&) {
        if (workers_.empty()) {  // else a busy worker takes it later
          here = std::move(work_.back());
          work_.pop_back();
        }
      }
    }
  }
  if (here) RunDropping(here);
  for (std::thread& t : ended) t.join();
}

std::size_t WorkQueue::IdleWorkers() const {
  std::scoped_lock lock(mu_);
  return idle_;
}

std::size_t WorkQueue::Workers() const {
  std::scoped_lock lock(mu_);
  return workers_.size();
}

void WorkQueue::Work(Worker self) {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    cv_.wait_for(lock, idle_time_, [this] { return !work_.empty() || stopping_; });
    --idle_;
    if (work_.empty()) {
      // Idle for the idle time, or the queue stops: this worker ends. Its
      // thread is joined by whoever comes next; it touches nothing of the
      // queue once the lock is released.
      ended_.splice(ended_.end(), workers_, self);
      ended_cv_.notify_all();
      return;
    }
    std::function<void()> fn = std::move(work_.front());
    work_.pop_front();
    lock.unlock();
    RunDropping(fn);
    fn = nullptr;
    lock.lock();
  }
}

WorkQueue& GlobalWorkQueue() {
  static auto* queue = new WorkQueue();  // workers may run to the process's end
  return *queue;
}

void DispatchAsync(std::function<void()> fn) noexcept { GlobalWorkQueue().Async(std::move(fn)); }

void RecognitionGate::Submit(std::function<bool()> canceled, std::function<void(bool granted)> run) noexcept {
  std::vector<Entry> granted, dropped;
  bool queued = false;
  try {
    Entry entry{std::move(canceled), [this, run](bool granted_slot) {
                  if (!granted_slot) return run(false);
                  queue_.Async([this, run] {
                    RunDropping([&run] { run(true); });
                    Release();
                  });
                }};
    std::scoped_lock lock(mu_);
    waiting_.push_back(std::move(entry));
    queued = true;
    TakeLocked(granted, dropped);
  } catch (const std::exception&) {
    // Not handed in for want of memory: the work never runs, but lets go of
    // what it holds. Handed in, it waits for the next slot that comes free.
    if (!queued) RunDropping([&run] { run(false); });
  }
  Hand(granted, dropped);
}

bool RecognitionGate::Run(const std::function<void()>& fn, DispatchClock::time_point deadline,
                          std::int32_t* cancel) {
  // The waiter and the gate meet here. A wait given up leaves the line as
  // canceled work does; a slot granted to it after it gave up, in the
  // moment between the two, is handed back at once.
  struct Turn {
    std::mutex mu;
    std::condition_variable cv;
    bool granted = false;
    bool abandoned = false;
  };
  auto turn = std::make_shared<Turn>();
  std::vector<Entry> granted, dropped;
  {
    std::scoped_lock lock(mu_);
    waiting_.push_back({[turn] {
                          std::scoped_lock lock(turn->mu);
                          return turn->abandoned;
                        },
                        [this, turn](bool granted_slot) {
                          if (!granted_slot) return;
                          {
                            std::scoped_lock lock(turn->mu);
                            if (!turn->abandoned) {
                              turn->granted = true;
                              turn->cv.notify_all();
                              return;
                            }
                          }
                          Release();
                        }});
    TakeLocked(granted, dropped);
  }
  Hand(granted, dropped);
  bool held = false;
  {
    std::unique_lock lock(turn->mu);
    for (;;) {
      if (turn->granted) break;
      const bool canceled = cancel != nullptr && std::atomic_ref<std::int32_t>(*cancel).load() != 0;
      const auto now = DispatchClock::now();
      if (canceled || now >= deadline) break;
      turn->cv.wait_until(lock, cancel == nullptr ? deadline : std::min(deadline, now + std::chrono::milliseconds(10)));
    }
    held = turn->granted;
    if (!held) turn->abandoned = true;
  }
  if (!held) {
    Prune();
    return false;
  }
  struct Releaser {
    RecognitionGate* gate;
    ~Releaser() { gate->Release(); }
  } release{this};
  fn();
  return true;
}

void RecognitionGate::Prune() noexcept {
  std::vector<Entry> dropped;
  {
    std::scoped_lock lock(mu_);
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if (!it->canceled()) {
        ++it;
        continue;
      }
      try {
        dropped.push_back(std::move(*it));
      } catch (const std::exception&) {
        break;  // the rest are dropped when they reach the head of the line
      }
      it = waiting_.erase(it);
    }
  }
  std::vector<Entry> none;
  Hand(none, dropped);
}

std::size_t RecognitionGate::Running() const {
  std::scoped_lock lock(mu_);
  return running_;
}

std::size_t RecognitionGate::Waiting() const {
  std::scoped_lock lock(mu_);
  return waiting_.size();
}

void RecognitionGate::TakeLocked(std::vector<Entry>& granted, std::vector<Entry>& dropped) {
  while (!waiting_.empty()) {
    const bool drop = waiting_.front().canceled();
    if (!drop && running_ >= limit_) break;
    // A push that cannot grow its list throws before it moves the entry.
    (drop ? dropped : granted).push_back(std::move(waiting_.front()));
    waiting_.pop_front();
    if (!drop) ++running_;
  }
}

void RecognitionGate::Release() noexcept {
  std::vector<Entry> granted, dropped;
  {
    std::scoped_lock lock(mu_);
    --running_;
    try {
      TakeLocked(granted, dropped);
    } catch (const std::exception&) {
      // The waiting work starts when the next slot comes free.
    }
  }
  Hand(granted, dropped);
}

void RecognitionGate::Hand(std::vector<Entry>& granted, std::vector<Entry>& dropped) noexcept {
  for (Entry& e : dropped) RunDropping([&e] { e.begin(false); });
  for (Entry& e : granted) RunDropping([&e] { e.begin(true); });
}

RecognitionGate& Recognitions() {
  static auto* gate = new RecognitionGate(kMaxRecognitions, GlobalWorkQueue());
  return *gate;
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
