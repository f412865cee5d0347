/*
 * Implements contexts as handles on a shared State that ends once, through End, with the first
 * error to arrive. A child registers a callback on its parent through OnDone, so an ending travels
 * down the tree and never up. Deadlines are enforced twice: DeadlineTimer ends states from a
 * background thread, and CheckDeadline does so on demand when a caller asks first. Children hold
 * their parents strongly for value lookup, whereas callbacks, cancel functions and the timer hold
 * states weakly. End takes the state's mutex itself, so it must be called without it.
 */
#include "internal/ctx/ctx.hpp"

#include <map>
#include <queue>
#include <thread>
#include <vector>

#include "internal/syncutil/syncutil.hpp"

namespace mivo::ctx {
namespace detail {

// mu guards err, callbacks, next_id and parent_link once the state is shared. cv is notified when
// err is set, which happens at most once.
struct State {
  std::mutex mu;
  std::condition_variable cv;
  derrors::MaybeError err;
  std::optional<Clock::time_point> deadline;
  std::map<std::uint64_t, std::function<void()>> callbacks;
  std::uint64_t next_id = 1;
  bool cancellable = false;
  Registration parent_link;
  // Values: immutable after construction, so read without the lock.
  std::shared_ptr<const State> value_parent;
  std::string key;
  std::string value;
  bool has_value = false;
};

namespace {

// Later calls find err set and return, so the first reason stays. Callbacks run after the lock is
// released, because a child's callback locks this same mutex to read err, and std::mutex cannot be
// locked twice by one thread.
void End(const std::shared_ptr<State>& state, const derrors::Error& err) {
  std::map<std::uint64_t, std::function<void()>> callbacks;
  Registration parent_link;
  {
    std::scoped_lock lock(state->mu);
    if (state->err) return;
    state->err = err;
    callbacks.swap(state->callbacks);
    // Moved out so that its destructor, which locks the parent's mutex, runs only after this
    // state's lock is gone.
    parent_link = std::move(state->parent_link);
  }
  state->cv.notify_all();
  for (auto& [id, fn] : callbacks) fn();
}

// Ends contexts whose deadline passed. One thread for the process, joined
// at exit.
class DeadlineTimer {
 public:
  static DeadlineTimer& Get() {
    static DeadlineTimer timer;
    return timer;
  }

  void Add(Clock::time_point when, std::weak_ptr<State> state) {
    {
      std::scoped_lock lock(mu_);
      // Without its thread a deadline is still seen by Done and the waits,
      // which check it themselves; the next Add tries to start it again.
      if (!thread_.joinable()) {
        if (auto started = syncutil::StartThread([this] { Run(); })) thread_ = std::move(*started);
      }
      // A newly started thread blocks on mu_ until this block ends, so its first look at the queue
      // already finds the entry.
      queue_.push(Entry{when, std::move(state)});
    }
    // Wakes Run even if it is sleeping, since the new entry may be due before the one it waits
    // for.
    cv_.notify_all();
  }

