// The pixel segmenter: finds hint targets in a captured frame by splitting
// its pixels into blobs wherever the colour steps, damping textured areas,
// and classifying the blobs into lines, pictures, controls and text, the
// text grouped into words or phrases.
#pragma once

#include <string_view>
#include <vector>

#include "internal/adapter/vision/frame/frame.hpp"
#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/geom/geom.hpp"

namespace mivo::segment {

// The values of the [hints.segment] `targets` setting. Any other value,
// the empty one included, works like kWords.
inline constexpr std::string_view kWords = "words";
inline constexpr std::string_view kPhrases = "phrases";
inline constexpr std::string_view kControls = "controls";

// Finds target rectangles in frame, in points relative to the frame's
// top-left corner (scale is frame pixels per point; <= 0 counts as 1).
// Fails with INVALID_INPUT for a missing, empty or malformed frame and with
// CONTEXT_CANCELED when ctx ends (checked between stages). The order of the
// result is deterministic. Safe to call from several threads at once.
Result<std::vector<geom::Rect>> Detect(const ctx::Context& ctx, const frame::Image* frame,
                                       std::string_view targets, double scale);

}  // namespace mivo::segment
