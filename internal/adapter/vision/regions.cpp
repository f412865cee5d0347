/*
 * Turns recognised rectangles into elements in two separate steps. MergeRegions thins out
 * overlapping rectangles by score, and ElementsFromRegions asks a RegionClassifier for a role and
 * a clickable flag before building an element. Neither step calls the other, so a caller that
 * wants duplicates gone has to merge first. The classifier holds only its resolved limits and role
 * names, so equal regions get equal verdicts.
 */
#include "internal/adapter/vision/regions.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "internal/domain/element/roles.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::vision {
namespace {

// Fixed aspect bounds of a square-ish shape (not the configured button
// aspect).
constexpr double kSquareMin = 0.8;
// Inclusive; IsLikelyButton also uses it to tell compact shapes, whose size is capped, from wide
// ones.
constexpr double kSquareMax = 1.5;

const std::vector<std::pair<std::string_view, ClassifierRoles>>& Vocabularies() {
  // Allocated once and never freed, so pointers into the table stay valid until the program exits.
  // The role strings are positional and must follow the field order of ClassifierRoles.
  static const auto* table = new std::vector<std::pair<std::string_view, ClassifierRoles>>{
      {"ax",
       {"AXButton", "AXLink", "AXStaticText", "AXCheckBox", "AXImage", "AXGenericElement",
        "AXUnknown"}},
      {"atspi", {"push button", "link", "static", "check box", "image", "unknown", "unknown"}},
      {"uia", {"Button", "Hyperlink", "Text", "CheckBox", "Image", "Custom", "Custom"}},
  };
  return *table;
}

// NaN also takes the fallback, since it does not compare greater than 0.
double OrDefault(double v, double fallback) { return v > 0 ? v : fallback; }

}  // namespace

const ClassifierRoles* ClassifierVocabulary(std::string_view vocabulary) {
  for (const auto& [name, roles] : Vocabularies()) {
    if (name == vocabulary) return &roles;
  }
  return nullptr;
}

const ClassifierRoles& ClassifierRolesFor(std::string_view platform) {
  if (const ClassifierRoles* roles = ClassifierVocabulary(element::PlatformVocabulary(platform))) {
    return *roles;
  }
  // Dereferenced without a check, so the table must keep its "ax" row.
  return *ClassifierVocabulary("ax");
}

RegionClassifier::RegionClassifier(const ClassifierConfig& c, ClassifierRoles roles)
    : roles_(std::move(roles)) {
  const ClassifierConfig d;
  config_.button_min_confidence = OrDefault(c.button_min_confidence, d.button_min_confidence);
  config_.button_min_aspect = OrDefault(c.button_min_aspect, d.button_min_aspect);
  config_.button_max_aspect = OrDefault(c.button_max_aspect, d.button_max_aspect);
  config_.button_icon_max_size = OrDefault(c.button_icon_max_size, d.button_icon_max_size);
  config_.link_min_aspect = OrDefault(c.link_min_aspect, d.link_min_aspect);
  config_.link_max_height = OrDefault(c.link_max_height, d.link_max_height);
  config_.link_min_width = OrDefault(c.link_min_width, d.link_min_width);
  config_.image_min_size = OrDefault(c.image_min_size, d.image_min_size);
  config_.checkbox_max_size = OrDefault(c.checkbox_max_size, d.checkbox_max_size);
  config_.generic_clickable_min_confidence =
      OrDefault(c.generic_clickable_min_confidence, d.generic_clickable_min_confidence);
}

bool RegionClassifier::IsLikelyButton(double aspect, double confidence, double w, double h) const {
  if (aspect < config_.button_min_aspect || aspect > config_.button_max_aspect ||
      confidence < config_.button_min_confidence) {
    return false;
  }
  // Up to aspect 1.5 the longer side must fit the icon limit: with the default of 48, 40 by 40
  // passes and 60 by 60 fails.
  if (aspect <= kSquareMax) return std::max(w, h) <= config_.button_icon_max_size;
  return true;
}

