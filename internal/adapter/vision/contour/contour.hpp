// The contour detector: finds hint targets in a captured frame from its
// edges alone. The frame is turned grey and smoothed, Canny-style edges are
// found and thickened until the outline of a control closes, the connected
// edge regions are arranged by containment, and the boxes that look like
// clickable targets are kept.
#pragma once

#include <cstdint>
#include <vector>

#include "internal/adapter/vision/frame/frame.hpp"
#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/geom/geom.hpp"

namespace mivo::contour {

// Tuning of the detector; the defaults are those of the [hints.contour]
// settings. Sizes are in points.
struct Options {
  std::int64_t edge_low_threshold = 70;
  std::int64_t edge_high_threshold = 220;
  double min_target_width = 7;
  double min_target_height = 3;
  double max_target_width = 650;
  double max_target_height = 160;
  double flat_line_height = 6;
  double container_height = 50;
  double same_center_slack = 8;
  double square_icon_size = 40;
  double square_icon_slack = 5;
};

// Finds target rectangles in frame, in points relative to the frame's
// top-left corner (scale is frame pixels per point; <= 0 counts as 1).
// Fails with INVALID_INPUT for a missing, empty or malformed frame and with
// CONTEXT_CANCELED when ctx ends (checked between stages). Safe to call from
// several threads at once.
Result<std::vector<geom::Rect>> Detect(const ctx::Context& ctx, const frame::Image* frame,
                                       double scale, const Options& options = {});

}  // namespace mivo::contour
