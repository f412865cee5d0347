#include "macshim/dispatch/dispatch.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "macshim/dispatch/startthread.hpp"

namespace macshim::dispatch {
namespace {

// Work queued or running on any queue, for WaitIdle. The variable is made
// on first use (and never destroyed: pool threads outlive static objects).
std::mutex g_idle_mu;
long g_inflight = 0;
std::condition_variable& IdleCv() {
  static auto* cv = new std::condition_variable();
  return *cv;
}

void Began() {
  std::scoped_lock lock(g_idle_mu);
  ++g_inflight;
}
void Ended() {
  std::scoped_lock lock(g_idle_mu);
  if (--g_inflight == 0) IdleCv().notify_all();
}

thread_local const Queue* t_current_queue = nullptr;

// Runs one block as the given queue's work.
void RunAs(const Queue* q, const std::function<void()>& fn) {
  const Queue* prev = std::exchange(t_current_queue, q);
  fn();
  t_current_queue = prev;
  Ended();
}

std::atomic<std::thread::id> g_main_id{};

class MainQ final : public Queue {
 public:
  MainQ() : Queue("com.apple.main-thread") {}
  void Async(std::function<void()> fn) override {
    Began();
    {
      std::scoped_lock lock(mu);
      items.push_back(std::move(fn));
    }
    cv.notify_all();
  }
  bool IsCurrent() const override { return IsMainThread(); }
  bool Sync(const std::function<void()>& fn) override;

  // Takes the next block (under mu); none when the queue is empty.
  std::function<void()> Next() {
    if (items.empty()) return nullptr;
    auto fn = std::move(items.front());
    items.pop_front();
    return fn;
  }

  // Under mu: whether nothing serves the queue now that the loop has
  // returned, so a waiting Sync would wait for ever.
  bool Abandoned() const { return ended && serving == 0; }
  // Under mu: one of the ways of serving the queue begins or ends.
  void BeginServing() { ++serving; }
  void EndServing() {
    if (--serving == 0 && ended) sync_cv.notify_all();
  }

  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> items;
  bool running = false;
  bool stop = false;
  std::uint64_t wakes = 0;
  // How many of Run, RunUntil, ServeUntil and RunPending are serving the
  // queue, and whether Run has returned since it last started.
  int serving = 0;
  bool ended = false;
  // Waiting Syncs: told when their block has run and when the queue is
  // abandoned.
  std::condition_variable sync_cv;
};

MainQ& Main() {
  static MainQ* q = new MainQ();  // never destroyed: blocks may outlive main()
  return *q;
}

class SerialQ final : public Queue {
 public:
  explicit SerialQ(std::string label) : Queue(std::move(label)), state_(std::make_shared<State>()) {}
  ~SerialQ() override {
    {
      std::scoped_lock lock(state_->mu);
      state_->stop = true;
    }
    state_->cv.notify_all();
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();  // the last reference went with one of our own blocks; the loop keeps its state
    } else {
      thread_.join();
    }
  }
  void Async(std::function<void()> fn) override {
    Began();
    {
      std::scoped_lock lock(state_->mu);
      state_->items.push_back(std::move(fn));
      // Without a thread now, the blocks wait for the next Async to try again.
      if (!thread_.joinable()) (void)StartThread(thread_, [state = state_, self = this] { Loop(*state, self); });
    }
    state_->cv.notify_all();
  }
  bool IsCurrent() const override { return t_current_queue == this; }

 private:
  // Shared with the thread, which may outlive the queue (see the destructor).
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::function<void()>> items;
    bool stop = false;
  };

  // self names the queue for IsCurrent only; it is not used once the queue
  // is gone.
  static void Loop(State& s, const Queue* self) {
    std::unique_lock lock(s.mu);
    for (;;) {
      s.cv.wait(lock, [&] { return s.stop || !s.items.empty(); });
      if (s.items.empty()) return;  // stopped and drained
      std::function<void()> fn = std::move(s.items.front());
      s.items.pop_front();
      lock.unlock();
      RunAs(self, fn);
      fn = nullptr;  // its captures go outside the lock: the queue's last reference may be among them
      lock.lock();
    }
  }

  std::shared_ptr<State> state_;
  std::thread thread_;
};

