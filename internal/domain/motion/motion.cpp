/*
 * Turns held directions and elapsed time into pointer positions. Combine and FromDelta produce
 * directions, Ramp::ParamsFor turns the repeat settings into speeds, and Integrator::Step consumes
 * both: it ramps a scalar speed, relaxes the velocity toward the unit direction times that speed,
 * adds the displacement and clamps the result. The position stays fractional between calls and is
 * rounded only when returned, so small movements still add up.
 */
#include "internal/domain/motion/motion.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace mivo::motion {
namespace {

// Time constant with which the velocity follows the held direction.
constexpr double kRelaxSeconds = 0.04;
constexpr double kEpsilon = 1e-9;

double Seconds(Duration d) { return std::chrono::duration<double>(d).count(); }

// NaN fails every comparison, so it is caught first; the limits are tested before the cast because
// converting an out-of-range double to int is undefined.
int RoundCoord(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);  // halves away from zero
  if (r <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (r >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(r);
}

}  // namespace

Direction Combine(std::span<const Direction> directions) {
  Direction sum;
  for (std::size_t i = 0; i < directions.size(); ++i) {
    const auto earlier = directions.subspan(0, i);
    if (std::find(earlier.begin(), earlier.end(), directions[i]) != earlier.end()) continue;
    sum.x += directions[i].x;
    sum.y += directions[i].y;
  }
  if (std::abs(sum.x) < kEpsilon) sum.x = 0;
  if (std::abs(sum.y) < kEpsilon) sum.y = 0;
  return sum;
}

Direction Combine(std::initializer_list<Direction> directions) {
  return Combine(std::span<const Direction>(directions.begin(), directions.size()));
}

Direction FromDelta(int dx, int dy) {
  if (dx == 0 && dy == 0) return {};
  const double len = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
  return {dx / len, dy / len};
}

Params Ramp::ParamsFor(double base_step) const {
  const double m = std::max(multiplier, 1.0);
  // A step of 10, an interval of 100 ms, multiplier 4 and a duration of 1 s give 100, 400 and (400
  // - 100) / 1 = 300.
  const double speed = base_step / Seconds(interval);
  const double max_speed = m * speed;
  if (duration <= Duration::zero()) return {max_speed, max_speed, 0};
  return {speed, max_speed, (max_speed - speed) / Seconds(duration)};
}

Integrator::Integrator(geom::Rect bounds, geom::Point start)
    : bounds_(bounds), x_(start.x), y_(start.y) {}

geom::Point Integrator::Step(Duration elapsed, const Params& params, Direction direction) {
  if (direction.IsZero()) {
    speed_ = vx_ = vy_ = last_dx_ = last_dy_ = 0;
    return Position();
  }
  const double dt = std::max(Seconds(elapsed), 0.0);
  speed_ = std::min(std::max(speed_ + params.acceleration * dt, params.speed), params.max_speed);

  const double len = std::hypot(direction.x, direction.y);
  const double ux = direction.x / len;
  const double uy = direction.y / len;
  // The exponential keeps k between 0 and 1 for any tick length, so a late tick cannot overshoot
  // the target velocity. A 10 ms tick gives 1 - e^-0.25, about 0.22.
  const double k = 1 - std::exp(-dt / kRelaxSeconds);
  const double vx = vx_ + (ux * speed_ - vx_) * k;
  const double vy = vy_ + (uy * speed_ - vy_) * k;
  if (std::isnan(vx) || std::isnan(vy)) {
    // Unusable parameters (say, a zero interval): stop rather than jump.
    speed_ = vx_ = vy_ = last_dx_ = last_dy_ = 0;
    return Position();
  }
  vx_ = vx;
  vy_ = vy;

  // Recorded before Clamp, so Moved reports the full displacement even when an edge cuts it short.
  last_dx_ = vx_ * dt;
  last_dy_ = vy_ * dt;
  x_ += last_dx_;
  y_ += last_dy_;
  Clamp();
  return Position();
}

geom::Point Integrator::Nudge(Direction direction, double distance) {
  if (direction.IsZero()) return Position();
  const double len = std::hypot(direction.x, direction.y);
  x_ += direction.x / len * distance;
  y_ += direction.y / len * distance;
  Clamp();
  return Position();
}

geom::Point Integrator::Position() const { return {RoundCoord(x_), RoundCoord(y_)}; }

void Integrator::Clamp() {
  if (bounds_.Empty()) return;
  const double min_x = bounds_.min.x;
  const double max_x = static_cast<double>(bounds_.max.x) - 1;
  const double min_y = bounds_.min.y;
  const double max_y = static_cast<double>(bounds_.max.y) - 1;
  // Only velocity pointing out of the bounds is dropped; kept, it would have to decay before the
  // pointer could turn away from the edge.
  if ((x_ <= min_x && vx_ < 0) || (x_ >= max_x && vx_ > 0)) vx_ = 0;
  if ((y_ <= min_y && vy_ < 0) || (y_ >= max_y && vy_ > 0)) vy_ = 0;
  x_ = std::clamp(x_, min_x, max_x);
  y_ = std::clamp(y_, min_y, max_y);
}

}  // namespace mivo::motion