  ~DeadlineTimer() {
    {
      std::scoped_lock lock(mu_);
      // Set under the lock, so Run cannot test stop_ and then fall asleep after the notification
      // has passed.
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  // The weak pointer lets a context die before its deadline; its entry just stays queued until the
  // time comes. operator> with std::greater puts the earliest deadline on top.
  struct Entry {
    Clock::time_point when;
    std::weak_ptr<State> state;
    bool operator>(const Entry& other) const { return when > other.when; }
  };

  void Run() {
    std::unique_lock lock(mu_);
    while (!stop_) {
      if (queue_.empty()) {
        cv_.wait(lock);
        continue;
      }
      const auto when = queue_.top().when;
      if (Clock::now() < when) {
        // May wake early because of Add, the destructor or a spurious wakeup, so the loop reads
        // the top entry again.
        cv_.wait_until(lock, when);
        continue;
      }
      Entry entry = queue_.top();
      queue_.pop();
      // End runs callbacks, and one that creates a context with a deadline calls Add, which needs
      // mu_.
      lock.unlock();
      if (auto state = entry.state.lock()) End(state, derrors::ErrDeadlineExceeded());
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue_;
  std::thread thread_;
  bool stop_ = false;
};

// Ends the state lazily when its deadline has passed but the timer has not
// run yet, so Done() is exact.
void CheckDeadline(const std::shared_ptr<State>& state) {
  std::optional<Clock::time_point> deadline;
  {
    std::scoped_lock lock(state->mu);
    // Copies the deadline out and leaves the lock, because End below takes the same mutex.
    if (state->err || !state->deadline) return;
    deadline = state->deadline;
  }
  if (Clock::now() >= *deadline) End(state, derrors::ErrDeadlineExceeded());
}

}  // namespace
}  // namespace detail

Registration& Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    // Drops the callback held so far before taking over the other one. Without the self check
    // above, this would drop the very registration being assigned.
    Reset();
    state_ = std::move(other.state_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void Registration::Reset() {
  if (auto state = state_.lock()) {
    std::scoped_lock lock(state->mu);
    // Harmless when End has already taken the callbacks or the id is 0: ids start at 1, and
    // erasing an absent key does nothing.
    state->callbacks.erase(id_);
  }
  state_.reset();
  id_ = 0;
}

Context::Context() : state_(std::make_shared<detail::State>()) {}

bool Context::Done() const { return Err().has_value(); }

derrors::MaybeError Context::Err() const {
  detail::CheckDeadline(state_);
  std::scoped_lock lock(state_->mu);
  return state_->err;
}

std::optional<Clock::time_point> Context::Deadline() const {
  std::scoped_lock lock(state_->mu);
  return state_->deadline;
}

std::optional<std::string> Context::Value(std::string_view key) const {
  // Raw pointers suffice, because each state owns its value_parent and this context owns the first
  // one.
  for (const detail::State* s = state_.get(); s != nullptr; s = s->value_parent.get()) {
    if (s->has_value && s->key == key) return s->value;
  }
  return std::nullopt;
}

Context WithValue(const Context& parent, std::string key, std::string value) {
  auto [child, cancel] = WithCancel(parent);
  // The child ends only with its parent; its own cancel is never called.
  detail::State& state = *child.state_;
  state.value_parent = parent.state_;
  state.key = std::move(key);
  state.value = std::move(value);
  state.has_value = true;
  return child;
}

bool Context::WaitFor(Clock::duration timeout) const {
  const auto limit = Clock::now() + timeout;
  std::unique_lock lock(state_->mu);
  while (!state_->err) {
    auto until = limit;
    // Sleeps until the nearer limit: with a 20ms deadline and a 5s timeout it wakes after about
    // 20ms.
    if (state_->deadline && *state_->deadline < until) until = *state_->deadline;
    if (Clock::now() >= until) break;
    state_->cv.wait_until(lock, until);
  }
  // Done locks the same mutex, and also ends the context itself if the deadline passed before the
  // timer ran.
  lock.unlock();
  return Done();
}

void Context::Wait() const {
  while (!WaitFor(std::chrono::hours(1))) {
  }
}

Registration Context::OnDone(std::function<void()> fn) const {
  detail::CheckDeadline(state_);
  {
    std::scoped_lock lock(state_->mu);
    // The check and the insertion share one lock, so a callback is either stored before End
    // collects the map or run directly below; it cannot fall between.
    if (!state_->err) {
      const auto id = state_->next_id++;
      state_->callbacks.emplace(id, std::move(fn));
      return Registration(state_, id);
    }
  }
  fn();
  return Registration();
}

std::pair<Context, CancelFunc> WithDeadlineImpl(const Context& parent,
                                                std::optional<Clock::time_point> deadline) {
  auto state = std::make_shared<detail::State>();
  state->cancellable = true;
  auto parent_deadline = parent.Deadline();
  // The earlier deadline wins: a parent with 50ms left and a child asking for 1h gives 50ms.
  if (parent_deadline && (!deadline || *parent_deadline < *deadline)) deadline = parent_deadline;
  state->deadline = deadline;
  std::weak_ptr<detail::State> weak = state;
  state->value_parent = parent.state_;
  std::weak_ptr<detail::State> parent_weak = parent.state_;
  // Registered only after the deadline is set, because the callback runs at once if the parent has
  // already ended. The weak pointers keep the parent's callback list from keeping this child
  // alive.
  Registration link = parent.OnDone([weak, parent_weak] {
    auto s = weak.lock();
    if (!s) return;
    derrors::Error err = derrors::ErrCanceled();
    if (auto p = parent_weak.lock()) {
      std::scoped_lock lock(p->mu);
      // Takes over the parent's reason, so a child of a timed-out parent also reports the deadline
      // error; ErrCanceled stands in if the parent is gone.
      if (p->err) err = *p->err;
    }
    detail::End(s, err);
  });
  {
    std::scoped_lock lock(state->mu);
    // If the child has already ended, End has run and would not clear a link stored now, so the
    // link is dropped on return instead.
    if (!state->err) state->parent_link = std::move(link);
  }
  if (deadline) detail::DeadlineTimer::Get().Add(*deadline, weak);
  CancelFunc cancel = [weak] {
    if (auto s = weak.lock()) detail::End(s, derrors::ErrCanceled());
  };
  return {Context(state), cancel};
}

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  return WithDeadlineImpl(parent, std::nullopt);
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Clock::time_point deadline) {
  return WithDeadlineImpl(parent, deadline);
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration timeout) {
  return WithDeadlineImpl(parent, Clock::now() + timeout);
}

}  // namespace mivo::ctx
