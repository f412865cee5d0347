/*
 * Turns the native layer's double-precision points and rectangles into integer geometry and plain
 * result values. Coordinates all pass through TruncToInt, rectangles by way of IntRect, so
 * screens, windows and the pointer round alike. Nothing is cached, and the native screen array is
 * released before Screens returns.
 */
#include "internal/adapter/platform/darwin/screens.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mivo::platform::darwin {

int TruncToInt(double v) {
  // NaN has to be caught first: clamp would let it through, and casting it to int is undefined.
  if (std::isnan(v)) return 0;
  constexpr double kMin = std::numeric_limits<int>::min();
  constexpr double kMax = std::numeric_limits<int>::max();
  return static_cast<int>(std::clamp(std::trunc(v), kMin, kMax));
}

geom::Rect IntRect(const MivoRect& r) {
  const int x0 = TruncToInt(r.origin.x), y0 = TruncToInt(r.origin.y);
  // The far corner is truncated as a sum, not from a truncated size: 10.7 + 100.6 ends at 111,
  // whereas 10 + 100 would end at 110.
  const int x1 = TruncToInt(r.origin.x + r.size.width), y1 = TruncToInt(r.origin.y + r.size.height);
  return geom::Rect{{std::min(x0, x1), std::min(y0, y1)}, {std::max(x0, x1), std::max(y0, y1)}};
}

geom::Point CursorPosition() {
  const MivoPoint p = MivoGetCurrentCursorPosition();
  return geom::Point{TruncToInt(p.x), TruncToInt(p.y)};
}

geom::Rect ActiveScreenBounds() { return IntRect(MivoGetActiveScreenBounds()); }

std::vector<ports::Screen> Screens() {
  int count = 0;
  MivoScreenRecord* records = MivoGetScreens(&count);
  std::vector<ports::Screen> screens;
  if (!records) return screens;
  screens.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    screens.push_back(ports::Screen{records[i].name ? records[i].name : "", IntRect(records[i].frame)});
  }
  MivoFreeScreens(records, count);
  return screens;
}

ports::FocusedWindow FocusedWindowBounds() {
  const MivoRect frame = MivoGetFocusedWindowFrame();
  if (frame.size.width == 0 && frame.size.height == 0) return ports::FocusedWindow{};
  return ports::FocusedWindow{IntRect(frame), true};
}

}  // namespace mivo::platform::darwin
