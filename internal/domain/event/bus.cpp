/*
 * Fans each published event out to the listeners' bounded queues under a single lock. BusCore
 * holds the sequence counter and the listener list, and is shared by the Bus, its Subscriptions
 * and the stop functions, so those handles still work after the Bus is destroyed. Publish numbers
 * an event and offers a copy to each admitted listener; a refused offer raises that listener's
 * dropped count, which the next accepted copy carries away. Stopping removes the listener and
 * closes its queue under the same lock, so a publication sees either an open, listed queue or
 * none.
 */
#include "internal/domain/event/bus.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

namespace mivo::event {

namespace detail {

struct Subscriber {
  explicit Subscriber(std::size_t capacity) : queue(std::make_shared<Queue<Event>>(capacity)) {}

  // Shared with the receivers, which read it without taking the bus lock.
  std::shared_ptr<Queue<Event>> queue;
  // Guarded by the bus lock.
  std::uint64_t dropped = 0;
  std::optional<std::unordered_set<std::string>> names;  // none: every event
  bool stopped = false;
};

struct BusCore {
  logging::LoggerPtr logger;
  mutable std::mutex mu;
  std::uint64_t seq = 0;
  std::vector<std::shared_ptr<Subscriber>> subs;

  void Add(const std::shared_ptr<Subscriber>& sub) {
    std::scoped_lock lock(mu);
    subs.push_back(sub);
  }

  void Remove(const std::shared_ptr<Subscriber>& sub) {
    std::scoped_lock lock(mu);
    // Makes repeated stops harmless, and also covers a stop that comes after the Bus destructor
    // has already closed the queue.
    if (sub->stopped) return;
    sub->stopped = true;
    // The last listener moves into the freed slot, so the order of subs carries no meaning.
    auto it = std::find(subs.begin(), subs.end(), sub);
    if (it != subs.end()) {
      *it = std::move(subs.back());
      subs.pop_back();
    }
    sub->queue->Close();
  }
};

}  // namespace detail

namespace {

// Gives a handle without a bus a real, closed queue, so receiving from it ends at once instead of
// waiting.
std::shared_ptr<detail::Subscriber> ClosedSubscriber() {
  auto sub = std::make_shared<detail::Subscriber>(0);
  sub->queue->Close();
  sub->stopped = true;
  return sub;
}

}  // namespace

// Subscription

Subscription::Subscription() : sub_(ClosedSubscriber()) {}

Subscription::Subscription(std::shared_ptr<detail::BusCore> bus, std::shared_ptr<detail::Subscriber> sub)
    : bus_(std::move(bus)), sub_(std::move(sub)) {}

// The source is left without bus or subscriber, so its destructor stops nothing and the listener
// lives on under the new handle.
Subscription::Subscription(Subscription&& other) noexcept
    : bus_(std::move(other.bus_)), sub_(std::exchange(other.sub_, nullptr)) {}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
  // Without this test, self-assignment would stop the listener it is meant to keep.
  if (this != &other) {
    Stop();
    bus_ = std::move(other.bus_);
    sub_ = std::exchange(other.sub_, nullptr);
  }
  return *this;
}

Subscription::~Subscription() { Stop(); }

Receiver<Event> Subscription::Events() const {
  return sub_ ? Receiver<Event>(sub_->queue) : Receiver<Event>();
}

void Subscription::Stop() {
  // Both pointers are kept after stopping, so queued events, Missed and Drain remain available.
  if (bus_ && sub_) bus_->Remove(sub_);
}

std::uint64_t Subscription::Missed() const {
  if (!bus_ || !sub_) return 0;
  std::scoped_lock lock(bus_->mu);
  return sub_->dropped;
}

Drained Subscription::Drain() {
  if (!bus_ || !sub_) return {};
  // Held until seq is read, so no publication can slip in between emptying the queue and taking
  // the number. Anything published later has a higher sequence number than the one returned.
  std::scoped_lock lock(bus_->mu);
  Drained out{sub_->dropped, 0};
  sub_->dropped = 0;
  for (;;) {
    auto got = sub_->queue->TryRecv();
    if (!got) break;  // empty, or closed and empty
    // With a capacity of 2 and four publications, two events are queued and two dropped: 2 + 1 + 1
    // = 4 missed at seq 4.
    out.missed += got.value->dropped + 1;
  }
  out.seq = bus_->seq;
  return out;
}

