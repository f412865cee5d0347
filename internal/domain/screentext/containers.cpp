// Grouping recognised words into containers, and moving between containers.
//
// The pair tests only ever join words that lie close together vertically, so
// the pairwise passes walk the words in order of their top edge and stop once
// the vertical distance exceeds what any test could accept. The outcome of
// the joins does not depend on the order in which pairs are tried.
#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "internal/domain/screentext/layout.hpp"
#include "internal/strutil/strutil.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::screentext {
namespace {

using geom::Rect;

// The result is the number of rows two rectangles share, or minus the vertical gap when they share
// none: 0..10 against 30..40 gives 10 - 30 = -20. Widening to 64 bits before subtracting keeps
// extreme coordinates from overflowing int.
int64_t vOverlap(const Rect& a, const Rect& b) {
  return int64_t{std::min(a.max.y, b.max.y)} - std::max(a.min.y, b.min.y);
}
// The sign runs opposite to vOverlap: positive is a gap, negative is the width of the shared
// columns.
int64_t hGap(const Rect& a, const Rect& b) {
  return int64_t{std::max(a.min.x, b.min.x)} - std::min(a.max.x, b.max.x);
}
int64_t area(const Rect& r) { return r.Empty() ? 0 : int64_t{r.Dx()} * r.Dy(); }

// Word indices sorted by the top edge of their bounds, for range queries over
// the top edge.
class YOrder {
 public:
  explicit YOrder(const std::vector<Word>& words) : words_(words), order_(words.size()) {
    std::iota(order_.begin(), order_.end(), 0);
    // The stable sort keeps words with equal tops in index order.
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
      return words[a].bounds.min.y < words[b].bounds.min.y;
    });
    // The tallest height bounds how far above a row a word can start and still reach it. It stays
    // 0 for an empty word list.
    for (const Word& w : words) hmax_ = std::max<int64_t>(hmax_, w.bounds.Dy());
  }
  int64_t hmax() const { return hmax_; }
  const std::vector<int>& order() const { return order_; }
  // Position in order() of the first word whose top is at least y.
  size_t lower(int64_t y) const {
    // Binary search works only because order_ is sorted by top edge. The result equals
    // order_.size() when no word starts at or below y.
    return std::partition_point(order_.begin(), order_.end(),
                                [&](int k) { return words_[k].bounds.min.y < y; }) -
           order_.begin();
  }
  // Calls f(k) for every word whose top lies in [lo, hi].
  template <class F>
  void each(int64_t lo, int64_t hi, F f) const {
    for (size_t p = lower(lo); p < order_.size(); ++p) {
      int k = order_[p];
      if (words_[k].bounds.min.y > hi) break;
      f(k);
    }
  }

 private:
  // Held by reference, so the word list must outlive this object and its top edges must not change
  // while it is in use.
  const std::vector<Word>& words_;
  std::vector<int> order_;
  int64_t hmax_ = 0;
};

// Tells whether some word fits wholly in the vertical gap between a and b and touches the columns
// both share. Rectangles that overlap vertically or share no column have no such gap, so the
// answer is false.
bool wordBetweenIn(const std::vector<Word>& words, const YOrder& ys, const Rect& a, const Rect& b) {
  const Rect& upper = b.min.y < a.min.y ? b : a;
  const Rect& lower = b.min.y < a.min.y ? a : b;
  if (lower.min.y < upper.max.y) return false;
  int left = std::max(upper.min.x, lower.min.x);
  int right = std::min(upper.max.x, lower.max.x);
  if (right <= left) return false;
  bool found = false;
  // The range covers tops inside the gap, edges included; the bottom is tested separately because
  // a word may start in the gap and still reach into the lower rectangle.
  ys.each(upper.max.y, lower.min.y, [&](int k) {
    const Rect& r = words[k].bounds;
    if (!found && r.max.y <= lower.min.y && r.min.x < right && r.max.x > left) found = true;
  });
  return found;
}