// The global queues share one pool; each block remembers which queue it was
// given to so IsCurrent answers for that queue.
class Pool {
 public:
  static Pool& Get() {
    static Pool* pool = new Pool();  // never destroyed: its threads live on
    return *pool;
  }
  void Push(const Queue* q, std::function<void()> fn) {
    Began();
    {
      std::scoped_lock lock(mu_);
      items_.emplace_back(q, std::move(fn));
      // Without a thread now, the blocks wait for a running one or for the
      // next Push to try again.
      std::thread thread;
      if (threads_ < kThreads && idle_ == 0 && StartThread(thread, [this] { Loop(); })) {
        ++threads_;
        thread.detach();
      }
    }
    cv_.notify_one();
  }

 private:
  static constexpr int kThreads = 4;
  void Loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      ++idle_;
      cv_.wait(lock, [&] { return !items_.empty(); });
      --idle_;
      auto [q, fn] = std::move(items_.front());
      items_.pop_front();
      lock.unlock();
      RunAs(q, fn);
      lock.lock();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::pair<const Queue*, std::function<void()>>> items_;
  int threads_ = 0;
  int idle_ = 0;
};

class GlobalQ final : public Queue {
 public:
  explicit GlobalQ(std::string label) : Queue(std::move(label)) {}
  void Async(std::function<void()> fn) override { Pool::Get().Push(this, std::move(fn)); }
  bool IsCurrent() const override { return t_current_queue == this; }
};

}  // namespace

WorkItem::WorkItem(std::function<void()> fn)
    : fn_(std::make_shared<std::function<void()>>(std::move(fn))),
      cancelled_(std::make_shared<std::atomic<bool>>(false)) {}

void WorkItem::Perform() const {
  if (!cancelled_->load() && *fn_) (*fn_)();
}

bool Queue::Sync(const std::function<void()>& fn) {
  if (IsCurrent()) {
    fn();
    return true;
  }
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  Async([&] {
    fn();
    std::scoped_lock lock(mu);
    done = true;
    cv.notify_all();
  });
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return done; });
  return true;
}

// A block handed over by a Sync that may give up on it: once given up, the
// block no longer refers to the caller's function, which may be gone.
bool MainQ::Sync(const std::function<void()>& fn) {
  if (IsCurrent()) {
    fn();
    return true;
  }
  enum class Stage { kQueued, kRunning, kDone, kGivenUp };
  auto stage = std::make_shared<Stage>(Stage::kQueued);  // guarded by mu
  {
    std::scoped_lock lock(mu);
    if (Abandoned()) return false;
    Began();
    items.push_back([this, stage, &fn] {
      {
        std::scoped_lock lock(mu);
        if (*stage == Stage::kGivenUp) return;
        *stage = Stage::kRunning;
      }
      fn();
      {
        std::scoped_lock lock(mu);
        *stage = Stage::kDone;
      }
      sync_cv.notify_all();
    });
  }
  cv.notify_all();
  std::unique_lock lock(mu);
  // A block already running is waited for: it is being served.
  sync_cv.wait(lock, [&] { return *stage == Stage::kDone || (*stage == Stage::kQueued && Abandoned()); });
  if (*stage == Stage::kDone) return true;
  *stage = Stage::kGivenUp;
  return false;
}

void Queue::After(Duration delay, std::function<void()> fn) {
  auto clock = CurrentClock();
  // A serial queue released before the delay passes drops the block.
  std::weak_ptr<Queue> weak = weak_from_this();
  clock->Schedule(clock->Now() + std::max(delay, Duration::zero()), Duration::zero(),
                  [weak, fn = std::move(fn)]() mutable {
                    if (auto q = weak.lock()) q->Async(std::move(fn));
                  });
}

const std::shared_ptr<Queue>& MainQueue() {
  static const std::shared_ptr<Queue> q(&Main(), [](Queue*) {});
  return q;
}

std::shared_ptr<Queue> NewSerialQueue(std::string label) { return std::make_shared<SerialQ>(std::move(label)); }

const std::shared_ptr<Queue>& GlobalQueue(Qos qos) {
  static const std::shared_ptr<Queue>* queues = [] {
    auto* qs = new std::shared_ptr<Queue>[5];
    const char* labels[] = {"com.apple.root.background-qos", "com.apple.root.utility-qos",
                            "com.apple.root.default-qos", "com.apple.root.user-initiated-qos",
                            "com.apple.root.user-interactive-qos"};
    for (int i = 0; i < 5; ++i) qs[i] = std::make_shared<GlobalQ>(labels[i]);
    return qs;
  }();
  return queues[static_cast<int>(qos)];
}

