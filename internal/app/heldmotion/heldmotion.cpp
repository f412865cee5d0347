/*
 * Glides the cursor while direction keys are held. Press records a key and, if no loop is running,
 * starts one; on each tick Run asks Advance for the next point and moves the cursor there through
 * the system port. Release turns a short press into a tap, the rest of its step, which the next
 * tick adds. The loop ends when no key is held and no tap is left. The keys, the taps, the ramp
 * and the loop's running flag and id are shared between callers and the loop, and mu_ guards them.
 */
#include "internal/app/heldmotion/heldmotion.hpp"

#include <algorithm>

namespace mivo::heldmotion {

namespace {

// now + 2 x interval + the slack, saturated at the end of time (the interval
// comes from settings and may be anything).
clock::TimePoint TapDeadline(clock::TimePoint now, clock::Duration interval) {
  // A negative interval counts as zero. With 30 ms the deadline is now + 60 ms + kTapSlack.
  interval = std::max(interval, clock::Duration::zero());
  return clock::After(clock::After(clock::After(now, interval), interval), kTapSlack);
}

}  // namespace

// A group without a controller accepts nothing: here and below it answers false or does nothing.
bool Group::Press(std::string_view key, motion::Direction direction, double step) const {
  return controller_ != nullptr && controller_->Press(name_, key, direction, step);
}

bool Group::Release(std::string_view key) const {
  return controller_ != nullptr && controller_->Release(name_, key);
}

bool Group::IsHeld(std::string_view key) const {
  return controller_ != nullptr && controller_->IsHeld(name_, key);
}

void Group::ReleaseAll() const {
  if (controller_ != nullptr) controller_->ReleaseAll(name_);
}

Controller::Controller(const ctx::Context& c, std::shared_ptr<ports::SystemPort> system,
                       RampFunc ramp, logging::LoggerPtr logger, clock::ClockPtr clock)
    : system_(std::move(system)),
      ramp_(std::move(ramp)),
      logger_(logging::OrDiscard(std::move(logger))->Named("heldmotion")),
      clock_(clock::OrReal(std::move(clock))) {
  // A child context, so the destructor can stop the loop without cancelling the caller's context.
  std::tie(ctx_, cancel_) = ctx::WithCancel(c);
}

Controller::~Controller() {
  // Cancel first: the wait alone would last for as long as a key stays held. The loop uses this
  // object, so it must have ended before the members go.
  cancel_();
  tasks_.Wait();
}

std::shared_ptr<Controller> New(const ctx::Context& c, std::shared_ptr<ports::SystemPort> system,
                                RampFunc ramp, logging::LoggerPtr logger, clock::ClockPtr clock) {
  return std::make_shared<Controller>(c, std::move(system), std::move(ramp), std::move(logger),
                                      std::move(clock));
}

heldmotion::Group Controller::Group(std::string name) {
  // Needs a controller owned by a shared_ptr, as New() makes it; on any other, shared_from_this()
  // throws.
  return heldmotion::Group(shared_from_this(), std::move(name));
}

bool Controller::Running() const {
  std::scoped_lock lock(mu_);
  return running_;
}

void Controller::WaitIdle() { tasks_.Wait(); }

bool Controller::Press(const std::string& group, std::string_view key, motion::Direction dir,
                       double step) {
  // Asked for before the lock, so the supplied function never runs under mu_.
  const motion::Ramp ramp = ramp_ ? ramp_() : motion::Ramp{};
  const clock::TimePoint tap_until = TapDeadline(clock_->Now(), ramp.interval);
  std::uint64_t start = 0;
  {
    std::scoped_lock lock(mu_);
    current_ = ramp;
    // Pressing a held key again replaces its entry: the distance travelled starts again at 0 and
    // the tap deadline moves on.
    held_[{group, std::string(key)}] = HeldEntry{dir, step, 0, tap_until};
    if (!running_) {
      running_ = true;
      // start stays 0 when a loop is already running; that loop picks the key up on its next tick.
      start = ++loop_id_;
    }
  }
  if (start == 0) return true;
  // Started outside mu_, because the loop takes that lock itself.
  auto started = tasks_.Go([this, start] { Run(start); });
  if (started) return true;
  logger_->Error("Failed to start gliding", logging::Err(started.error()));
  // Keys pressed meanwhile counted on this loop: they go with it.
  std::scoped_lock lock(mu_);
  // If a newer loop has begun since, the keys belong to it and are left alone.
  if (loop_id_ == start) {
    held_.clear();
    taps_.clear();
    running_ = false;
  }
  return false;
}

bool Controller::Release(const std::string& group, std::string_view key) {
  const clock::TimePoint now = clock_->Now();
  std::scoped_lock lock(mu_);
  auto it = held_.find(HeldKey{group, std::string(key)});
  if (it == held_.end()) return false;
  const HeldEntry entry = it->second;
  held_.erase(it);
  // A quick press still moves a full step: with a step of 10 and 4 travelled before the deadline,
  // a tap of 6 is queued. After the deadline, or once the step is covered, the motion just stops.
  if (entry.traveled < entry.step && now <= entry.tap_until) {
    taps_.push_back({entry.dir, entry.step - entry.traveled});
  }
  return true;
}

bool Controller::IsHeld(const std::string& group, std::string_view key) const {
  std::scoped_lock lock(mu_);
  return held_.contains(HeldKey{group, std::string(key)});
}

void Controller::ReleaseAll(const std::string& group) {
  std::scoped_lock lock(mu_);
  // Keys dropped here leave no tap, so unfinished steps are not made up; taps already queued stay.
  std::erase_if(held_, [&](const auto& held) { return held.first.first == group; });
}

void Controller::Finish(std::uint64_t loop_id) {
  std::scoped_lock lock(mu_);
  // Advance clears the flag before Run returns, so a Press in between may already have started the
  // next loop under a higher id.
  if (loop_id == loop_id_) running_ = false;  // a late task never clears a newer one's flag
}

// The area covering all screens, so a glide can cross from one to another; the active screen alone
// is used if that list fails or is empty.
geom::Rect Controller::GlideBounds() {
  geom::Rect bounds;
  if (Result<std::vector<ports::Screen>> screens = system_->Screens(ctx_)) {
    for (const ports::Screen& screen : *screens) bounds = bounds.Union(screen.bounds);
  }
  if (bounds.Empty()) {
    if (Result<geom::Rect> active = system_->ScreenBounds(ctx_)) bounds = *active;
  }
  return bounds;  // empty: no clamping
}

void Controller::Run(std::uint64_t loop_id) {
  // Clears the running flag on every way out of Run. Without it an early return would leave the
  // flag set, and no later Press could start a loop.
  struct Finisher {
    Controller* c;
    std::uint64_t id;
    ~Finisher() { c->Finish(id); }
  } finisher{this, loop_id};

  if (system_ == nullptr) {
    logger_->Warn("Held-key glide has no system port");
    return;
  }
  if (auto settler = std::dynamic_pointer_cast<ports::CursorSettler>(system_)) {
    // Settling is optional: a failure is logged and the glide goes on from the position read next.
    if (Status settled = settler->SettleCursor(ctx_); !settled) {
      logger_->Debug("Failed to settle cursor before motion", logging::Err(settled.error()));
    }
  }
  Result<geom::Point> start = system_->CursorPosition(ctx_);
  if (!start) {
    logger_->Warn("Held-key glide cannot read the cursor position", logging::Err(start.error()));
    return;
  }
  motion::Integrator integrator(GlideBounds(), *start);
  // The last point the cursor was really moved to. It changes only after a successful move, so a
  // failed point is tried again on the next tick, while a point already reached costs no call.
  geom::Point posted = *start;
  const auto instant = std::dynamic_pointer_cast<ports::InstantCursorMover>(system_);
  bool warned = false;

  clock::Ticker ticker(clock_, kTick);
  clock::TimePoint previous = clock_->Now();
  while (ticker.Wait(ctx_)) {
    const clock::TimePoint now = clock_->Now();
    // Capped, so a late tick does not make the cursor jump by the whole time missed.
    const clock::Duration dt = std::min<clock::Duration>(now - previous, kMaxTick);
    previous = now;
    geom::Point point;
    if (!Advance(dt, integrator, &point)) return;
    if (point == posted) continue;
    // Gliding never animates: the instant mover, else a move that skips the
    // smooth-cursor animation.
    Status moved = instant != nullptr ? instant->MoveCursorInstantly(ctx_, point)
                                      : system_->MoveCursorToPoint(ctx_, point, true);
    if (moved) {
      posted = point;
      continue;
    }
    if (!warned) {
      logger_->Warn("Held-key glide failed to move the cursor", logging::Err(moved.error()));
      warned = true;
    }
    // Other errors may pass, so the loop goes on after one warning; a move that is not supported
    // will not start working, so it ends the glide.
    if (derrors::IsNotSupported(moved.error())) return;
  }
}

bool Controller::Advance(clock::Duration dt, motion::Integrator& integrator, geom::Point* point) {
  std::scoped_lock lock(mu_);
  // The check and the clearing of the flag share one lock: a Press comes either before, and is
  // seen here, or after, and starts a new loop. No key is lost between them.
  if (held_.empty() && taps_.empty()) {
    running_ = false;
    return false;
  }
  // Taps are added before the step, so the point returned for this tick already includes them.
  for (const Tap& tap : taps_) integrator.Nudge(tap.dir, tap.distance);
  taps_.clear();

  std::vector<motion::Direction> directions;
  directions.reserve(held_.size());
  double largest_step = 0;
  for (const auto& [key, entry] : held_) {
    directions.push_back(entry.dir);
    // Keys with different steps are combined into one motion, and the largest step sets its speed
    // parameters. When only taps were left, it stays 0 with no direction.
    largest_step = std::max(largest_step, entry.step);
  }
  const motion::Params params = current_.ParamsFor(largest_step);
  *point = integrator.Step(dt, params, motion::Combine(directions));

  const motion::Integrator::Delta moved = integrator.Moved();
  for (auto& [key, entry] : held_) {
    // Credits each key with the part of the move along its own direction, never less than 0. For a
    // move of (3, 4), a key with direction (1, 0) gains 3 and one with (-1, 0) gains nothing.
    // Release compares this sum with the step.
    entry.traveled += std::max(0.0, entry.dir.x * moved.dx + entry.dir.y * moved.dy);
  }
  return true;
}

}  // namespace mivo::heldmotion
