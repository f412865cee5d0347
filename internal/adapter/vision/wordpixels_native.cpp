/*
 * Measures one word by scanning the pixels in and around its box. MeasureWordPixels is the way in:
 * it first finds the runs of ink columns, then cuts them into characters, either near the
 * recogniser's columns or at the gaps in the ink. The background colour and the rule search do not
 * depend on the ink, so they are worked out even when none was found. The helpers share only the
 * picture copy, which they read and never change, and each clamps its own window to the picture.
 */
#include "internal/adapter/vision/wordpixels_native.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace mivo::vision::native {

namespace {

// Whole pixels of a float coordinate; NaN and values far off any picture
// are held to a range no arithmetic here can overflow.
constexpr double kFar = 1 << 28;
int Floor(double v) { return std::isnan(v) ? 0 : static_cast<int>(std::clamp(std::floor(v), -kFar, kFar)); }
int Ceil(double v) { return std::isnan(v) ? 0 : static_cast<int>(std::clamp(std::ceil(v), -kFar, kFar)); }

struct Run {
  int start = 0;
  int length = 0;
  // The first column after the run, so a run covers start up to but not including End().
  int End() const { return start + length; }
};

// Does no bounds check; callers must clamp x and y to the picture first.
const std::uint8_t* At(const PixelCopy& copy, int x, int y) {
  return copy.pix + (static_cast<std::size_t>(y) * static_cast<std::size_t>(copy.width) + static_cast<std::size_t>(x)) * 4;
}

int LumaAt(const PixelCopy& copy, int x, int y) {
  const std::uint8_t* p = At(copy, x, y);
  return Luma(p[0], p[1], p[2]);
}

// Takes the commonest luma on the window's border as the background and returns the unbroken
// stretches of columns that hold ink, left to right. The window is two columns wider than the box
// on each side but no taller. One under two columns or rows, after clamping, gives no runs.
std::vector<Run> FindInkRuns(const PixelCopy& copy, const WordBox& box) {
  const int bl = std::max(0, Floor(box.x) - 2);
  const int br = std::min(Ceil(box.x + box.width) + 2, copy.width);
  const int bt = std::max(0, Floor(box.y));
  const int bb = std::min(Ceil(box.y + box.height), copy.height);
  if (bl + 1 >= br || bt + 1 >= bb) return {};
  std::array<int, 256> counts{};
  for (int c = bl; c < br; ++c) {
    ++counts[static_cast<std::size_t>(LumaAt(copy, c, bt))];
    ++counts[static_cast<std::size_t>(LumaAt(copy, c, bb - 1))];
  }
  for (int r = bt; r < bb; ++r) {
    ++counts[static_cast<std::size_t>(LumaAt(copy, bl, r))];
    ++counts[static_cast<std::size_t>(LumaAt(copy, br - 1, r))];
  }
  int background = 0;
  // The comparison is strict and starts from 0, so on a tie the darker luma wins.
  for (int l = 1; l < 256; ++l) {
    if (counts[static_cast<std::size_t>(l)] > counts[static_cast<std::size_t>(background)]) background = l;
  }
  auto ink = [&](int c) {
    for (int r = bt; r < bb; ++r) {
      // One pixel is enough to make its column ink, and the contrast counts in both directions: on
      // a background of 200 ink is 135 or darker, on one of 30 it is 95 or lighter.
      if (std::abs(LumaAt(copy, c, r) - background) >= 65) return true;
    }
    return false;
  };
  std::vector<Run> runs;
  int start = -1;
  // Runs one step past the last column so that a run touching the right edge is closed too: with
  // br 20 and ink in columns 17 to 19, the step at 20 stores start 17, length 3. Testing c < br
  // first keeps that step from reading a pixel.
  for (int c = bl; c <= br; ++c) {
    const bool is_ink = c < br && ink(c);
    if (is_ink && start < 0) start = c;
    if (!is_ink && start >= 0) {
      runs.push_back({start, c - start});
      start = -1;
    }
  }
  return runs;
}

// Needs at least one run and exactly n columns, which MeasureWordPixels checks. The outer cuts
// come from the ink itself; the recogniser's columns only place the cuts between characters.
std::vector<ColumnRange> CutAtVisionColumns(const std::vector<Run>& runs, const std::vector<ColumnRange>& columns,
                                            int n, int radius) {
  auto gap = [&](int c) {
    if (c < 0) return true;
    return std::none_of(runs.begin(), runs.end(), [c](const Run& r) { return c >= r.start && c < r.End(); });
  };
  std::vector<int> cuts{runs.front().start};
  for (int i = 1; i < n; ++i) {
    const ColumnRange& prev = columns[static_cast<std::size_t>(i - 1)];
    const ColumnRange& next = columns[static_cast<std::size_t>(i)];
    // Halfway between the end of one character and the start of the next: start 10, length 20 and
    // next start 34 give (10 + 20 + 34) / 2 = 32. The sum is taken in 64 bits so that it cannot
    // overflow.
    const int mid = static_cast<int>((static_cast<std::int64_t>(prev.start) + prev.length + next.start) / 2);
    int taken = mid;
    // Looks outwards from the midpoint, left before right at each distance. With no gap within
    // radius the cut stays at the midpoint, through the ink.
    for (int k = 0; k <= radius; ++k) {
      if (gap(mid - k)) {
        taken = mid - k;
        break;
      }
      if (gap(mid + k)) {
        taken = mid + k;
        break;
      }
    }
    // Keeps the cuts strictly rising, so each range is at least one column wide: after a cut at
    // 40, one found at 38 becomes 41.
    cuts.push_back(std::max(taken, cuts.back() + 1));
  }
  cuts.push_back(std::max(cuts.back() + 1, runs.back().End()));
  std::vector<ColumnRange> out;
  for (int i = 0; i < n; ++i) {
    out.push_back({cuts[static_cast<std::size_t>(i)],
                   cuts[static_cast<std::size_t>(i) + 1] - cuts[static_cast<std::size_t>(i)]});
  }
  return out;
}

std::optional<std::vector<ColumnRange>> CutAtInkGaps(std::vector<Run> runs, int n) {
  // Joins the two neighbours with the narrowest gap, the leftmost on a tie, until n runs are left.
  // Runs 10 to 13, 16 to 18 and 25 to 29 with n = 2 have gaps of 2 and 6, so the first two become
  // one run from 10 to 18.
  while (static_cast<int>(runs.size()) > n) {
    std::size_t best = 0;
    for (std::size_t i = 1; i + 1 < runs.size(); ++i) {
      if (runs[i + 1].start - runs[i].End() < runs[best + 1].start - runs[best].End()) best = i;
    }
    runs[best].length = runs[best + 1].End() - runs[best].start;
    runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(best) + 1);
  }
  // Touching characters leave fewer runs than characters, and a run is never split here, so there
  // is no answer.
  if (static_cast<int>(runs.size()) < n) return std::nullopt;
  double half_gap = 1.0;
  if (n > 1) {
    double sum = 0;
    for (std::size_t i = 0; i + 1 < runs.size(); ++i) sum += runs[i + 1].start - runs[i].End();
    half_gap = std::max(1.0, sum / (n - 1) * 0.5);
  }
  std::vector<ColumnRange> out;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // Neighbours meet in the middle of their gap, and the outer edges get half the average gap.
    // For runs 10 to 18 and 25 to 29 the half gap is 3, which gives start 7, length 15 and start
    // 22, length 11.
    const double start = i == 0 ? runs[0].start - half_gap : (runs[i - 1].End() + runs[i].start) * 0.5;
    const double end =
        i + 1 == runs.size() ? runs[i].End() + half_gap : (runs[i].End() + runs[i + 1].start) * 0.5;
    out.push_back({static_cast<int>(std::max(0.0, start)), static_cast<int>(std::max(1.0, end - start))});
  }
  return out;
}