// The first matching rule wins, so the order of the tests is part of the result.
RegionClassifier::Verdict RegionClassifier::Classify(const DetectedRegion& region) const {
  const double w = region.bounds.max.x - region.bounds.min.x;
  const double h = region.bounds.max.y - region.bounds.min.y;
  if (w <= 0 || h <= 0) return {roles_.unknown, false};
  const double aspect = w / h;
  const double score = region.score;
  const bool square = aspect >= kSquareMin && aspect <= kSquareMax;
  if (region.is_text) {
    // Tested before the link rule because both can match: by default a confident 120 by 20 text
    // (aspect 6) is a button, and becomes a link only when its score is below 0.3.
    if (IsLikelyButton(aspect, score, w, h)) return {roles_.button, true};
    if (aspect > config_.link_min_aspect && h < config_.link_max_height &&
        w > config_.link_min_width) {
      return {roles_.link, true};
    }
    return {roles_.static_text, false};
  }
  // Goes before the button rule, which a confident 20 by 20 shape would also pass. The score plays
  // no part here.
  if (square && w < config_.checkbox_max_size && h < config_.checkbox_max_size) {
    return {roles_.check_box, true};
  }
  if (IsLikelyButton(aspect, score, w, h)) return {roles_.button, true};
  if (square && w >= config_.image_min_size && h >= config_.image_min_size)
    return {roles_.image, false};
  // Strictly greater: at the default, a score of exactly 0.5 stays generic.
  if (score > config_.generic_clickable_min_confidence) return {roles_.button, true};
  return {roles_.generic, false};
}

double IntersectionOverUnion(const geom::Rect& a, const geom::Rect& b) {
  const geom::Rect in = a.Intersect(b);
  if (in.Empty()) return 0;
  auto area = [](const geom::Rect& r) {
    // One side is widened first so that the product is computed in 64 bits.
    return static_cast<double>(static_cast<std::int64_t>(r.Dx()) * r.Dy());
  };
  const double inter = area(in);
  const double uni = area(a) + area(b) - inter;
  if (uni <= 0) return 0;
  // Callers compare the rounded value, so 0.495 meets a threshold of 0.5.
  return std::round(inter / uni * 100) / 100;
}

std::vector<DetectedRegion> MergeRegions(std::span<const DetectedRegion> regions,
                                         double threshold) {
  if (regions.empty()) return {};
  // The negated test also catches NaN.
  if (!(threshold > 0)) threshold = 0.5;
  std::vector<DetectedRegion> rest(regions.begin(), regions.end());
  std::stable_sort(rest.begin(), rest.end(), [](const DetectedRegion& a, const DetectedRegion& b) {
    return a.score > b.score;
  });
  std::vector<DetectedRegion> kept;
  while (!rest.empty()) {
    std::vector<DetectedRegion> next;
    for (std::size_t i = 1; i < rest.size(); ++i) {
      if (IntersectionOverUnion(rest.front().bounds, rest[i].bounds) < threshold) {
        next.push_back(std::move(rest[i]));
      }
    }
    // Moved only after the loop, which still reads its bounds. The survivors stay sorted, so the
    // next front again has the highest remaining score.
    kept.push_back(std::move(rest.front()));
    rest = std::move(next);
  }
  return kept;
}

RegionElements ElementsFromRegions(std::span<const DetectedRegion> regions,
                                   const RegionClassifier& classifier) {
  RegionElements out;
  for (const DetectedRegion& region : regions) {
    const geom::Rect& b = region.bounds;
    // Checked here because Classify would give such a region the unknown role instead of rejecting
    // it.
    if (b.min.x >= b.max.x || b.min.y >= b.max.y) {
      ++out.skipped;
      continue;
    }
    const RegionClassifier::Verdict verdict = classifier.Classify(region);
    std::vector<element::Option> options = {
        element::WithSource(std::string(element::kSourceVision)),
        element::WithClickable(verdict.clickable)};
    if (!region.label.empty()) {
      options.push_back(element::WithTitle(region.label));
      options.push_back(element::WithSearchText(region.label));
    }
    // Equal bounds give equal identifiers, whatever the label.
    std::string id =
        "vision-" + textfmt::Sprintf("%d-%d-%d-%d", b.min.x, b.min.y, b.max.x, b.max.y);
    auto el = element::NewElement(std::move(id), b, verdict.role,
                                  std::span<const element::Option>(options));
    if (!el) {
      ++out.skipped;
      continue;
    }
    out.elements.push_back(std::move(*el));
  }
  return out;
}

}  // namespace mivo::vision
