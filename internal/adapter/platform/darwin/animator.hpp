// The cursor and scroll animators: with smooth motion switched on, a cursor
// move becomes a short train of move events along a straight line and a
// scroll a train of wheel events whose sizes ease out. Each animator has one
// background task, started by the first request and, for the cursor, ended
// by Stop or Settle; the next request starts a new one.
//
// Requests never wait for the motion: the latest request wins (a scroll
// request folds into a waiting one when their modifiers match). Steps are
// timed by the platform's clock (timer_native.hpp). The cursor animator
// posts each step under its mutex after checking that no Stop or Settle came
// in between, so no step of a stopped motion is posted once Stop returns;
// the scroll animator notices its Stop before its next step.
//
// The pointer functions (pointer.hpp) hold one process-wide instance of
// each. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "internal/adapter/platform/darwin/pointer_native.hpp"
#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/domain/action/action.hpp"
#include "internal/geom/geom.hpp"
#include "internal/syncutil/syncutil.hpp"

namespace mivo::platform::darwin {

// The event type and button of a move: a drag while this system holds a
// button, else a plain move.
struct MoveKind {
  MivoEventType type = kMivoEventMouseMoved;
  MivoMouseButton button = kMivoMouseButtonLeft;
  bool operator==(const MoveKind&) const = default;
};

struct CursorRequest {
  geom::Point end;
  std::int64_t steps = 0;
  MoveKind kind;
  double max_duration = 0;        // ms
  double duration_per_pixel = 0;  // ms per point
  double fixed_duration = 0;      // ms; above 0 it replaces the computed duration
};

struct ScrollRequest {
  std::int64_t delta_x = 0;  // pixels
  std::int64_t delta_y = 0;
  action::Modifiers modifiers;
  std::int64_t steps = 0;
  double max_duration = 0;        // ms
  double duration_per_pixel = 0;  // ms per pixel
};

// One motion's timing: its duration D in ms (at least 10), its number of
// steps N (at most D and at most `steps`, or `fallback_steps` when steps is
// not positive) and the interval between steps, D / N rounded, at least 1 ms.
struct StepPlan {
  double duration = 0;
  std::int64_t steps = 0;
  std::int64_t interval_ms = 0;
};
StepPlan PlanSteps(double duration, std::int64_t steps, std::int64_t fallback_steps);

template <class R>
class StepMailbox;

class CursorAnimator {
 public:
  using Position = std::function<geom::Point()>;
  using Poster = std::function<void(geom::Point, MoveKind)>;

  // pos reads the pointer; post posts one step (no pause); jump moves the
  // pointer at once to the target a Settle finishes at.
  CursorAnimator(Position pos, Poster post, std::function<void(geom::Point)> jump);
  // Stops the motion and waits for the task to end.
  ~CursorAnimator();
  CursorAnimator(const CursorAnimator&) = delete;
  CursorAnimator& operator=(const CursorAnimator&) = delete;

  // Each motion answers false, doing nothing, when its task cannot be
  // started; the caller then moves at once.
  // An absolute move to the target.
  bool AnimateTo(geom::Point target, std::int64_t steps, MoveKind kind, double max_duration,
                 double duration_per_pixel);
  // A move by delta from the target of the motion still under way (else from
  // the pointer), clamped, over a fixed duration; nothing when the clamped
  // target is the start.
  bool AnimateRelativeBy(geom::Point delta, const std::function<geom::Point(geom::Point)>& clamp,
                         std::int64_t steps, double fixed_duration, MoveKind kind);
  // Ends the motion where it is.
  void Stop();
  // Ends the motion at its target: one immediate move there. Nothing when no
  // motion is under way.
  void Settle();
  // Returns once the motion under way (if any) has finished, stopped or
  // settled, or with the context's error when it ends first.
  derrors::Status Wait(const ctx::Context& c);
  // Waits for the ended tasks to finish (after Stop or Settle).
  void Join();

 private:
  class Done;
  using Mailbox = StepMailbox<CursorRequest>;

  bool SubmitLocked(CursorRequest request);
  void Run(const std::shared_ptr<Mailbox>& mailbox);
  // Runs one request and the requests that replace it; false when the task
  // is to end.
  bool RunRequest(const std::shared_ptr<Mailbox>& mailbox, CursorRequest request);
  // After the last step: true with the next queued request, false when the
  // motion is over (or was stopped meanwhile).
  bool FinishOrNext(const std::shared_ptr<Mailbox>& mailbox, CursorRequest* next);
  bool PostIfCurrent(std::uint64_t generation, geom::Point point, MoveKind kind);
  std::uint64_t CurrentGeneration();
  // Does what Stop does, under mu_; answers the done signal to close after.
  std::shared_ptr<Done> StopLocked();

  const Position pos_;
  const Poster post_;
  const std::function<void(geom::Point)> jump_;

  std::mutex mu_;
  std::shared_ptr<Mailbox> mailbox_;  // the running task's requests and stop signal
  std::shared_ptr<Done> done_;        // of the current motion
  bool busy_ = false;
  std::uint64_t generation_ = 0;
  geom::Point pending_end_;
  bool has_pending_ = false;

  syncutil::TaskGroup tasks_;
};

class ScrollAnimator {
 public:
  using Position = std::function<geom::Point()>;
  // Posts one wheel event at the point.
  using Poster = std::function<void(geom::Point, std::int64_t delta_x, std::int64_t delta_y, action::Modifiers)>;

  ScrollAnimator(Position pos, Poster post);
  ~ScrollAnimator();
  ScrollAnimator(const ScrollAnimator&) = delete;
  ScrollAnimator& operator=(const ScrollAnimator&) = delete;

  // False, doing nothing, when its task cannot be started.
  bool Animate(const ScrollRequest& request);
  // The task stops before its next step; a step being posted still goes out.
  void Stop();
  // Waits for the stopped tasks to finish.
  void Join();

 private:
  using Mailbox = StepMailbox<ScrollRequest>;

  void Run(const std::shared_ptr<Mailbox>& mailbox);
  std::optional<ScrollRequest> RunOnce(const std::shared_ptr<Mailbox>& mailbox, const ScrollRequest& request);

  const Position pos_;
  const Poster post_;

  std::mutex mu_;
  std::shared_ptr<Mailbox> mailbox_;
  syncutil::TaskGroup tasks_;
};

}  // namespace mivo::platform::darwin
