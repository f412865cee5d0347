// Motion maths of held-key gliding: direction vectors, the speed ramp derived
// from the held-repeat settings, and the integrator that turns elapsed time
// into a pointer position. The held-motion controller ticks an Integrator on
// its timer; a short tap nudges the pointer by one base step instead. Also the
// smooth-cursor and smooth-scroll records that configuration hands the
// pointer adapter.
//
// Everything here is pure or acts on one Integrator owned by one task.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>

#include "internal/geom/geom.hpp"

namespace mivo::motion {

using Duration = std::chrono::nanoseconds;

// A direction of travel; screen y grows downward. The zero vector means no
// direction is held.
struct Direction {
  double x = 0;
  double y = 0;

  bool IsZero() const { return x == 0 && y == 0; }
  bool operator==(const Direction&) const = default;
};

inline constexpr Direction kLeft{-1, 0};
inline constexpr Direction kRight{1, 0};
inline constexpr Direction kUp{0, -1};
inline constexpr Direction kDown{0, 1};

// The sum of the distinct vectors of the list (a repeat of an earlier vector
// counts once), with components below 1e-9 in magnitude set to 0. Not
// normalised: left and up give (-1, -1); left and right cancel.
Direction Combine(std::span<const Direction> directions);
Direction Combine(std::initializer_list<Direction> directions);

// The unit vector of (dx, dy); the zero vector for (0, 0).
Direction FromDelta(int dx, int dy);

// Speeds in pixels per second, acceleration in pixels per second squared.
struct Params {
  double speed = 0;      // start and minimum speed
  double max_speed = 0;
  double acceleration = 0;
  bool operator==(const Params&) const = default;
};

// The held-repeat settings a glide's speeds derive from.
struct Ramp {
  Duration interval{};    // time in which one base step is covered at the start
  double multiplier = 1;  // maximum speed as a multiple of the start speed
  Duration duration{};    // time to reach the maximum speed

  // The speeds for a base step in pixels: the start speed covers one step per
  // interval, the maximum is multiplier (at least 1) times that, reached
  // after duration (at once when duration is not positive).
  Params ParamsFor(double base_step) const;
};

// The motion state of one glide, held by value by the held-motion controller.
class Integrator {
 public:
  // Bounds: the union of the screens (max exclusive); an empty rectangle
  // disables clamping.
  Integrator(geom::Rect bounds, geom::Point start);

  // Advances the glide by the elapsed time: the speed ramps up by the
  // acceleration within [speed, max_speed], the velocity relaxes toward the
  // direction at that speed with a 40 ms time constant, and the position is
  // clamped to the bounds. The zero direction stops the glide, so the next
  // step starts again from the minimum speed. Negative elapsed time counts as
  // none.
  geom::Point Step(Duration elapsed, const Params& params, Direction direction);

  // Jumps `distance` pixels along the direction (a tap), clamped; speed and
  // velocity are left as they are.
  geom::Point Nudge(Direction direction, double distance);

  // The position, each coordinate rounded to the nearest integer with halves
  // away from zero (saturated to the int range).
  geom::Point Position() const;

  // The displacement of the last Step.
  struct Delta {
    double dx = 0;
    double dy = 0;
  };
  Delta Moved() const { return {last_dx_, last_dy_}; }

  double Speed() const { return speed_; }
  double VelocityX() const { return vx_; }
  double VelocityY() const { return vy_; }

 private:
  void Clamp();

  geom::Rect bounds_;
  double x_ = 0;
  double y_ = 0;
  double speed_ = 0;
  double vx_ = 0;
  double vy_ = 0;
  double last_dx_ = 0;
  double last_dy_ = 0;
};

inline Integrator NewIntegrator(geom::Rect bounds, geom::Point start) { return Integrator(bounds, start); }

// Smooth pointer movement, field for field the configuration's
// [smooth_cursor] table in its units.
struct SmoothCursor {
  bool move_mouse_enabled = false;
  int steps = 0;
  int max_duration = 0;
  double duration_per_pixel = 0;
  int relative_movement_duration = 0;
  bool operator==(const SmoothCursor&) const = default;
};

// Smooth scrolling, field for field the configuration's [smooth_scroll] table.
struct SmoothScroll {
  bool enabled = false;
  int steps = 0;
  int max_duration = 0;
  double duration_per_pixel = 0;
  bool operator==(const SmoothScroll&) const = default;
};

struct Animation {
  SmoothCursor cursor;
  SmoothScroll scroll;
  bool operator==(const Animation&) const = default;
};

// Answers the current animation settings, or none when none are available.
// Configuration's service provides it; the pointer adapter calls it on every
// move and scroll so that a reload applies at once.
using AnimationSource = std::function<std::optional<Animation>()>;

}  // namespace mivo::motion
