// Connected regions of a byte mask, found run by run: one pass joins each
// row's runs of "on" pixels with the touching runs of the row above (eight-
// neighbour connectivity), a second gives every run its region's number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mivo::frame {

// One horizontal stretch of on pixels, x0..x1 inclusive; label is the
// number of its region.
struct Run {
  std::int32_t x0 = 0;
  std::int32_t x1 = 0;
  std::int32_t label = 0;
};

struct RunLabels {
  std::vector<Run> runs;                // row by row, left to right
  std::vector<std::int32_t> row_start;  // h + 1 offsets into runs
  std::int32_t regions = 0;             // regions are numbered 0..regions-1
};

// Labels the mask of w x h bytes whose rows lie `stride` bytes apart.
// Regions are numbered in the order their first run appears (top to
// bottom, left to right). Pixels equal to `on` belong to regions; every
// other value is background and must be 0.
RunLabels LabelRuns(const std::uint8_t* data, int w, int h, std::size_t stride, std::uint8_t on);

}  // namespace mivo::frame
