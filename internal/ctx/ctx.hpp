// Cancellable contexts with an optional deadline, handed to every long
// operation. A context ends once: when its cancel function runs, when its
// deadline passes, or when its parent ends. Err() then answers the plain
// errors derrors::ErrCanceled() or derrors::ErrDeadlineExceeded().
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/derrors/derrors.hpp"

namespace mivo::ctx {

using Clock = std::chrono::steady_clock;

namespace detail {
struct State;
}

// Ends a callback registration when destroyed (or on Reset).
class Registration {
 public:
  Registration() = default;
  Registration(std::weak_ptr<detail::State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
  Registration(Registration&& other) noexcept { *this = std::move(other); }
  Registration& operator=(Registration&& other) noexcept;
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration() { Reset(); }
  void Reset();

 private:
  std::weak_ptr<detail::State> state_;
  std::uint64_t id_ = 0;
};

// A cheap, copyable handle; copies share one state.
class Context {
 public:
  // The background context: never ends.
  Context();
  static Context Background() { return Context(); }

  bool Done() const;
  // No error while running; ErrCanceled or ErrDeadlineExceeded once ended.
  derrors::MaybeError Err() const;
  std::optional<Clock::time_point> Deadline() const;

  // Blocks until the context ends or the time passes; true when it ended.
  bool WaitFor(Clock::duration timeout) const;
  void Wait() const;

  // Runs fn once when the context ends: at once on this thread when it
  // already has, else on the thread that ends it, outside any lock. The
  // callback is dropped when the returned registration is destroyed.
  [[nodiscard]] Registration OnDone(std::function<void()> fn) const;

  // Waits on a caller's condition variable until pred holds, the context
  // ends, or the optional timeout passes. Answers pred(). The caller holds
  // lock; notify cv as usual when the predicate may have changed.
  // The value stored under the key by WithValue on this context or an
  // ancestor, nearest first.
  std::optional<std::string> Value(std::string_view key) const;

  template <class Pred>
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Pred pred,
                 std::optional<Clock::duration> timeout = std::nullopt) const {
    // A plain time point rather than an optional one: g++ 12 misreads an
    // optional here as possibly uninitialised.
    const bool bounded = timeout.has_value();
    const Clock::time_point limit = bounded ? Clock::now() + *timeout : Clock::time_point::max();
    Registration wake = OnDone([&cv] { cv.notify_all(); });
    while (!pred()) {
      if (Done()) return pred();
      auto slice = Clock::now() + std::chrono::milliseconds(50);
      if (bounded && limit < slice) slice = limit;
      cv.wait_until(lock, slice);
      if (bounded && Clock::now() >= limit) return pred();
    }
    return true;
  }

 private:
  friend std::pair<Context, std::function<void()>> WithDeadlineImpl(const Context&, std::optional<Clock::time_point>);
  friend Context WithValue(const Context& parent, std::string key, std::string value);
  explicit Context(std::shared_ptr<detail::State> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::State> state_;
};

using CancelFunc = std::function<void()>;

// A child that ends when cancel runs or the parent ends. Calling cancel
// more than once is harmless; call it when done to release resources.
std::pair<Context, CancelFunc> WithCancel(const Context& parent);
// A child that also ends at the deadline (the earlier of its own and the
// parent's).
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Clock::time_point deadline);
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration timeout);

// A context that ends with its parent and carries one more value (request
// metadata such as a trace id, never optional parameters).
Context WithValue(const Context& parent, std::string key, std::string value);

// derrors::WrapContextCanceled over a context's error.
inline derrors::MaybeError WrapCanceled(const Context& c, std::string_view operation) {
  return derrors::WrapContextCanceled(c.Err(), operation);
}

}  // namespace mivo::ctx