// Bus

Bus::Bus(logging::LoggerPtr logger) : core_(std::make_shared<detail::BusCore>()) {
  core_->logger = logging::OrDiscard(std::move(logger))->Named("events");
}

Bus::~Bus() {
  std::scoped_lock lock(core_->mu);
  for (const auto& sub : core_->subs) {
    // Marks the listener so that a later Stop through a surviving handle returns early.
    sub->stopped = true;
    sub->queue->Close();
  }
  core_->subs.clear();
}

void Bus::Publish(Event e) {
  {
    std::scoped_lock lock(core_->mu);
    e.seq = ++core_->seq;
    for (const auto& sub : core_->subs) {
      // Filtered events still use up sequence numbers, so a filtered listener can see seq jump
      // while dropped stays 0.
      if (sub->names && !sub->names->contains(e.name)) continue;
      const bool sent = sub->queue->TrySendWith([&] {
        Event copy = e;
        copy.dropped = sub->dropped;
        return copy;
      });
      if (sent) {
        // The count has travelled with the accepted copy; keeping it would report the same losses
        // twice.
        sub->dropped = 0;
      } else {
        ++sub->dropped;
      }
    }
  }
  // Logging happens after the lock is released, so a slow logger does not hold up other
  // publishers. Lines from concurrent publishers may therefore appear out of sequence order.
  const auto& log = core_->logger;
  if (!log->Enabled(logging::Level::kDebug)) return;
  log->Debug("Event published", logging::Uint("seq", e.seq), logging::String("event", e.name),
             logging::String("mode", e.mode), logging::String("reason", e.reason),
             logging::String("action", e.action), logging::String("bundle_id", e.bundle_id),
             logging::Bool("ok", e.ok), logging::Bool("on", e.on), logging::String("slot", e.slot),
             logging::Int("x", e.point.x), logging::Int("y", e.point.y),
             logging::String("modifiers", e.modifiers), logging::String("monitor", e.monitor));
}

std::uint64_t Bus::Seq() const {
  std::scoped_lock lock(core_->mu);
  return core_->seq;
}

Subscription Bus::SubscribeTo(std::size_t capacity, const std::vector<Name>& names) {
  auto sub = std::make_shared<detail::Subscriber>(capacity);
  // No names leaves the filter unset, which admits everything; an empty set would admit nothing.
  if (!names.empty()) sub->names.emplace(names.begin(), names.end());
  core_->Add(sub);
  return Subscription(core_, std::move(sub));
}

Subscription Bus::SubscribeTo(std::size_t capacity, std::initializer_list<std::string_view> names) {
  return SubscribeTo(capacity, std::vector<Name>(names.begin(), names.end()));
}

std::pair<Receiver<Event>, std::function<void()>> Bus::Subscribe(std::size_t capacity) {
  auto sub = std::make_shared<detail::Subscriber>(capacity);
  core_->Add(sub);
  // Built before sub is moved into the stop function below.
  Receiver<Event> events(sub->queue);
  return {events, [core = core_, sub = std::move(sub)] { core->Remove(sub); }};
}

BusPtr NewBus(logging::LoggerPtr logger) { return std::make_shared<Bus>(std::move(logger)); }

void Publish(const BusPtr& bus, Event e) {
  if (bus) bus->Publish(std::move(e));
}

Subscription SubscribeTo(const BusPtr& bus, std::size_t capacity, const std::vector<Name>& names) {
  if (!bus) return Subscription();
  return bus->SubscribeTo(capacity, names);
}

std::pair<Receiver<Event>, std::function<void()>> Subscribe(const BusPtr& bus, std::size_t capacity) {
  if (!bus) return {Subscription().Events(), [] {}};
  return bus->Subscribe(capacity);
}

}  // namespace mivo::event
