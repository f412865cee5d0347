/*
 * Moves the pointer and scrolls in small timed steps, on a background task that the first request
 * starts. Callers put requests into a StepMailbox; the task plans the steps with PlanSteps, posts
 * them one by one and waits on the mailbox between them, so that a newer request or a stop cuts
 * the wait short. A newer cursor motion replaces the running one from where the pointer is, while
 * a newer scroll can take over the unsent rest. Stopping closes the mailbox, and a later request
 * makes a new mailbox and task; destruction stops first, then joins.
 */
#include "internal/adapter/platform/darwin/animator.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <utility>

#include "internal/adapter/platform/darwin/screens.hpp"
#include "internal/adapter/platform/darwin/timer_native.hpp"

namespace mivo::platform::darwin {

// What woke an animator's task.
enum class Wake { kNone, kRequest, kStop, kTimer };

// The channels of one animator task: a queue with room for one request, the
// stop signal, and the step timer. The animator's mutex is never taken under
// the mailbox's own, so the timer can wake the task from any thread.
template <class R>
class StepMailbox : public std::enable_shared_from_this<StepMailbox<R>> {
 public:
  // The object must be owned by a shared_ptr before a weak one can be taken, so the timer is added
  // afterwards. Its callback holds the mailbox weakly: a strong reference would form a cycle, as
  // the mailbox owns the timer.
  static std::shared_ptr<StepMailbox> Make() {
    auto m = std::shared_ptr<StepMailbox>(new StepMailbox());
    m->timer_ = std::make_unique<MivoStepTimer>([weak = std::weak_ptr<StepMailbox>(m)] {
      if (auto self = weak.lock()) self->Fire();
    });
    return m;
  }

  // Puts the request in; one still waiting is taken out first and handed to
  // fold, which may merge it into the new one.
  void Put(R request, const std::function<void(const R& waiting, R& fresh)>& fold = nullptr) {
    {
      std::scoped_lock lock(mu_);
      // Runs under mu_, so fold must not call back into this mailbox. Without a fold the waiting
      // request is simply overwritten.
      if (queued_ && fold) fold(*queued_, request);
      queued_ = std::move(request);
    }
    cv_.notify_all();
  }

  // Closes the stop signal.
  void Close() {
    {
      std::scoped_lock lock(mu_);
      stopped_ = true;
    }
    cv_.notify_all();
  }

  // Looks without waiting: the stop signal first, then a queued request.
  Wake Poll(R* out) {
    std::scoped_lock lock(mu_);
    return TakeLocked(out);
  }

  // Waits for a request or the stop signal.
  Wake Receive(R* out) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return stopped_ || queued_; });
    return TakeLocked(out);
  }

  // Arms the step timer and waits for it, a request or the stop signal;
  // the timer is disarmed and drained unless it was what came.
  Wake Step(std::chrono::milliseconds interval, R* out) {
    std::unique_lock lock(mu_);
    // Forgets an earlier firing, which would otherwise end this step at once.
    fired_ = false;
    timer_->Arm(interval);
    cv_.wait(lock, [&] { return stopped_ || queued_ || fired_; });
    Wake w = TakeLocked(out);
    if (w == Wake::kNone) {
      fired_ = false;
      return Wake::kTimer;
    }
    timer_->Disarm();
    fired_ = false;
    return w;
  }

 private:
  StepMailbox() = default;

  void Fire() {
    {
      std::scoped_lock lock(mu_);
      fired_ = true;
    }
    cv_.notify_all();
  }

  Wake TakeLocked(R* out) {
    if (stopped_) return Wake::kStop;
    if (queued_) {
      *out = std::move(*queued_);
      queued_.reset();
      return Wake::kRequest;
    }
    return Wake::kNone;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<R> queued_;
  bool stopped_ = false;
  bool fired_ = false;
  std::unique_ptr<MivoStepTimer> timer_;
};

namespace {

// Saturating conversion of a whole number of milliseconds (or steps).
std::int64_t ToInt64(double v) {
  if (std::isnan(v)) return 0;
  // The full maximum would round up to 2^63 as a double, which no longer fits the type; half of it
  // converts without overflow.
  constexpr double kMax = static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2);
  return static_cast<std::int64_t>(std::clamp(v, -kMax, kMax));
}

}  // namespace

