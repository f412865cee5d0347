// Elements from the targets supplied with a hints command.
#include <cstdint>
#include <string>

#include "internal/app/services/hints.hpp"
#include "internal/geom/saturate.hpp"

namespace mivo::services {
namespace {

using I64 = std::int64_t;

}  // namespace

Result<std::vector<element::ElementPtr>> TargetElements(std::span<const modecmd::Target> targets,
                                                        geom::Rect bounds) {
  std::vector<element::ElementPtr> out;
  out.reserve(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const modecmd::Target& t = targets[i];
    const I64 x_end = geom::SaturatingAdd(t.x, t.width);
    const I64 y_end = geom::SaturatingAdd(t.y, t.height);
    // The corners in 64 bits, clipped to the bounds before they become ints.
    const geom::Rect rect{
        {geom::ClampToInt(std::min(t.x, x_end), bounds.min.x, bounds.max.x),
         geom::ClampToInt(std::min(t.y, y_end), bounds.min.y, bounds.max.y)},
        {geom::ClampToInt(std::max(t.x, x_end), bounds.min.x, bounds.max.x),
         geom::ClampToInt(std::max(t.y, y_end), bounds.min.y, bounds.max.y)}};
    if (rect.Empty()) {
      return derrors::Failf(derrors::kInvalidInput,
                            "--targets entry %d at (%d, %d) size %dx%d lies outside every screen",
                            static_cast<I64>(i), t.x, t.y, t.width, t.height);
    }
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
