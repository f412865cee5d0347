// Planning of the labelled grid: how many columns and rows a rectangle gets,
// how long the labels are, and how cells group into labelled regions. Used by
// the grid builder; exposed for its tests and benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mivo::grid::detail {

// The resolved alphabets: `chars` holds at least two code points, `row_chars`
// and `col_chars` at least one each.
struct GridAlphabet {
  std::string characters;  // `chars` as UTF-8
  std::u32string chars;
  std::u32string row_chars;
  std::u32string col_chars;
};

// One acceptable column and row count; lower scores are better.
struct Candidate {
  int cols = 0;
  int rows = 0;
  int cell_w = 0;
  int cell_h = 0;
  double score = 0;
};

// The result of planning. A region is a block of region_rows x region_cols
// cells sharing the first label character (first two with 4-character labels).
struct GridPlan {
  int rows = 0;
  int cols = 0;
  int region_rows = 0;
  int region_cols = 0;
  int label_length = 0;  // 2, 3 or 4
  std::int64_t region_count = 0;

  bool operator==(const GridPlan&) const = default;
};

// Main alphabet (falling back to the default when it has fewer than two
// distinct characters) and the row and column alphabets (the main one when
// empty).
GridAlphabet newGridAlphabet(std::string_view characters, std::string_view row_labels,
                             std::string_view col_labels);

// (minimum, maximum) cell size in pixels from the logical area and aspect.
std::pair<int, int> calculateOptimalCellSizes(int width, int height, double scale);

// Every column and row count whose cells stay within the size bounds, more
// columns first, then more rows.
std::vector<Candidate> findValidGridConfigurations(int width, int height, int min_size,
                                                   int max_size);

// (cols, rows) of the lowest-scoring candidate (earliest on ties), or the
// smallest counts that respect the maximum size when there is none.
std::pair<int, int> selectBestCandidate(const std::vector<Candidate>& candidates, int width,
                                        int height, int min_size, int max_size);

// selectBestCandidate of findValidGridConfigurations without the list, and
// without walking the candidates that can no longer win.
std::pair<int, int> bestGridCounts(int width, int height, int min_size, int max_size);

// Shrinks (cols, rows) one line at a time until its regions fit the count of
// available prefixes (or both sides are at most 2).
std::pair<int, int> fitToAvailableRegions(int cols, int rows, int region_width, int region_height,
                                          std::int64_t region_count);

// The best two-character arrangement of regions and in-region cells for a grid
// that would need longer labels.
GridPlan planTwoKeyGrid(int width, int height, int largest_cols, int largest_rows,
                        std::int64_t main_size, std::int64_t col_size);

// The whole planning. `max_label_length` must already be normalised.
GridPlan planGridDimensions(int width, int height, double scale, int max_label_length,
                            const GridAlphabet& alphabet);

}  // namespace mivo::grid::detail