// Disjoint sets of word indices. A parent is never larger than its child, so a root is the
// smallest index of its set.
struct UnionFind {
  explicit UnionFind(int n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  int find(int x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  }
  void join(int a, int b) {
    a = find(a);
    b = find(b);
    // Linking the larger root under the smaller makes the final root independent of the order of
    // joins.
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
  std::vector<int> parent;
};

// Accepts plain digits only, after trimming; a sign or decimal point fails. Strings of equal
// length compare in numeric order, which is what makes the text comparison for nineteen digits
// valid.
bool isNumber(std::string_view text) {
  const std::string_view t = strutil::TrimSpace(text);
  if (t.empty() || t.size() > 19) return false;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
  }
  // Nineteen digits may exceed the signed 64-bit range.
  return t.size() < 19 || t <= "9223372036854775807";
}

}  // namespace

// Compares the three low bytes separately and ignores the top byte. A difference of 24 still
// passes: 0x10 against 0x28 is similar, 0x10 against 0x29 is not.
bool similarColour(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8) {
    int ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    if (std::abs(ca - cb) > 24) return false;
  }
  return true;
}

// Marks line numbers in two passes. The first needs strong evidence: a number with nothing to its
// left, a clear gap, and other rows starting at the same column as its right neighbour. The second
// adds numbers that merely line up with those already marked.
std::vector<bool> lineNumberGutter(const std::vector<Word>& words, int cell) {
  const int n = static_cast<int>(words.size());
  std::vector<bool> gutter(n, false);
  if (n == 0) return gutter;
  YOrder ys(words);
  std::vector<bool> number(n), has_left(n, false), non_number_left(n, false);
  for (int i = 0; i < n; ++i) number[i] = isNumber(words[i].text);
  auto row = [&](int i, auto f) {
    const Rect& w = words[i].bounds;
    // A word sharing a row with w has its bottom below w's top, so its own top is less than hmax
    // above that. This range therefore misses no such word, and vOverlap drops the extra ones.
    // Word i itself is visited too.
    ys.each(int64_t{w.min.y} + 1 - ys.hmax(), int64_t{w.max.y} - 1, [&](int k) {
      if (vOverlap(words[k].bounds, w) >= 1) f(k);
    });
  };
  for (int i = 0; i < n; ++i) {
    row(i, [&](int k) {
      if (words[k].bounds.max.x <= words[i].bounds.min.x) {
        has_left[i] = true;
        if (!number[k]) non_number_left[i] = true;
      }
    });
  }
  std::vector<int> candidates;
  for (int i = 0; i < n; ++i) {
    if (number[i] && !has_left[i]) candidates.push_back(i);
  }
  const int64_t two_cells = 2 * int64_t{cell};
  std::vector<int> marked;
  for (int w : candidates) {
    const Rect& wb = words[w].bounds;
    int r = -1;
    // Finds the nearest word starting strictly right of the number; equal left edges go to the
    // lower index, so the choice does not depend on visiting order.
    row(w, [&](int k) {
      const Rect& kb = words[k].bounds;
      if (kb.min.x <= wb.max.x) return;
      if (r < 0 || kb.min.x < words[r].bounds.min.x || (kb.min.x == words[r].bounds.min.x && k < r)) {
        r = k;
      }
    });
    // With a cell of 8, the neighbour must start at least 16 pixels after the number ends. A
    // number with no right neighbour is not marked in this pass.
    if (r < 0 || int64_t{words[r].bounds.min.x} - wb.max.x < two_cells) continue;
    int aligned = 0;
    for (int l = 0; l < n && aligned < 2; ++l) {
      const Rect& lb = words[l].bounds;
      if (vOverlap(lb, wb) >= 1) continue;
      // Left edges may differ by half a cell, or 4 pixels for a cell of 8.
      if (2 * std::abs(int64_t{lb.min.x} - words[r].bounds.min.x) > cell) continue;
      // A word with other text to its left is not the start of its row, so it is no evidence of a
      // code column. A number on the left does not disqualify it.
      if (non_number_left[l]) continue;
      ++aligned;
    }
    if (aligned >= 2) {
      gutter[w] = true;
      marked.push_back(w);
    }
  }
  // Numbers of different widths share a right edge, so "10" can follow from a marked "9" even when
  // its own neighbour is too close.
  for (int w : candidates) {
    if (gutter[w]) continue;
    for (int m : marked) {
      if (2 * std::abs(int64_t{words[w].bounds.max.x} - words[m].bounds.max.x) <= cell) {
        gutter[w] = true;
        // The push may reallocate the vector being iterated, so the break that follows is
        // required. The added word also serves as an anchor for later candidates.
        marked.push_back(w);
        break;
      }
    }
  }
  return gutter;
}

