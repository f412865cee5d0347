// Held-key gliding: while any key bound to a relative pointer move is held,
// one glide task moves the cursor every 10 ms along the combined direction of
// all held keys, accelerating along the ramp of the held-repeat settings. A
// key released before it moved one full step, and soon enough (within two
// repeat intervals and 80 ms of its press), still completes exactly that
// step: the rest is applied at the next tick (a tap).
//
// The daemon core builds one controller and hands out groups of it, "modes"
// to the mode handler and "hotkeys" to the hotkey binder, so that each can
// release its own keys without touching the other's. Press, Release, IsHeld
// and ReleaseAll are safe from any task; one lock guards the held keys and is
// never held across a port call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/clock/clock.hpp"
#include "internal/ctx/ctx.hpp"
#include "internal/domain/motion/motion.hpp"
#include "internal/logging/logging.hpp"
#include "internal/ports/ports.hpp"
#include "internal/syncutil/syncutil.hpp"

namespace mivo::heldmotion {

// The current ramp; read at every press.
using RampFunc = std::function<motion::Ramp()>;

// The glide ticks this often and advances by at most kMaxTick per tick.
inline constexpr std::chrono::milliseconds kTick{10};
inline constexpr std::chrono::milliseconds kMaxTick{40};
// A release this long after the press (plus two intervals) is no tap.
inline constexpr std::chrono::milliseconds kTapSlack{80};

class Controller;

// One caller's keys. An empty group (no controller) does nothing and
// reports false.
class Group {
 public:
  Group() = default;
  Group(std::shared_ptr<Controller> controller, std::string name)
      : controller_(std::move(controller)), name_(std::move(name)) {}

  // Starts or continues the glide for the key; pressing a held key replaces
  // its entry (travel back to 0, a new tap deadline). `direction` is a unit
  // vector; `step` the move of one repeat, in points. False, with nothing
  // held, when the glide's task cannot be started (logged).
  bool Press(std::string_view key, motion::Direction direction, double step) const;
  // Whether the key was held; may queue a tap.
  bool Release(std::string_view key) const;
  bool IsHeld(std::string_view key) const;
  // Drops every held key of the group, without taps (mode exit, binder stop).
  void ReleaseAll() const;
  const std::string& Name() const { return name_; }
  // Whether the group drives a controller.
  bool Empty() const { return controller_ == nullptr; }

 private:
  std::shared_ptr<Controller> controller_;
  std::string name_;
};

class Controller : public std::enable_shared_from_this<Controller> {
 public:
  // The glide ends with `c`, or when the controller is destroyed.
  Controller(const ctx::Context& c, std::shared_ptr<ports::SystemPort> system, RampFunc ramp,
             logging::LoggerPtr logger, clock::ClockPtr clock = nullptr);
  // Ends a running glide and waits for it.
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  heldmotion::Group Group(std::string name);
  // Whether a glide task runs.
  bool Running() const;
  // Blocks until no glide task runs (shutdown, tests).
  void WaitIdle();

 private:
  friend class heldmotion::Group;

  using HeldKey = std::pair<std::string, std::string>;  // group, key
  struct HeldEntry {
    motion::Direction dir;
    double step = 0;
    double traveled = 0;
    clock::TimePoint tap_until;
  };
  struct Tap {
    motion::Direction dir;
    double distance = 0;
  };

  bool Press(const std::string& group, std::string_view key, motion::Direction dir, double step);
  bool Release(const std::string& group, std::string_view key);
  bool IsHeld(const std::string& group, std::string_view key) const;
  void ReleaseAll(const std::string& group);
  void Run(std::uint64_t loop_id);
  // One tick under the lock: false when nothing is held and no tap waits.
  bool Advance(clock::Duration dt, motion::Integrator& integrator, geom::Point* point);
  void Finish(std::uint64_t loop_id);
  geom::Rect GlideBounds();

  ctx::Context ctx_;
  ctx::CancelFunc cancel_;
  std::shared_ptr<ports::SystemPort> system_;
  RampFunc ramp_;
  logging::LoggerPtr logger_;
  clock::ClockPtr clock_;

  mutable std::mutex mu_;  // guards the fields below
  std::map<HeldKey, HeldEntry, std::less<>> held_;
  std::vector<Tap> taps_;
  motion::Ramp current_;
  bool running_ = false;
  std::uint64_t loop_id_ = 0;

  syncutil::TaskGroup tasks_;  // last: joined before the rest is destroyed
};

std::shared_ptr<Controller> New(const ctx::Context& c, std::shared_ptr<ports::SystemPort> system,
                                RampFunc ramp, logging::LoggerPtr logger,
                                clock::ClockPtr clock = nullptr);

}  // namespace mivo::heldmotion
