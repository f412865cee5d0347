// Label arithmetic shared by the grid-like renderers and the monitor-select
// panels: colour texts as packed ARGB, label sizes per point of font size
// (through the process-wide text measurer), and the largest font size at
// which a label fits a rectangle. Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/geom/geom.hpp"

namespace mivo::render::badge {

// "#RGB", "#RRGGBB" or "#AARRGGBB" (alpha first; the "#" optional, white
// space trimmed) as ARGB; anything else reads as 0xFFFFFFFF.
std::uint32_t ParseHexARGB(std::string_view text);

struct LabelMetrics {
  double WidthPerSize = 0;
  double HeightPerSize = 0;
  // The metrics of a label made of count such labels side by side.
  LabelMetrics Repeated(int count) const;
  bool operator==(const LabelMetrics&) const = default;
};

// The largest width and height per point over the labels, measured at size
// (14 when not positive). A label the measurer refuses counts as 0.7 wide
// and 1.4 high per point and character.
LabelMetrics MeasureLabels(const std::vector<std::string>& labels, std::string_view font, bool bold, double size);

// One fitting problem; a metric of 0 or less is no limit.
struct FontFit {
  double Size = 0;
  double MinSize = 0;
  double AutohideMultiplier = 0;
  LabelMetrics Metrics;
  double PaddingX = 0;
  double PaddingY = 0;

  // The size in points for a rectangle in pixels at the scale, snapped to
  // whole device pixels; second is false when nothing fits.
  std::pair<double, bool> SizeIn(geom::Rect rect, double scale) const;
  // The smallest fit over the rectangles; no fit when one does not fit or
  // the list is empty.
  std::pair<double, bool> SizeAcross(const std::vector<geom::Rect>& rects, double scale) const;
};

// The label and subtitle of one monitor-select panel.
struct MonitorSelectText {
  std::string Label;
  std::string Subtitle;
  std::string LabelFont;
  std::string SubtitleFont;
  double LabelSize = 0;
  double SubtitleSize = 0;
  double PaddingX = 0;
  double PaddingY = 0;
  double Gap = 0;

  // (label size, subtitle size) for a panel of the rectangle (pixels) at
  // the scale, using fill of it; never below 12 and 8 (or the wanted sizes
  // when smaller).
  std::pair<double, double> FitIn(geom::Rect rect, double scale, double fill) const;
};

}  // namespace mivo::render::badge
