// The daemon's event bus: publishers hand it events, each listener reads its
// own bounded queue. The bus never makes a publisher wait; a listener that
// falls behind loses events, and the number it lost rides on the next event
// it receives (Event::dropped).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/domain/event/event.hpp"
#include "internal/domain/event/queue.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::event {

namespace detail {
struct BusCore;
struct Subscriber;
}  // namespace detail

// What Drain threw away: every event the listener did not and will not see,
// and the bus's sequence number at that moment.
struct Drained {
  std::uint64_t missed = 0;
  std::uint64_t seq = 0;
  bool operator==(const Drained&) const = default;
};

// A listener's handle. Live until Stop (or destruction), which removes it
// from the bus and closes its queue; events already queued stay readable.
// Move-only. A handle made without a bus has a closed queue and counts
// nothing.
class Subscription {
 public:
  Subscription();
  Subscription(Subscription&& other) noexcept;
  Subscription& operator=(Subscription&& other) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription();

  // The receiving side of this listener's queue.
  Receiver<Event> Events() const;
  // Leaves the bus and closes the queue; any number of calls, one effect.
  void Stop();
  // Events missed since the last delivery, left unchanged.
  std::uint64_t Missed() const;
  // Resynchronises a listener that fell behind: throws away what is queued
  // and answers the count of every event lost or thrown away (the dropped
  // count, each queued event's own dropped count plus one for itself), which
  // resets to 0, with the bus's current sequence number.
  Drained Drain();

 private:
  friend class Bus;
  Subscription(std::shared_ptr<detail::BusCore> bus, std::shared_ptr<detail::Subscriber> sub);

  std::shared_ptr<detail::BusCore> bus_;
  std::shared_ptr<detail::Subscriber> sub_;
};

// One per daemon. Every operation is safe from any thread, and Publish may be
// called while holding locks of one's own: the bus lock is always taken last
// and, while it is held, the bus calls nothing outside itself.
class Bus {
 public:
  // A missing logger logs nowhere; the bus logs as "events".
  explicit Bus(logging::LoggerPtr logger = nullptr);
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;
  // Closes every listener's queue: no event can come any more, and a
  // listener blocked in a receive wakes up instead of waiting forever.
  ~Bus();

  // Stamps the next sequence number (the first is 1) and offers a copy to
  // every listener whose filter admits the name, without waiting.
  void Publish(Event e);
  // The last sequence number handed out, 0 before the first event.
  std::uint64_t Seq() const;

  // A listener with a queue of the given capacity that receives only the
  // named events, or every event when no names are given. Events its filter
  // refuses are not counted as missed.
  Subscription SubscribeTo(std::size_t capacity, const std::vector<Name>& names = {});
  Subscription SubscribeTo(std::size_t capacity, std::initializer_list<std::string_view> names);

  // A listener of every event: its queue and its stop function. The stop
  // function may be copied and called any number of times; until it runs the
  // listener stays on the bus.
  std::pair<Receiver<Event>, std::function<void()>> Subscribe(std::size_t capacity);

 private:
  std::shared_ptr<detail::BusCore> core_;
};

using BusPtr = std::shared_ptr<Bus>;

BusPtr NewBus(logging::LoggerPtr logger = nullptr);

// The same operations on a bus that may be missing: publishing does nothing,
// and a subscription has a closed queue, misses nothing and drains (0, 0).
void Publish(const BusPtr& bus, Event e);
Subscription SubscribeTo(const BusPtr& bus, std::size_t capacity, const std::vector<Name>& names = {});
std::pair<Receiver<Event>, std::function<void()>> Subscribe(const BusPtr& bus, std::size_t capacity);

}  // namespace mivo::event