// Maps a line to the median gap between its neighbouring words. Lines with fewer than four words
// get no entry, and callers must handle that.
std::map<int, int> lineSpacing(const std::vector<Word>& words) {
  std::map<int, std::vector<std::pair<int, int>>> spans;
  for (const Word& w : words) {
    if (w.line > 0) spans[w.line].emplace_back(w.bounds.min.x, w.bounds.max.x);
  }
  std::map<int, int> spacing;
  for (auto& [line, list] : spans) {
    if (list.size() < 4) continue;
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> gaps;
    for (size_t i = 1; i < list.size(); ++i) gaps.push_back(list[i].first - list[i - 1].second);
    std::sort(gaps.begin(), gaps.end());
    // For an even number of gaps this takes the upper of the two middle ones. Gaps 4, 5 and 30
    // give 5, so one wide column break does not distort the result.
    spacing[line] = gaps[gaps.size() / 2];
  }
  return spacing;
}

std::vector<Word> lineTall(const std::vector<Word>& words, int cell) {
  std::map<int, std::pair<int, int>> extent;
  for (const Word& w : words) {
    if (w.line == 0) continue;
    auto [it, fresh] = extent.try_emplace(w.line, w.bounds.min.y, w.bounds.max.y);
    if (!fresh) {
      it->second.first = std::min(it->second.first, w.bounds.min.y);
      it->second.second = std::max(it->second.second, w.bounds.max.y);
    }
  }
  const int64_t tall = 5 * int64_t{cell} / 2;
  for (auto& [line, e] : extent) {
    int64_t h = int64_t{e.second} - e.first;
    if (h < tall) {
      // An odd remainder goes to the bottom: a height of 19 with a target of 20 grows by 0 above
      // and 1 below.
      int64_t d = tall - h;
      e.first = static_cast<int>(e.first - d / 2);
      e.second = static_cast<int>(e.second + (d - d / 2));
    }
  }
  std::vector<Word> out = words;
  for (Word& w : out) {
    if (w.line == 0) continue;
    const auto& e = extent[w.line];
    w.bounds.min.y = e.first;
    w.bounds.max.y = e.second;
  }
  return out;
}

// Decides by distance alone whether two words may belong together, with separate rules for an icon
// beside text, words on one row, and stacked words. Colours, borders and words in between are left
// to the caller.
bool near(int cell, const std::map<int, int>* spacing, const Word& a, const Word& b) {
  const Rect& ra = a.bounds;
  const Rect& rb = b.bounds;
  const int64_t overlap = vOverlap(ra, rb);
  const int64_t vgap = -overlap;
  const int64_t hgap = hGap(ra, rb);
  const int64_t min_h = std::min(ra.Dy(), rb.Dy());
  // An icon joins text only sideways: they must share at least half the smaller height and lie at
  // most two cells apart.
  if (a.icon != b.icon) return 2 * overlap >= min_h && hgap <= 2 * int64_t{cell};
  // Words count as one row even with a vertical gap of up to half the smaller height; for two
  // words 20 high that is 10 pixels.
  if (2 * vgap <= min_h) {
    int64_t limit = 4 * int64_t{cell};
    // The limit starts at four cells, and known spacing can only lower it. With a cell of 8 and a
    // median gap of 10 it falls from 32 to 20. Words of the same line keep the full limit.
    if (a.line != b.line && spacing != nullptr) {
      if (auto it = spacing->find(a.line); it != spacing->end()) {
        limit = std::min(limit, 2 * int64_t{it->second});
      }
      if (auto it = spacing->find(b.line); it != spacing->end()) {
        limit = std::min(limit, 2 * int64_t{it->second});
      }
    }
    return hgap <= limit;
  }
  const Rect& upper = rb.min.y < ra.min.y ? rb : ra;
  const Rect& lower = rb.min.y < ra.min.y ? ra : rb;
  // Stacked words must share one cell of columns, or the full width of the narrower word if that
  // is less; otherwise very narrow words could not stack.
  const int64_t need = std::min<int64_t>({cell, upper.Dx(), lower.Dx()});
  // The upper word must be at least two thirds as tall as the lower. Heights 16 over 10 pass, but
  // 10 over 16 fail since 30 < 32, so a heading attaches to the text below it and small text does
  // not attach to a heading beneath.
  return -hgap >= need && vgap <= 2 * int64_t{std::max(upper.Dy(), lower.Dy())} &&
         3 * int64_t{upper.Dy()} >= 2 * int64_t{lower.Dy()};
}