// --- timers ---------------------------------------------------------------

struct Timer::State {
  std::mutex mu;
  std::shared_ptr<Queue> queue;
  std::function<void()> handler;
  std::shared_ptr<Clock> clock;
  Clock::TimerId id = 0;
  bool armed = false;
  Duration interval{};
  Duration leeway{};
  std::uint64_t generation = 0;
  std::atomic<bool> cancelled{false};
};

std::shared_ptr<Timer> Timer::Create(std::shared_ptr<Queue> queue, std::function<void()> handler) {
  return std::shared_ptr<Timer>(new Timer(std::move(queue), std::move(handler)));
}

Timer::Timer(std::shared_ptr<Queue> queue, std::function<void()> handler) : state_(std::make_shared<State>()) {
  state_->queue = std::move(queue);
  state_->handler = std::move(handler);
}

Timer::~Timer() { Cancel(); }

namespace {

void ArmState(const std::shared_ptr<Timer::State>& s, Duration deadline);

void Fire(const std::weak_ptr<Timer::State>& weak, std::uint64_t generation, Duration deadline) {
  auto s = weak.lock();
  if (!s) return;
  std::shared_ptr<Queue> queue;
  {
    std::scoped_lock lock(s->mu);
    if (s->cancelled || generation != s->generation) return;
    s->armed = false;
    queue = s->queue;
    if (s->interval > Duration::zero()) ArmState(s, deadline + s->interval);
  }
  queue->Async([weak, generation] {
    auto st = weak.lock();
    if (!st || st->cancelled) return;
    {
      std::scoped_lock lock(st->mu);
      if (generation != st->generation) return;
    }
    st->handler();
  });
}

// Under s->mu.
void ArmState(const std::shared_ptr<Timer::State>& s, Duration deadline) {
  const std::uint64_t generation = s->generation;
  std::weak_ptr<Timer::State> weak = s;
  s->id = s->clock->Schedule(deadline, s->leeway, [weak, generation, deadline] { Fire(weak, generation, deadline); });
  s->armed = true;
}

}  // namespace

void Timer::Schedule(Duration first, Duration interval, Duration leeway) {
  auto clock = CurrentClock();
  std::scoped_lock lock(state_->mu);
  if (state_->cancelled) return;
  if (state_->armed) state_->clock->Cancel(state_->id);
  ++state_->generation;
  state_->clock = clock;
  state_->interval = interval;
  state_->leeway = leeway;
  ArmState(state_, clock->Now() + std::max(first, Duration::zero()));
}

void Timer::Cancel() {
  std::scoped_lock lock(state_->mu);
  if (state_->cancelled.exchange(true)) return;
  if (state_->armed) state_->clock->Cancel(state_->id);
  state_->armed = false;
}

bool Timer::IsCancelled() const { return state_->cancelled; }

Duration Timer::leeway() const {
  std::scoped_lock lock(state_->mu);
  return state_->leeway;
}

// --- waits ----------------------------------------------------------------

Semaphore::Semaphore(long value) : w_(std::make_shared<Waitable>()), value_(value) {}

void Semaphore::Signal() {
  {
    std::scoped_lock lock(w_->mu);
    ++value_;
  }
  w_->cv.notify_one();
}

void Semaphore::Wait() {
  std::unique_lock lock(w_->mu);
  w_->cv.wait(lock, [&] { return value_ > 0; });
  --value_;
}

bool Semaphore::WaitFor(Duration timeout) {
  auto clock = CurrentClock();
  const Duration deadline = clock->Now() + timeout;
  std::unique_lock lock(w_->mu);
  if (!clock->WaitUntil(w_, lock, deadline, [&] { return value_ > 0; })) return false;
  --value_;
  return true;
}

Latch::Latch() : w_(std::make_shared<Waitable>()) {}

void Latch::Open() {
  {
    std::scoped_lock lock(w_->mu);
    open_ = true;
  }
  w_->cv.notify_all();
}

bool Latch::IsOpen() const {
  std::scoped_lock lock(w_->mu);
  return open_;
}