// Allows no more steps than whole milliseconds. A duration of 500 with steps 0 and a fallback of
// 12 gives 12 steps of 42 ms; a duration of 4 is raised to 10, so 20 wanted steps become 10 of 1
// ms. The fallback must be positive, because the step count divides the duration.
StepPlan PlanSteps(double duration, std::int64_t steps, std::int64_t fallback_steps) {
  StepPlan plan;
  plan.duration = duration >= 10 ? duration : 10;  // NaN counts as too short
  const std::int64_t cap = steps > 0 ? steps : fallback_steps;
  plan.steps = std::min(std::max<std::int64_t>(ToInt64(std::trunc(plan.duration)), 1), cap);
  plan.interval_ms = std::max<std::int64_t>(1, ToInt64(std::round(plan.duration / static_cast<double>(plan.steps))));
  return plan;
}

// --- cursor -------------------------------------------------------------------

// Closed once, when a motion finishes, stops or settles; any number of tasks
// may wait on it.
class CursorAnimator::Done {
 public:
  void Close() {
    {
      std::scoped_lock lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  derrors::Status Wait(const ctx::Context& c) {
    std::unique_lock lock(mu_);
    if (c.WaitUntil(lock, cv_, [&] { return closed_; })) return {};
    return derrors::Fail(c.Err().value_or(derrors::ErrCanceled()));
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
};

namespace {
constexpr std::int64_t kDefaultCursorSteps = 10;
constexpr std::int64_t kDefaultScrollSteps = 12;
}  // namespace

CursorAnimator::CursorAnimator(Position pos, Poster post, std::function<void(geom::Point)> jump)
    : pos_(std::move(pos)), post_(std::move(post)), jump_(std::move(jump)) {}

CursorAnimator::~CursorAnimator() {
  Stop();
  Join();
}

bool CursorAnimator::AnimateTo(geom::Point target, std::int64_t steps, MoveKind kind, double max_duration,
                               double duration_per_pixel) {
  std::scoped_lock lock(mu_);
  return SubmitLocked(CursorRequest{target, steps, kind, max_duration, duration_per_pixel, 0});
}

bool CursorAnimator::AnimateRelativeBy(geom::Point delta, const std::function<geom::Point(geom::Point)>& clamp,
                                       std::int64_t steps, double fixed_duration, MoveKind kind) {
  std::scoped_lock lock(mu_);
  // Relative moves add up from the end of the motion under way, not from the pointer: halfway from
  // 100 to 200, a delta of 20 aims at 220 instead of 170.
  const geom::Point start = has_pending_ ? pending_end_ : pos_();
  const auto add = [](int a, int b) {
    return TruncToInt(static_cast<double>(static_cast<std::int64_t>(a) + static_cast<std::int64_t>(b)));
  };
  const geom::Point target = clamp(geom::Point{add(start.x, delta.x), add(start.y, delta.y)});
  if (target == start) return true;
  return SubmitLocked(CursorRequest{target, steps, kind, 0, 0, fixed_duration});
}

// Needs mu_ held by the caller. The task starts with the first request, and mailbox_ is set after
// the task was accepted, so a failed start leaves the animator unchanged.
bool CursorAnimator::SubmitLocked(CursorRequest request) {
  if (!mailbox_) {
    auto mailbox = Mailbox::Make();
    if (!tasks_.Go([this, m = mailbox] { Run(m); })) return false;
    mailbox_ = std::move(mailbox);
  }
  // Requests that replace a running motion share its Done, so a waiter is released when the last
  // of them ends.
  if (!busy_) {
    done_ = std::make_shared<Done>();
    busy_ = true;
  }
  pending_end_ = request.end;
  has_pending_ = true;
  mailbox_->Put(std::move(request));
  return true;
}

void CursorAnimator::Run(const std::shared_ptr<Mailbox>& mailbox) {
  for (;;) {
    CursorRequest request;
    if (mailbox->Receive(&request) == Wake::kStop) return;
    if (!RunRequest(mailbox, std::move(request))) return;
  }
}

// False ends the task, after a stop or a changed generation; true sends it back to wait. Each pass
// of the outer loop plans one motion from the pointer's current position.
bool CursorAnimator::RunRequest(const std::shared_ptr<Mailbox>& mailbox, CursorRequest request) {
  for (;;) {
    const std::uint64_t generation = CurrentGeneration();
    const geom::Point start = pos_();
    const double dx = static_cast<double>(request.end.x) - start.x;
    const double dy = static_cast<double>(request.end.y) - start.y;
    // At 0.5 ms per pixel, 300 pixels take 150 ms unless max_duration is lower. A fixed duration
    // overrides this, and PlanSteps raises a result of 0 to 10 ms.
    double duration = std::min(request.max_duration, std::hypot(dx, dy) * request.duration_per_pixel);
    if (request.fixed_duration > 0) duration = request.fixed_duration;
    const StepPlan plan = PlanSteps(duration, request.steps, kDefaultCursorSteps);
    const auto interval = std::chrono::milliseconds(plan.interval_ms);

    bool replaced = false;
    for (std::int64_t i = 1; i <= plan.steps && !replaced; ++i) {
      Wake w = mailbox->Poll(&request);
      if (w == Wake::kStop) return false;
      if (w == Wake::kRequest) {
        replaced = true;
        break;
      }
      const double n = static_cast<double>(plan.steps), k = static_cast<double>(i);
      // Each point is computed from the start, so truncation does not build up and the last one is
      // the target: from 10 by 5 in two steps gives 12, then 15.
      const geom::Point point{TruncToInt(dx * k / n + start.x), TruncToInt(dy * k / n + start.y)};
      if (!PostIfCurrent(generation, point, request.kind)) return false;
      if (i < plan.steps) {
        w = mailbox->Step(interval, &request);
        if (w == Wake::kStop) return false;
        replaced = w == Wake::kRequest;
      }
    }
    if (replaced) continue;
    if (!FinishOrNext(mailbox, &request)) return true;
  }
}

bool CursorAnimator::FinishOrNext(const std::shared_ptr<Mailbox>& mailbox, CursorRequest* next) {
  std::shared_ptr<Done> done;
  {
    std::scoped_lock lock(mu_);
    if (mailbox_ != mailbox) return false;  // stopped or settled meanwhile
    // Polled under mu_, which submitting also holds, so a request arrives either before this look
    // and is run, or after busy_ is cleared and opens a new Done.
    if (mailbox->Poll(next) == Wake::kRequest) return true;
    busy_ = false;
    has_pending_ = false;
    done = done_;
  }
  if (done) done->Close();
  return false;
}

bool CursorAnimator::PostIfCurrent(std::uint64_t generation, geom::Point point, MoveKind kind) {
  std::scoped_lock lock(mu_);
  // A stop may come between the poll and this call. Checking and posting under one lock means that
  // no step of a stopped motion is posted once Stop has returned.
  if (generation_ != generation) return false;
  post_(point, kind);
  return true;
}

std::uint64_t CursorAnimator::CurrentGeneration() {
  std::scoped_lock lock(mu_);
  return generation_;
}

// Needs mu_ held; the caller closes the returned Done after releasing it. The old task may still
// be winding down when a new request starts another.
std::shared_ptr<CursorAnimator::Done> CursorAnimator::StopLocked() {
  if (mailbox_) mailbox_->Close();
  mailbox_.reset();
  ++generation_;
  busy_ = false;
  has_pending_ = false;
  return std::exchange(done_, nullptr);
}

void CursorAnimator::Stop() {
  std::shared_ptr<Done> done;
  {
    std::scoped_lock lock(mu_);
    done = StopLocked();
  }
  if (done) done->Close();
}

void CursorAnimator::Settle() {
  std::optional<geom::Point> target;
  std::shared_ptr<Done> done;
  {
    std::scoped_lock lock(mu_);
    if (!has_pending_) return;
    target = pending_end_;
    done = StopLocked();
  }
  if (done) done->Close();
  // Jumps after the stop, so no leftover step can move the pointer away from the target.
  jump_(*target);
}

derrors::Status CursorAnimator::Wait(const ctx::Context& c) {
  std::shared_ptr<Done> done;
  {
    std::scoped_lock lock(mu_);
    done = done_;
  }
  if (!done) return {};
  return done->Wait(c);
}

void CursorAnimator::Join() { tasks_.Wait(); }

// --- scroll -------------------------------------------------------------------

ScrollAnimator::ScrollAnimator(Position pos, Poster post) : pos_(std::move(pos)), post_(std::move(post)) {}

ScrollAnimator::~ScrollAnimator() {
  Stop();
  Join();
}

bool ScrollAnimator::Animate(const ScrollRequest& request) {
  std::scoped_lock lock(mu_);
  if (!mailbox_) {
    auto mailbox = Mailbox::Make();
    if (!tasks_.Go([this, m = mailbox] { Run(m); })) return false;
    mailbox_ = std::move(mailbox);
  }
  mailbox_->Put(request, [](const ScrollRequest& waiting, ScrollRequest& fresh) {
    if (waiting.modifiers != fresh.modifiers) return;  // dropped
    fresh.delta_x += waiting.delta_x;
    fresh.delta_y += waiting.delta_y;
  });
  return true;
}

void ScrollAnimator::Stop() {
  std::scoped_lock lock(mu_);
  if (mailbox_) mailbox_->Close();
  mailbox_.reset();
}

void ScrollAnimator::Join() { tasks_.Wait(); }

void ScrollAnimator::Run(const std::shared_ptr<Mailbox>& mailbox) {
  for (;;) {
    ScrollRequest request;
    if (mailbox->Receive(&request) == Wake::kStop) return;
    // Goes on with each request that took over mid-scroll. After a stop nothing comes back, and
    // the next Receive ends the task.
    std::optional<ScrollRequest> next = RunOnce(mailbox, request);
    while (next) next = RunOnce(mailbox, *next);
  }
}

std::optional<ScrollRequest> ScrollAnimator::RunOnce(const std::shared_ptr<Mailbox>& mailbox,
                                                     const ScrollRequest& request) {
  const double dx = static_cast<double>(request.delta_x);
  const double dy = static_cast<double>(request.delta_y);
  const double distance = std::hypot(dx, dy);
  if (distance == 0) return std::nullopt;
  const StepPlan plan = PlanSteps(std::min(request.max_duration, request.duration_per_pixel * distance),
                                  request.steps, kDefaultScrollSteps);
  const auto interval = std::chrono::milliseconds(plan.interval_ms);

  // A request that comes in mid-scroll takes over; the part not yet sent
  // carries over to it when the modifiers match.
  const auto hand_over = [&](ScrollRequest next, std::int64_t sent_x, std::int64_t sent_y) {
    // With 100 requested, 40 sent and a new request for 50, the next scroll covers 110; with other
    // modifiers it covers just 50.
    if (next.modifiers == request.modifiers) {
      next.delta_x += request.delta_x - sent_x;
      next.delta_y += request.delta_y - sent_y;
    }
    return next;
  };

  std::int64_t sent_x = 0, sent_y = 0;
  for (std::int64_t i = 1; i <= plan.steps; ++i) {
    ScrollRequest next;
    Wake w = mailbox->Poll(&next);
    if (w == Wake::kStop) return std::nullopt;
    if (w == Wake::kRequest) return hand_over(std::move(next), sent_x, sent_y);
    // The curve starts fast and slows down. A distance of 100 in four steps reaches 58, 88, 98 and
    // 100, so 58, 30, 10 and 2 are posted; taking differences of rounded totals keeps the sum
    // exact.
    const double rest = 1 - static_cast<double>(i) / static_cast<double>(plan.steps);
    const double eased = 1 - rest * rest * rest;
    const std::int64_t cx = ToInt64(std::round(dx * eased));
    const std::int64_t cy = ToInt64(std::round(dy * eased));
    post_(pos_(), cx - sent_x, cy - sent_y, request.modifiers);
    if (i < plan.steps) {
      w = mailbox->Step(interval, &next);
      if (w == Wake::kStop) return std::nullopt;
      // This step is already posted but not yet in sent_x and sent_y, so its totals are passed
      // instead.
      if (w == Wake::kRequest) return hand_over(std::move(next), cx, cy);
    }
    sent_x = cx;
    sent_y = cy;
  }
  return std::nullopt;
}

}  // namespace mivo::platform::darwin