// Sorts the words on every call; findContainers shares one index through wordBetweenIn instead.
bool wordBetween(const std::vector<Word>& words, const Rect& a, const Rect& b) {
  YOrder ys(words);
  return wordBetweenIn(words, ys, a, b);
}

// Finds rows whose background differs from a matching pair of rows above and below, such as a
// selected list entry. The colour test in findContainers would split these, so it joins the
// triples separately.
std::vector<Triple> highlightedItems(const std::vector<Word>& tall, const std::vector<bool>& gutter,
                                     int cell) {
  const int n = static_cast<int>(tall.size());
  YOrder ys(tall);
  std::vector<Triple> out;
  std::vector<int> nbrs;
  for (int i = 0; i < n; ++i) {
    const Rect& ib = tall[i].bounds;
    nbrs.clear();
    // Stacked words may be two heights apart. A neighbour above can start one more height higher,
    // hence three heights upward but only two downward.
    ys.each(int64_t{ib.min.y} - 3 * ys.hmax(), int64_t{ib.max.y} + 2 * ys.hmax(), [&](int d) {
      if (d == i || gutter[d] != gutter[i]) return;
      const Rect& db = tall[d].bounds;
      if (vOverlap(db, ib) > 0) return;
      if (2 * std::abs(int64_t{db.min.x} - ib.min.x) > cell) return;
      if (!near(cell, nullptr, tall[d], tall[i])) return;
      nbrs.push_back(d);
    });
    // The words arrive in top order; sorting by index fixes the order of the resulting triples.
    std::sort(nbrs.begin(), nbrs.end());
    std::vector<int> above, below;
    for (int d : nbrs) (ib.min.y < tall[d].bounds.max.y ? below : above).push_back(d);
    const uint32_t ci = tall[i].background;
    for (int a : above) {
      const uint32_t ca = tall[a].background;
      for (int b : below) {
        const uint32_t cb = tall[b].background;
        // A background of 0 counts as no known colour. The rows above and below must not
        // contradict each other, but only the upper one and the item itself need a known colour.
        if (ca != 0 && cb != 0 && !similarColour(ca, cb)) continue;
        if (ca == 0 || ci == 0) continue;
        if (!similarColour(ca, ci)) out.push_back({a, i, b});
      }
    }
  }
  return out;
}

Rect boundsOf(const std::vector<Word>& words, const Group& group) {
  Rect r;
  for (int k : group) r = r.Union(words[k].bounds);
  return r;
}

// True when the overlap covers at least half the smaller area. A 10 by 10 square overlapped by 5
// columns gives 2 * 50 >= 100 and passes; 4 columns give 80 and fail.
bool mostlyInside(const Rect& r, const Rect& q) {
  Rect inter = r.Intersect(q);
  if (inter.Empty()) return false;
  return 2 * area(inter) >= std::min(area(r), area(q));
}

