// A small bounded queue between threads, the channel of the event bus, the
// watch stream and the hook runner. Sending never waits: a full or closed
// queue refuses the value. Receiving waits for a value, for the queue to
// close, for a context to end or for a time limit. A capacity of 0 holds
// nothing: a value goes through only when a receiver is waiting for it at
// that instant.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "internal/ctx/ctx.hpp"

namespace mivo::event {

enum class RecvStatus {
  kOk,           // a value was received
  kEmpty,        // TryRecv only: nothing queued right now
  kClosed,       // the queue is closed and holds nothing more
  kTimeout,      // the time limit passed first
  kContextDone,  // the context ended first; its Err() says why
};

template <class T>
struct Received {
  RecvStatus status = RecvStatus::kEmpty;
  std::optional<T> value;  // set exactly when status is kOk

  bool Ok() const { return status == RecvStatus::kOk; }
  explicit operator bool() const { return Ok(); }
};

// Safe for any number of senders and receivers. Values queued before Close
// stay readable; receivers see kClosed once they are gone.
template <class T>
class Queue {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Queue(std::size_t capacity) : core_(std::make_shared<Core>(capacity)) {}
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  std::size_t Capacity() const { return core_->capacity; }

  // Puts the value in without waiting; false (value dropped) when the queue
  // is full or closed.
  bool TrySend(T value) {
    return TrySendWith([&value]() -> T&& { return std::move(value); });
  }

  // As TrySend, but builds the value (make() -> T) only when there is room,
  // so a refused send costs no copy. make runs under the queue's lock and
  // must not touch the queue.
  template <class Make>
  bool TrySendWith(Make&& make) {
    Core& c = *core_;
    {
      std::scoped_lock lock(c.mu);
      if (c.closed) return false;
      // Receivers already waiting take values beyond the capacity, as a
      // hand-over; with capacity 0 that is the only way in.
      if (c.items.size() >= std::max(c.capacity, c.waiting)) return false;
      c.items.push_back(std::forward<Make>(make)());
    }
    c.cv.notify_one();
    return true;
  }

  // Closes the queue; true for the call that closed it, false afterwards.
  bool Close() {
    Core& c = *core_;
    {
      std::scoped_lock lock(c.mu);
      if (c.closed) return false;
      c.closed = true;
    }
    c.cv.notify_all();
    return true;
  }

  bool Closed() const {
    std::scoped_lock lock(core_->mu);
    return core_->closed;
  }

  // Values queued now.
  std::size_t Size() const {
    std::scoped_lock lock(core_->mu);
    return core_->items.size();
  }

  // Takes a queued value without waiting: kOk, kEmpty or kClosed.
  Received<T> TryRecv() {
    std::scoped_lock lock(core_->mu);
    return core_->Take();
  }

  // Waits for a value until the queue closes, the context ends or the
  // optional timeout passes. An ended context wins over queued values, so a
  // busy stream still notices cancellation.
  Received<T> Recv(const ctx::Context& context, std::optional<Clock::duration> timeout = std::nullopt) {
    const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
    Core& c = *core_;
    if (context.Done()) return {RecvStatus::kContextDone, std::nullopt};
    {
      std::scoped_lock lock(c.mu);
      if (auto got = c.Take(); got.status != RecvStatus::kEmpty) return got;
    }
    // Registered outside the lock: on an ended context the callback runs at
    // once, on this thread. It keeps the core alive, never this object, and
    // notifies under the lock, so the wait below cannot miss it.
    ctx::Registration wake = context.OnDone([core = core_] {
      std::scoped_lock lock(core->mu);
      core->cv.notify_all();
    });
    std::unique_lock lock(c.mu);
    ++c.waiting;
    c.cv.wait_until(lock, deadline, [&] { return !c.items.empty() || c.closed || context.Done(); });
    --c.waiting;
    if (context.Done()) return {RecvStatus::kContextDone, std::nullopt};
    if (auto got = c.Take(); got.status != RecvStatus::kEmpty) return got;
    return {RecvStatus::kTimeout, std::nullopt};
  }

  // Waits for a value until the queue closes or the timeout passes.
  Received<T> RecvFor(Clock::duration timeout) { return RecvUntil(Clock::now() + timeout); }

  Received<T> RecvUntil(Clock::time_point deadline) {
    Core& c = *core_;
    std::unique_lock lock(c.mu);
    if (auto got = c.Take(); got.status != RecvStatus::kEmpty) return got;
    ++c.waiting;
    c.cv.wait_until(lock, deadline, [&] { return !c.items.empty() || c.closed; });
    --c.waiting;
    if (auto got = c.Take(); got.status != RecvStatus::kEmpty) return got;
    return {RecvStatus::kTimeout, std::nullopt};
  }

  // Waits until a value arrives or the queue closes.
  Received<T> Recv() { return RecvUntil(Clock::time_point::max()); }

 private:
  struct Core {
    explicit Core(std::size_t cap) : capacity(cap) {}

    // Called with mu held.
    Received<T> Take() {
      if (!items.empty()) {
        Received<T> got{RecvStatus::kOk, std::move(items.front())};
        items.pop_front();
        return got;
      }
      return {closed ? RecvStatus::kClosed : RecvStatus::kEmpty, std::nullopt};
    }

    const std::size_t capacity;
    std::mutex mu;
    std::condition_variable cv;
    std::deque<T> items;
    std::size_t waiting = 0;  // receivers blocked in a wait
    bool closed = false;
  };

  std::shared_ptr<Core> core_;
};

// The receiving side of a queue, handed to a listener that must not send or
// close. Cheap to copy; copies share the queue. A default-made receiver acts
// as a closed, empty queue.
template <class T>
class Receiver {
 public:
  using Clock = typename Queue<T>::Clock;

  Receiver() = default;
  explicit Receiver(std::shared_ptr<Queue<T>> queue) : queue_(std::move(queue)) {}

  Received<T> TryRecv() const { return queue_ ? queue_->TryRecv() : ClosedResult(); }
  Received<T> Recv() const { return queue_ ? queue_->Recv() : ClosedResult(); }
  Received<T> Recv(const ctx::Context& c, std::optional<typename Clock::duration> timeout = std::nullopt) const {
    return queue_ ? queue_->Recv(c, timeout) : ClosedResult();
  }
  Received<T> RecvFor(typename Clock::duration timeout) const { return queue_ ? queue_->RecvFor(timeout) : ClosedResult(); }
  bool Closed() const { return queue_ ? queue_->Closed() : true; }
  std::size_t Size() const { return queue_ ? queue_->Size() : 0; }
  std::size_t Capacity() const { return queue_ ? queue_->Capacity() : 0; }
  bool Valid() const { return queue_ != nullptr; }

 private:
  static Received<T> ClosedResult() { return {RecvStatus::kClosed, std::nullopt}; }

  std::shared_ptr<Queue<T>> queue_;
};

}  // namespace mivo::event