std::uint32_t EstimateBackground(const PixelCopy& copy, const WordBox& box) {
  const int bl = std::max(0, Floor(box.x) - 2);
  const int br = std::min(Ceil(box.x + box.width) + 2, copy.width);
  const int bt = std::max(0, Floor(box.y) - 2);
  const int bb = std::min(Ceil(box.y + box.height) + 2, copy.height);
  if (bl + 1 >= br || bt + 1 >= bb) return 0;
  std::array<std::uint16_t, 4096> counts{};
  int best = 0;
  auto count = [&](int x, int y) {
    const std::uint8_t* p = At(copy, x, y);
    // Each channel is cut to 16 levels, so nearly equal shades share a counter. Red 250, green
    // 128, blue 7 falls in 15 * 256 + 8 * 16 + 0 = 3968, which the return line unpacks to
    // 0xF08000.
    const int c = (p[0] / 16) * 256 + (p[1] / 16) * 16 + p[2] / 16;
    auto& n = counts[static_cast<std::size_t>(c)];
    // Stops at the top of the 16-bit counter instead of wrapping to 0.
    if (n < 65535) ++n;
    if (n > counts[static_cast<std::size_t>(best)]) best = c;
  };
  for (int c = bl; c < br; ++c) count(c, bt);
  for (int c = bl; c < br; ++c) count(c, bb - 1);
  for (int r = bt; r < bb; ++r) count(bl, r);
  for (int r = bt; r < bb; ++r) count(br - 1, r);
  const auto b = static_cast<std::uint32_t>(best);
  return ((b >> 8) << 20) | (((b >> 4) & 15) << 12) | ((b & 15) << 4);
}