// Needs words of the group on two opposite sides of r, each sharing columns or rows with it. Above
// and right alone is not enough, as in an L-shaped arrangement.
bool surrounded(const std::vector<Word>& words, const Rect& r, const Group& group) {
  bool above = false, below = false, left = false, right = false;
  for (int k : group) {
    const Rect& w = words[k].bounds;
    const bool cols = w.min.x < r.max.x && r.min.x < w.max.x;
    const bool rows = w.min.y < r.max.y && r.min.y < w.max.y;
    if (cols && w.max.y <= r.min.y) above = true;
    if (cols && w.min.y >= r.max.y) below = true;
    if (rows && w.max.x <= r.min.x) left = true;
    if (rows && w.min.x >= r.max.x) right = true;
  }
  return (above && below) || (left && right);
}

namespace {

// The caller must pass bounds that match the groups. The smaller rectangle is tested against the
// words of the larger group, not just its bounds, since a bounding box may contain empty corners.
bool nestedBounds(const std::vector<Word>& words, const Group& a, const Rect& ba, const Group& b,
                  const Rect& bb) {
  if (!ba.Overlaps(bb)) return false;
  const bool a_smaller = area(ba) <= area(bb);
  const Rect& small = a_smaller ? ba : bb;
  const Rect& large = a_smaller ? bb : ba;
  return mostlyInside(small, large) && surrounded(words, small, a_smaller ? b : a);
}

}  // namespace

bool nested(const std::vector<Word>& words, const Group& a, const Group& b) {
  return nestedBounds(words, a, boundsOf(words, a), b, boundsOf(words, b));
}

std::vector<Group> mergeNested(const std::vector<Word>& words, std::vector<Group> groups) {
  std::vector<Rect> bounds;
  for (const Group& g : groups) bounds.push_back(boundsOf(words, g));
  // Requires i < j, so erasing j leaves i in place. Both vectors must change together because they
  // are indexed in parallel. Appended members mean a merged group is no longer sorted by index.
  auto merge = [&](size_t i, size_t j) {
    groups[i].insert(groups[i].end(), groups[j].begin(), groups[j].end());
    bounds[i] = bounds[i].Union(bounds[j]);
    groups.erase(groups.begin() + j);
    bounds.erase(bounds.begin() + j);
  };
  // Pairs are searched in (i, j) order. After merging into group g, every
  // pair before (g, ...) that does not involve g was already found apart, so
  // only (p, g) for p < g needs checking before the scan resumes at g.
  size_t from = 0;
  // Each round merges one pair or returns, so the loop ends. For {2}, {0, 1}, {4}, where 0 and 1
  // enclose the others, the first two merge into {2, 0, 1}; its larger bounds then take in 4.
  for (;;) {
    bool merged = false;
    for (size_t p = 0; p < from && !merged; ++p) {
      if (nestedBounds(words, groups[p], bounds[p], groups[from], bounds[from])) {
        merge(p, from);
        from = p;
        merged = true;
      }
    }
    for (size_t i = from; i < groups.size() && !merged; ++i) {
      for (size_t j = i + 1; j < groups.size(); ++j) {
        if (nestedBounds(words, groups[i], bounds[i], groups[j], bounds[j])) {
          merge(i, j);
          from = i;
          merged = true;
          break;
        }
      }
    }
    if (!merged) return groups;
  }
}

