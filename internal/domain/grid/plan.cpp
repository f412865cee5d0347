#include "internal/domain/grid/plan.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>

#include "internal/domain/grid/labels.hpp"

namespace mivo::grid::detail {
namespace {

constexpr int kMaxLines = 10000;

// Rounds half away from zero into an int, saturating far outside the range a
// cell size can sensibly take.
int RoundToInt(double v) {
  v = std::clamp(v, -1e9, 1e9);
  return static_cast<int>(std::lround(v));
}

std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

// Calls fn with every column and row count whose cells stay within the size
// bounds, more columns first, then more rows. A large screen has thousands of
// them: planning picks the best as they come instead of listing them, and
// tells through `worth` whether a candidate whose score is at least the given
// size penalty can still matter. The penalty only grows along the walk (fewer
// cells), so the walk stops where it no longer can.
template <class F, class Worth>
void ForEachValidConfiguration(int width, int height, int min_size, int max_size, F&& fn, Worth&& worth) {
  if (min_size < 1 || max_size < 1) return;
  const int fewest_cols = std::max(1, width / max_size);
  const int most_cols = std::max(1, width / min_size);
  const int fewest_rows = std::max(1, height / max_size);
  const int most_rows = std::max(1, height / min_size);
  const double most_cells = static_cast<double>(most_cols) * static_cast<double>(most_rows);
  // Rounding keeps the penalty growing as the cells shrink, and adding the
  // shape term never lowers it, so a score is never below its penalty.
  const auto penalty = [&](int cols, int rows) {
    const double cells = static_cast<double>(cols) * static_cast<double>(rows);
    return 0.1 * (most_cells - cells) / most_cells;
  };
  for (int cols = most_cols; cols >= fewest_cols; --cols) {
    if (!worth(penalty(cols, most_rows))) return;
    const int cell_w = width / cols;
    if (cell_w < min_size || cell_w > max_size) continue;
    for (int rows = most_rows; rows >= fewest_rows; --rows) {
      const double size_penalty = penalty(cols, rows);
      if (!worth(size_penalty)) break;
      const int cell_h = height / rows;
      if (cell_h < min_size || cell_h > max_size) continue;
      const double score =
          std::abs(static_cast<double>(cell_w) / static_cast<double>(cell_h) - 1) + size_penalty;
      fn(Candidate{cols, rows, cell_w, cell_h, score});
    }
  }
}

// The smallest counts, from the most the minimum size allows, whose cells are
// no larger than the maximum size: the choice when no count fits the bounds.
std::pair<int, int> SmallestCounts(int width, int height, int min_size, int max_size) {
  auto smallest = [&](int extent) {
    int count = std::max(1, min_size > 0 ? extent / min_size : 1);
    while (extent / count > max_size && count <= extent) ++count;
    return count;
  };
  return {smallest(width), smallest(height)};
}

}  // namespace

std::pair<int, int> bestGridCounts(int width, int height, int min_size, int max_size) {
  bool have = false;
  Candidate best;
  ForEachValidConfiguration(
      width, height, min_size, max_size,
      [&](const Candidate& c) {
        if (!have || c.score < best.score) best = c;  // the earliest of equal scores stays
        have = true;
      },
      // A later candidate replaces the best only with a strictly lower score.
      [&](double least_score) { return !have || least_score < best.score; });
  if (have) return {best.cols, best.rows};
  return SmallestCounts(width, height, min_size, max_size);
}

GridAlphabet newGridAlphabet(std::string_view characters, std::string_view row_labels,
                             std::string_view col_labels) {
  GridAlphabet a;
  a.chars = DistinctKeys(characters);
  if (a.chars.size() < 2) a.chars = DistinctKeys(kDefaultCharacters);
  a.row_chars = row_labels.empty() ? a.chars : DistinctKeys(row_labels);
  a.col_chars = col_labels.empty() ? a.chars : DistinctKeys(col_labels);
  a.characters = EncodeUTF8(a.chars);
  return a;
}

std::pair<int, int> calculateOptimalCellSizes(int width, int height, double scale) {
  const double area_f = (static_cast<double>(width) / scale) * static_cast<double>(height) / scale;
  const auto area = static_cast<std::int64_t>(std::clamp(area_f, -9e18, 9e18));
  int min_size = 50;
  int max_size = 120;
  if (area < 1'500'000) {
    min_size = 30;
    max_size = 60;
  } else if (area < 2'500'000) {
    min_size = 30;
    max_size = 80;
  } else if (area < 4'000'000) {
    min_size = 40;
    max_size = 100;
  }
  const double aspect = static_cast<double>(width) / static_cast<double>(height);
  if (aspect > 2.5 || aspect < 0.4) max_size = max_size * 6 / 5;
  return {RoundToInt(min_size * scale), RoundToInt(max_size * scale)};
}

std::vector<Candidate> findValidGridConfigurations(int width, int height, int min_size,
                                                   int max_size) {
  std::vector<Candidate> out;
  ForEachValidConfiguration(
      width, height, min_size, max_size, [&](const Candidate& c) { out.push_back(c); },
      [](double) { return true; });
  return out;
}

std::pair<int, int> selectBestCandidate(const std::vector<Candidate>& candidates, int width,
                                        int height, int min_size, int max_size) {
  if (!candidates.empty()) {
    const Candidate* best = &candidates.front();
    for (const Candidate& c : candidates) {
      if (c.score < best->score) best = &c;
    }
    return {best->cols, best->rows};
  }
  return SmallestCounts(width, height, min_size, max_size);
}

std::pair<int, int> fitToAvailableRegions(int cols, int rows, int region_width, int region_height,
                                          std::int64_t region_count) {
  if (region_width < 1 || region_height < 1 || region_count < 1) return {cols, rows};
  while (true) {
    const std::int64_t across = CeilDiv(cols, region_width);
    const std::int64_t down = CeilDiv(rows, region_height);
    if (across * down <= region_count || (cols <= 2 && rows <= 2)) break;
    if (cols <= 2) {
      --rows;
    } else if (rows <= 2) {
      --cols;
    } else if (down > across) {
      --rows;
    } else {
      --cols;
    }
  }
  return {cols, rows};
}

GridPlan planTwoKeyGrid(int width, int height, int largest_cols, int largest_rows,
                        std::int64_t main_size, std::int64_t col_size) {
  struct Arrangement {
    std::int64_t rows, cols;
  };
  // Every (rows, cols) pair whose product fits the alphabet, cols ascending,
  // then rows ascending.
  auto arrangements = [&](std::int64_t alphabet) {
    std::vector<Arrangement> out;
    const std::int64_t max_cols = std::min<std::int64_t>(alphabet, largest_cols);
    for (std::int64_t i = 1; i <= max_cols; ++i) {
      const std::int64_t max_rows = std::min<std::int64_t>(alphabet / i, largest_rows);
      for (std::int64_t j = 1; j <= max_rows; ++j) out.push_back({j, i});
    }
    return out;
  };
  const std::vector<Arrangement> regions = arrangements(main_size);
  const std::vector<Arrangement> inside = arrangements(col_size);
  const double capacity = static_cast<double>(std::min<std::int64_t>(
      static_cast<std::int64_t>(largest_rows) * largest_cols, col_size * main_size));

  struct Best {
    std::int64_t total_cols, total_rows, cells, region_rows, region_cols;
    double score;
    bool two_d;
  };
  bool have = false;
  Best best{};
  for (const Arrangement& region : regions) {
    for (const Arrangement& in : inside) {
      const std::int64_t total_cols = region.cols * in.cols;
      // `inside` is ordered by columns, so no later arrangement fits either.
      if (total_cols > largest_cols) break;
      const std::int64_t total_rows = region.rows * in.rows;
      const std::int64_t cells = total_cols * total_rows;
      if (total_cols > largest_cols || total_rows > largest_rows || cells < 2) continue;
      const double ratio = (static_cast<double>(width) / static_cast<double>(total_cols)) /
                           (static_cast<double>(height) / static_cast<double>(total_rows));
      const double score =
          std::abs(ratio - 1) + 0.1 * (capacity - static_cast<double>(cells)) / capacity;
      const bool two_d = total_cols >= 2 && total_rows >= 2;
      bool take = !have;
      if (have) {
        if (two_d != best.two_d) {
          take = two_d;
        } else {
          take = score < best.score || (score == best.score && cells > best.cells);
        }
      }
      if (take) {
        best = {total_cols, total_rows, cells, in.rows, in.cols, score, two_d};
        have = true;
      }
    }
  }
  if (!have) {
    // Only reachable with fewer than two columns to spare; one row of one
    // region keeps the result usable.
    return {1, 1, 1, 1, 2, main_size};
  }
  return {static_cast<int>(best.total_rows),
          static_cast<int>(best.total_cols),
          static_cast<int>(best.region_rows),
          static_cast<int>(best.region_cols),
          2,
          main_size};
}

GridPlan planGridDimensions(int width, int height, double scale, int max_label_length,
                            const GridAlphabet& alphabet) {
  const auto [min_size, max_size] = calculateOptimalCellSizes(width, height, scale);
  auto [cols, rows] = bestGridCounts(width, height, min_size, max_size);
  cols = std::clamp(cols, 2, kMaxLines);
  rows = std::clamp(rows, 2, kMaxLines);
  const std::int64_t total = static_cast<std::int64_t>(cols) * rows;

  const auto c = static_cast<std::int64_t>(alphabet.chars.size());
  const auto r = static_cast<std::int64_t>(alphabet.row_chars.size());
  const auto k = static_cast<std::int64_t>(alphabet.col_chars.size());
  // Products of alphabet sizes saturate well above any cell count.
  auto mul = [](std::int64_t a, std::int64_t b) -> std::int64_t {
    constexpr std::int64_t kCap = std::int64_t{1} << 40;
    if (a == 0 || b == 0) return 0;
    return a > kCap / b ? kCap : std::min(a * b, kCap);
  };
  const std::int64_t two = mul(c, k);
  const std::int64_t three = mul(two, r);
  const int needed = two >= total ? 2 : (three >= total ? 3 : 4);
  const int length = std::min(max_label_length, needed);

  if (length == 2 && needed > 2) return planTwoKeyGrid(width, height, cols, rows, c, k);

  const std::int64_t capacity = length == 2 ? two : (length == 3 ? three : mul(c, three));
  if (capacity < total) {
    double root = std::sqrt(static_cast<double>(capacity) * static_cast<double>(width) /
                            static_cast<double>(height));
    if (!(root >= 1)) root = 1;
    cols = static_cast<int>(std::min(root, static_cast<double>(kMaxLines)));
    rows = static_cast<int>(std::max<std::int64_t>(1, capacity / cols));
  }
  const int region_height =
      length == 2 ? 1 : static_cast<int>(std::min<std::int64_t>(r, kMaxLines));
  const int region_width = static_cast<int>(std::min<std::int64_t>(k, kMaxLines));
  const std::int64_t region_count = length == 4 ? mul(c, c) : c;
  std::tie(cols, rows) =
      fitToAvailableRegions(cols, rows, region_width, region_height, region_count);
  return {rows, cols, region_height, region_width, length, region_count};
}

}  // namespace mivo::grid::detail