std::uint32_t RgbAt(const PixelCopy& copy, int x, int y) {
  const std::uint8_t* p = At(copy, x, y);
  return (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
}

bool Near(std::uint32_t a, std::uint32_t b) {
  for (int shift : {16, 8, 0}) {
    // Each channel is judged by itself: 100 and 112 are near, 100 and 113 are not.
    if (std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)) > 12) return false;
  }
  return true;
}

void FindRuleDistances(const PixelCopy& copy, const WordBox& box, const LineSamples& line, WordPixels& out) {
  if (line.raw_right <= line.raw_left) return;
  // The lower limit of 1 leaves room for the ring, which is read one pixel to the left of and
  // above this corner.
  const int cl = std::max(1, Floor(box.x));
  const int cr = std::min(Ceil(box.x + box.width) + 1, copy.width);
  const int ct = std::max(1, Floor(box.y));
  const int cb = std::min(Ceil(box.y + box.height) + 1, copy.height);
  if (cr < cl || cb < ct) return;
  // The ring's colours, at most 64 of them, counted in visiting order.
  std::array<std::uint32_t, 64> colours{};
  std::array<int, 64> counts{};
  std::size_t used = 0;
  auto count = [&](int x, int y) {
    const std::uint32_t c = RgbAt(copy, x, y);
    for (std::size_t i = 0; i < used; ++i) {
      if (colours[i] == c) {
        ++counts[i];
        return;
      }
    }
    if (used < colours.size()) {
      colours[used] = c;
      counts[used++] = 1;
    }
  };
  for (int c = cl - 1; c <= cr - 1; ++c) {
    count(c, ct - 1);
    count(c, cb - 1);
  }
  for (int r = ct - 1; r <= cb - 1; ++r) {
    count(cl - 1, r);
    count(cr - 1, r);
  }
  std::uint32_t ring = 0;
  int ring_count = -1;
  for (std::size_t i = 0; i < used; ++i) {
    // On equal counts the smaller colour value wins, so the choice does not hang on which was met
    // first.
    if (counts[i] > ring_count || (counts[i] == ring_count && colours[i] < ring)) {
      ring = colours[i];
      ring_count = counts[i];
    }
  }
  const int step = std::max(1, line.step);
  auto is_rule = [&](int row) {
    if (line.right <= line.left || row < 0 || row >= copy.height) return false;
    int samples = 0, matching = 0;
    std::optional<std::uint32_t> reference;
    for (int x = line.left; x < line.right; x += step) {
      ++samples;
      const std::uint32_t c = RgbAt(copy, x, row);
      // A pixel in the ring's colour still counts as a sample but not as a match, so gaps in a
      // line speak against it.
      if (Near(c, ring)) continue;
      if (!reference) reference = c;
      if (Near(c, *reference)) ++matching;
    }
    // At least 90 in 100 samples must resemble the first pixel that differs from the ring: of 50
    // samples, 45 make a rule and 44 do not.
    return static_cast<std::int64_t>(matching) * 100 >= static_cast<std::int64_t>(samples) * 90 && samples > 0;
  };
  const int y_top = Floor(box.y);
  const int y_bottom = Ceil(box.y + box.height);
  // Searches up to three word heights each way, nearest row first. A box from 100 to 120 looks at
  // rows 99 down to 40 and 120 up to 179. A rule in row 97 gives 3 above and one in row 120 gives
  // 1 below, so 0 is left to mean none.
  const int reach = 3 * (y_bottom - y_top);
  for (int r = y_top - 1; r >= std::max(0, y_top - reach); --r) {
    if (is_rule(r)) {
      out.border_above = y_top - r;
      break;
    }
  }
  for (int r = y_bottom; r <= std::min(y_bottom + reach, copy.height) - 1; ++r) {
    if (is_rule(r)) {
      out.border_below = r - y_bottom + 1;
      break;
    }
  }
}

}  // namespace

WordPixels MeasureWordPixels(const PixelCopy& copy, const WordBox& box, const LineSamples& line, int n,
                             const std::vector<ColumnRange>* vision_columns, int radius) {
  WordPixels out;
  if (copy.pix == nullptr || copy.width <= 0 || copy.height <= 0) return out;
  n = std::max(1, n);
  const std::vector<Run> runs = FindInkRuns(copy, box);
  if (!runs.empty()) {
    out.ink = ColumnRange{runs.front().start, runs.back().End() - runs.front().start};
    // A column list of any other size cannot be matched to the characters, so the ink gaps decide
    // instead.
    if (vision_columns != nullptr && static_cast<int>(vision_columns->size()) == n) {
      out.characters = CutAtVisionColumns(runs, *vision_columns, n, std::max(0, radius));
    } else {
      out.characters = CutAtInkGaps(runs, n);
    }
  }
  out.background = EstimateBackground(copy, box);
  FindRuleDistances(copy, box, line, out);
  return out;
}

}  // namespace mivo::vision::native
