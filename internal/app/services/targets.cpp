// Elements from the targets supplied with a hints command.
#include <algorithm>
#include <cstdint>
#include <string>

#include "internal/app/services/hints.hpp"
#include "internal/geom/saturate.hpp"

namespace mivo::services {
namespace {

using I64 = std::int64_t;

// The coordinates a target's corners may have: within them every extent,
// centre and offset between two points fits an int.
constexpr I64 kCoordinateLimit = (I64{1} << 30) - 1;

// Both ends are inclusive: 1073741823 passes and 1073741824 does not. Two accepted points are at
// most 2147483646 apart, one below the largest 32-bit int.
constexpr bool Representable(I64 v) { return -kCoordinateLimit <= v && v <= kCoordinateLimit; }

}  // namespace

// Builds one element per target in list order. The first target that is out of range or refused by
// NewElement ends the call with an error, and the elements built so far are dropped.
Result<std::vector<element::ElementPtr>> TargetElements(std::span<const modecmd::Target> targets) {
  std::vector<element::ElementPtr> out;
  out.reserve(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const modecmd::Target& t = targets[i];
    // An overflowing sum stays at the 64-bit limit, where the range check refuses it; a wrapped
    // sum could pass.
    const I64 x_end = geom::SaturatingAdd(t.x, t.width);
    const I64 y_end = geom::SaturatingAdd(t.y, t.height);
    // A negative size extends left or up from the point: x = 100 with width -50 gives corners 50
    // and 100.
    const I64 x0 = std::min(t.x, x_end), x1 = std::max(t.x, x_end);
    const I64 y0 = std::min(t.y, y_end), y1 = std::max(t.y, y_end);
    if (!Representable(x0) || !Representable(x1) || !Representable(y0) || !Representable(y1)) {
      return derrors::Failf(derrors::kInvalidInput,
                            "--targets entry %d at (%d, %d) size %dx%d lies beyond the screen coordinate range",
                            static_cast<I64>(i), t.x, t.y, t.width, t.height);
    }
    const geom::Rect rect{{static_cast<int>(x0), static_cast<int>(y0)}, {static_cast<int>(x1), static_cast<int>(y1)}};
    Result<element::ElementPtr> el = element::NewElement(
        "target-" + std::to_string(i), rect, t.role, element::WithTitle(t.title),
        element::WithDescription(t.description), element::WithValue(t.value),
        element::WithSource(std::string(element::kSourceTargets)));
    if (!el) return derrors::Fail(el.error());
    out.push_back(std::move(*el));
  }
  return out;
}

}  // namespace mivo::services
