/*
 * Reads colour texts and computes font sizes, on the premise that a label's width and height grow
 * linearly with its font size. Labels are measured at one reference size and divided by it, so
 * each limit on the size follows from a single division instead of a search. FontFit works from
 * such metrics and may report that nothing fits, while MonitorSelectText measures its own two
 * texts and falls back to floors.
 */
#include "internal/adapter/overlay/render/badge/badge.hpp"

#include <algorithm>
#include <cmath>

#include "internal/ports/text.hpp"
#include "internal/strutil/strutil.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::render::badge {
namespace {

// The -1 for any other character lets ParseHexARGB reject the whole text.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The same value as opaque white, so a caller cannot tell a malformed text from "#FFF".
constexpr std::uint32_t kUnreadable = 0xFFFFFFFFu;

// Divides by size, which must be positive; MeasureLabels sees to that.
LabelMetrics MeasureLabel(std::string_view label, std::string_view font, bool bold, double size) {
  if (label.empty()) return {};
  auto m = ports::MeasureText(label, font, size, bold);
  if (!m || m->width <= 0 || m->height <= 0) {
    const double chars = static_cast<double>(sorn::unicode::RuneCount(label));
    return {0.7 * chars, 1.4};
  }
  return {m->width / size, m->height / size};
}

// Rounds down to a whole device pixel: 7.8 becomes 7.5 at scale 2 and 7 at scale 1. Both callers
// replace a scale of 0 or less by 1 first.
double Snap(double size, double scale) { return std::floor(size * scale) / scale; }

}  // namespace

std::uint32_t ParseHexARGB(std::string_view text) {
  std::string_view s = strutil::TrimSpace(text);
  if (!s.empty() && s.front() == '#') s.remove_prefix(1);
  std::string digits;
  if (s.size() == 3) {
    digits = "FF";
    for (char c : s) digits += std::string(2, c);
  } else if (s.size() == 6) {
    digits = "FF" + std::string(s);
  } else if (s.size() == 8) {
    digits = s;
  } else {
    return kUnreadable;
  }
  std::uint32_t value = 0;
  for (char c : digits) {
    const int d = HexDigit(c);
    if (d < 0) return kUnreadable;
    // Eight digits of four bits fill the 32 bits exactly, so nothing is shifted out.
    value = (value << 4) | static_cast<std::uint32_t>(d);
  }
  return value;
}

LabelMetrics LabelMetrics::Repeated(int count) const {
  return {WidthPerSize * (count <= 0 ? 1 : count), HeightPerSize};
}

LabelMetrics MeasureLabels(const std::vector<std::string>& labels, std::string_view font, bool bold, double size) {
  if (size <= 0) size = 14;
  LabelMetrics out;
  for (const auto& label : labels) {
    const LabelMetrics m = MeasureLabel(label, font, bold, size);
    // The two maxima are independent and may come from different labels.
    out.WidthPerSize = std::max(out.WidthPerSize, m.WidthPerSize);
    out.HeightPerSize = std::max(out.HeightPerSize, m.HeightPerSize);
  }
  return out;
}

std::pair<double, bool> FontFit::SizeIn(geom::Rect rect, double scale) const {
  if (Size <= 0 || rect.min.x >= rect.max.x || rect.min.y >= rect.max.y) return {0, false};
  if (scale <= 0) scale = 1;
  const double width = (rect.max.x - rect.min.x) / scale;
  const double height = (rect.max.y - rect.min.y) / scale;
  double t = Size;
  if (AutohideMultiplier > 0) t = std::min(t, std::min(width, height) / AutohideMultiplier);
  // A tenth of the side is kept free besides both paddings: width 20 with padding 5 and 1 per
  // point allows (18 − 10) / 1 = 8.
  if (Metrics.WidthPerSize > 0) t = std::min(t, (0.9 * width - 2 * PaddingX) / Metrics.WidthPerSize);
  if (Metrics.HeightPerSize > 0) t = std::min(t, (0.9 * height - 2 * PaddingY) / Metrics.HeightPerSize);
  // A wanted size below MinSize lowers the floor to itself, so 8 with a minimum of 10 still fits
  // as 8.
  const double floor = std::min(MinSize, Size);
  if (t < floor || t <= 0) return {0, false};
  // Snapping may drop below a floor that t itself passed: 7.8 with floor 7.5 snaps to 7 at scale 1
  // and is raised to 7.5.
  const double r = std::max(Snap(t, scale), floor);
  // Reached when t is under one device pixel and there is no positive floor.
  if (r <= 0) return {0, false};
  return {r, true};
}

std::pair<double, bool> FontFit::SizeAcross(const std::vector<geom::Rect>& rects, double scale) const {
  if (rects.empty()) return {0, false};
  double smallest = 0;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    auto [size, fits] = SizeIn(rects[i], scale);
    if (!fits) return {0, false};
    smallest = i == 0 ? size : std::min(smallest, size);
  }
  return {smallest, true};
}

std::pair<double, double> MonitorSelectText::FitIn(geom::Rect rect, double scale, double fill) const {
  if (scale <= 0) scale = 1;
  const double w = (rect.max.x - rect.min.x) / scale * fill;
  const double h = (rect.max.y - rect.min.y) / scale * fill;
  const double free_w = w - 2 * PaddingX;
  const double free_h = h - 2 * PaddingY;

  const LabelMetrics lm = MeasureLabels({Label}, LabelFont, true, LabelSize);
  double label = LabelSize;
  if (lm.WidthPerSize > 0) label = std::min(LabelSize, 0.9 * free_w / lm.WidthPerSize);

  double subtitle = SubtitleSize;
  double subtitle_space = 0;
  if (!Subtitle.empty()) {
    const LabelMetrics sm = MeasureLabels({Subtitle}, SubtitleFont, false, SubtitleSize);
    if (sm.WidthPerSize > 0) subtitle = std::min(SubtitleSize, 0.9 * free_w / sm.WidthPerSize);
    // The subtitle gets its final size before the label's height is worked out, because the label
    // may use just the height that the subtitle and Gap leave.
    subtitle = std::max(Snap(subtitle, scale), std::min(8.0, SubtitleSize));
    subtitle_space = sm.HeightPerSize * subtitle + Gap;
  }
  if (lm.HeightPerSize > 0) label = std::min(label, (0.9 * free_h - subtitle_space) / lm.HeightPerSize);
  // The floor wins over the fit, so on a tiny panel the text can be larger than the space.
  label = std::max(Snap(label, scale), std::min(12.0, LabelSize));
  return {label, subtitle};
}

}  // namespace mivo::render::badge