void Latch::Wait() {
  std::unique_lock lock(w_->mu);
  w_->cv.wait(lock, [&] { return open_; });
}

bool Latch::WaitFor(Duration timeout) {
  auto clock = CurrentClock();
  const Duration deadline = clock->Now() + timeout;
  std::unique_lock lock(w_->mu);
  return clock->WaitUntil(w_, lock, deadline, [&] { return open_; });
}

// --- main loop ------------------------------------------------------------

void PinMainThread() { g_main_id.store(std::this_thread::get_id()); }
bool IsMainThread() { return g_main_id.load() == std::this_thread::get_id(); }

void MainLoop::Run() {
  MainQ& q = Main();
  const std::thread::id prev = g_main_id.exchange(std::this_thread::get_id());
  std::unique_lock lock(q.mu);
  q.running = true;
  q.ended = false;
  q.BeginServing();
  q.cv.notify_all();
  for (;;) {
    q.cv.wait(lock, [&] { return q.stop || !q.items.empty(); });
    if (q.stop) break;
    auto fn = q.Next();
    lock.unlock();
    RunAs(&q, fn);
    lock.lock();
  }
  q.running = false;
  q.stop = false;
  q.ended = true;
  q.EndServing();
  lock.unlock();
  g_main_id.store(prev);
}

void MainLoop::Stop() {
  MainQ& q = Main();
  {
    std::scoped_lock lock(q.mu);
    q.stop = true;
  }
  q.cv.notify_all();
}

bool MainLoop::IsRunning() {
  MainQ& q = Main();
  std::scoped_lock lock(q.mu);
  return q.running;
}

void MainLoop::RunUntil(const std::function<bool()>& pred) {
  MainQ& q = Main();
  std::unique_lock lock(q.mu);
  q.BeginServing();
  for (;;) {
    lock.unlock();
    if (pred()) break;
    lock.lock();
    const std::uint64_t wakes = q.wakes;
    q.cv.wait(lock, [&] { return q.stop || !q.items.empty() || q.wakes != wakes; });
    if (q.stop) break;
    if (auto fn = q.Next()) {
      lock.unlock();
      RunAs(&q, fn);
      lock.lock();
    }
  }
  if (!lock.owns_lock()) lock.lock();
  q.EndServing();
}

void MainLoop::ServeUntil(const std::function<bool()>& done) {
  MainQ& q = Main();
  const std::thread::id prev = g_main_id.exchange(std::this_thread::get_id());
  std::unique_lock lock(q.mu);
  q.BeginServing();
  for (;;) {
    // Asked before every block, so a stream of blocks cannot keep the
    // caller here; the wake counter is read first, so a Wake between the
    // question and the wait is not lost.
    const std::uint64_t wakes = q.wakes;
    lock.unlock();
    const bool finished = done();
    lock.lock();
    if (finished) break;
    if (auto fn = q.Next()) {
      lock.unlock();
      RunAs(&q, fn);
      lock.lock();
      continue;
    }
    q.cv.wait(lock, [&] { return !q.items.empty() || q.wakes != wakes; });
  }
  // What was queued before done() held; work queued from here on waits.
  for (std::size_t n = q.items.size(); n > 0; --n) {
    auto fn = q.Next();
    lock.unlock();
    RunAs(&q, fn);
    lock.lock();
  }
  q.EndServing();
  lock.unlock();
  g_main_id.store(prev);
}

void MainLoop::Wake() {
  MainQ& q = Main();
  {
    std::scoped_lock lock(q.mu);
    ++q.wakes;
  }
  q.cv.notify_all();
}

std::size_t MainLoop::RunPending() {
  MainQ& q = Main();
  const std::thread::id prev = g_main_id.exchange(std::this_thread::get_id());
  std::size_t ran = 0;
  std::unique_lock lock(q.mu);
  q.BeginServing();
  while (auto fn = q.Next()) {
    lock.unlock();
    RunAs(&q, fn);
    ++ran;
    lock.lock();
  }
  q.EndServing();
  lock.unlock();
  g_main_id.store(prev);
  return ran;
}

void WaitIdle() {
  std::unique_lock lock(g_idle_mu);
  IdleCv().wait(lock, [] { return g_inflight == 0; });
}

}  // namespace macshim::dispatch