// Closeness, colour and in-between tests use the stretched words; gutter detection, borders,
// nesting and the final order use the original bounds. Both lists share indices, so results can be
// mixed.
std::vector<Group> findContainers(const std::vector<Word>& words, int cell) {
  const int n = static_cast<int>(words.size());
  if (n == 0) return {};
  const std::vector<bool> gutter = lineNumberGutter(words, cell);
  const std::map<int, int> spacing = lineSpacing(words);
  const std::vector<Word> tall = lineTall(words, cell);
  YOrder ys(tall);
  UnionFind uf(n);

  // A border is stored as a distance from the word's edge, and 0 means none. It separates only if
  // it lies within the gap: with an upper bottom at 16 and a lower top at 20, a distance of 4
  // separates and 5 does not.
  auto separated = [&](int i, int j) {
    const Word& wi = words[i];
    const Word& wj = words[j];
    const Word& upper = wj.bounds.min.y < wi.bounds.min.y ? wj : wi;
    const Word& lower = wj.bounds.min.y < wi.bounds.min.y ? wi : wj;
    if (lower.bounds.min.y < upper.bounds.max.y) return false;
    if (upper.border_below > 0 &&
        int64_t{upper.bounds.max.y} + upper.border_below <= lower.bounds.min.y) {
      return true;
    }
    return lower.border_above > 0 &&
           int64_t{lower.bounds.min.y} - lower.border_above >= upper.bounds.max.y;
  };
  auto joinable = [&](int i, int j) {
    if (gutter[i] != gutter[j]) return false;
    if (separated(i, j)) return false;
    if (tall[i].background != 0 && tall[j].background != 0 &&
        !similarColour(tall[i].background, tall[j].background)) {
      return false;
    }
    if (!near(cell, &spacing, tall[i], tall[j])) return false;
    return !wordBetweenIn(tall, ys, tall[i].bounds, tall[j].bounds);
  };

  // No test joins words further apart vertically than twice the tallest
  // height, so each word only meets the words just below it in top order.
  const std::vector<int>& order = ys.order();
  for (size_t a = 0; a < order.size(); ++a) {
    const int i = order[a];
    for (size_t b = a + 1; b < order.size(); ++b) {
      const int j = order[b];
      // Later words start no higher than this one, so the rest can be skipped for word i too.
      if (int64_t{tall[j].bounds.min.y} - tall[i].bounds.max.y > 2 * ys.hmax()) break;
      // Passing the lower index first fixes which word counts as the upper one when tops are
      // equal.
      if (joinable(std::min(i, j), std::max(i, j))) uf.join(i, j);
    }
  }
  // These joins skip the colour, border and in-between tests that joinable applies.
  for (const Triple& t : highlightedItems(tall, gutter, cell)) {
    uf.join(t.above, t.item);
    uf.join(t.item, t.below);
  }

  std::vector<int> slot(n, -1);
  std::vector<Group> groups;
  // Visiting indices in ascending order leaves each group sorted and orders the groups by their
  // first word.
  for (int i = 0; i < n; ++i) {
    int root = uf.find(i);
    if (slot[root] < 0) {
      slot[root] = static_cast<int>(groups.size());
      groups.emplace_back();
    }
    groups[slot[root]].push_back(i);
  }
  std::vector<Group> plain, gutters;
  // Both kinds of join require equal gutter flags, so the first word speaks for its whole group.
  // Gutters stay out of mergeNested so that surrounding text cannot absorb them.
  for (Group& g : groups) (gutter[g.front()] ? gutters : plain).push_back(std::move(g));
  std::vector<Group> out = mergeNested(words, std::move(plain));
  for (Group& g : gutters) out.push_back(std::move(g));

  std::vector<Rect> bounds;
  for (const Group& g : out) bounds.push_back(boundsOf(words, g));
  std::vector<int> idx(out.size());
  std::iota(idx.begin(), idx.end(), 0);
  // Top edge first, then left edge: a gutter level with its code comes before it because it starts
  // further left.
  std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) {
    if (bounds[a].min.y != bounds[b].min.y) return bounds[a].min.y < bounds[b].min.y;
    return bounds[a].min.x < bounds[b].min.x;
  });
  std::vector<Group> sorted;
  sorted.reserve(out.size());
  for (int k : idx) sorted.push_back(std::move(out[k]));
  return sorted;
}

// ---- moving between containers ----

