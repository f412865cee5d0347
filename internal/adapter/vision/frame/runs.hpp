// Connected regions of a byte mask, found run by run: the runs of "on"
// pixels of each row are found in parallel (bands of rows through Rows),
// then one pass joins each row's runs with the touching runs of the row
// above (eight-neighbour connectivity) and gives every run its region's
// number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
// other value is background and must be below `on`.
RunLabels LabelRuns(const std::uint8_t* data, int w, int h, std::size_t stride, std::uint8_t on);

// Appends the runs of the bytes of row[0, w) that are at least `on` to out,
// left to right, with label 0.
void AppendRuns(const std::uint8_t* row, int w, std::uint8_t on, std::vector<Run>& out);

// Finds the runs of a band of rows [first, end): appends each row's runs,
// left to right and rows in order, to `runs`, and stores the number of runs
// of row y in counts[y - first]. Called from several threads at once, for
// disjoint bands (those of Chunks).
using BandRuns = std::function<void(int first, int end, std::vector<Run>& runs,
                                    std::int32_t* counts)>;

// Labels the runs that `band` finds in rows [0, h), as LabelRuns does.
// Bands start at multiples of `unit` rows (for passes over tiles).
RunLabels LabelBands(int h, const BandRuns& band, int unit = 1);

}  // namespace mivo::frame