Facing facing(std::string_view direction, const Rect& c, const Rect& k) {
  // The sideways gap is clamped to 0, so blocks that share any rows or columns count as exactly in
  // line.
  const int64_t hgap = std::max<int64_t>(hGap(c, k), 0);
  const int64_t vgap = std::max<int64_t>(-vOverlap(c, k), 0);
  if (direction == "h") {
    return {int64_t{c.min.x} - k.max.x, vgap, int64_t{k.max.x} <= int64_t{c.min.x} + 4};
  }
  if (direction == "k") {
    return {int64_t{c.min.y} - k.max.y, hgap, int64_t{k.max.y} <= int64_t{c.min.y} + 4};
  }
  // Distance may be negative within the 4 pixel tolerance: if c ends at 100, a k starting at 97
  // gives -3 and is accepted, while 95 is rejected.
  if (direction == "l") {
    return {int64_t{k.min.x} - c.max.x, vgap, int64_t{k.min.x} >= int64_t{c.max.x} - 4};
  }
  return {int64_t{k.min.y} - c.max.y, hgap, int64_t{k.min.y} >= int64_t{c.max.y} - 4};
}

std::optional<int> Text::toward(int node, const std::vector<int>& candidates,
                                std::string_view direction) const {
  const Rect& cur = tree_[node].bounds;
  // Candidates in line are tried alone first, so one at distance 100 beats another at distance 20
  // and offset 10. Only if none exists does the score decide, where distance 30 with offset 2
  // scores 34 and beats 20 with offset 10 at 40. Ties keep the earlier candidate.
  for (bool in_line : {true, false}) {
    std::optional<int> best;
    int64_t best_score = 0;
    for (int k : candidates) {
      Facing f = facing(direction, cur, tree_[k].bounds);
      if (!f.ok || (in_line && f.offset != 0)) continue;
      int64_t score = f.distance + 2 * f.offset;
      if (!best || score < best_score) {
        best = k;
        best_score = score;
      }
    }
    if (best) return best;
  }
  // Blocks that overlap too deeply to face each other are compared by their centres. Squared
  // distances suffice, as only their order matters.
  const geom::Point cc = cur.Center();
  std::optional<int> best;
  int64_t best_dist = 0;
  for (int k : candidates) {
    const Rect& r = tree_[k].bounds;
    if (!r.Overlaps(cur)) continue;
    const geom::Point kc = r.Center();
    bool ok = direction == "h"   ? kc.x < cc.x
              : direction == "k" ? kc.y < cc.y
              : direction == "l" ? kc.x > cc.x
                                 : kc.y > cc.y;
    if (!ok) continue;
    const int64_t dx = int64_t{kc.x} - cc.x, dy = int64_t{kc.y} - cc.y;
    const int64_t dist = dx * dx + dy * dy;
    if (!best || dist < best_dist) {
      best = k;
      best_dist = dist;
    }
  }
  return best;
}

std::optional<Container> Text::neighbor(int index, std::string_view direction) const {
  const int n = static_cast<int>(containers_.size());
  if (index < 0 || index >= n) return std::nullopt;
  if (direction == "w") return containers_[(index + 1) % n];
  // Adding n - 1 rather than subtracting 1 keeps the remainder non-negative at index 0.
  if (direction == "W") return containers_[(index + n - 1) % n];
  // Unknown directions must be stopped here, because facing and toward treat anything other than
  // h, k and l as down.
  if (direction != "h" && direction != "j" && direction != "k" && direction != "l") {
    return std::nullopt;
  }
  int node = containers_[index].node;
  std::vector<int> candidates;
  // Searches among the siblings first, then repeats from the parent with the parent's bounds. The
  // climb ends once the parent index falls outside the tree.
  while (node >= 0 && node < static_cast<int>(tree_.size())) {
    candidates.clear();
    const int parent = tree_[node].parent;
    for (int k = 0; k < static_cast<int>(tree_.size()); ++k) {
      if (k != node && tree_[k].parent == parent) candidates.push_back(k);
    }
    // The match may be an inner node: moving up from a block below two side by side returns the
    // row that spans both.
    if (auto found = toward(node, candidates, direction)) return tree_[*found];
    node = parent;
  }
  return std::nullopt;
}

}  // namespace mivo::screentext
