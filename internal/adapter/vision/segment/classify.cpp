// Classification of measured blobs: kinds, containment, text glyphs, word
// and phrase groups, controls with their captions, and the final list.
#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "internal/adapter/vision/segment/segment_internal.hpp"

namespace mivo::segment::detail {
namespace {

// Blob kinds.
constexpr std::uint8_t kPlain = 0;
// Long and thin, or a large sparse outline. A line is not accepted as a holder of other blobs.
constexpr std::uint8_t kLine = 1;
// A large box filled to at least 85 percent; whatever it owns is left out of the result.
constexpr std::uint8_t kSolid = 2;
// An item-sized blob with content: it is reported itself and hides what it owns.
constexpr std::uint8_t kControl = 3;
// A holder that is too large for an item or has several parts. It is not reported, but its
// contents can be.
constexpr std::uint8_t kContainer = 4;

// Blobs up to this count are weak evidence: SameInk does not compare their contrast strength,
// SameLabel lets them stack, and they cannot turn a holder that is no frame into a control.
constexpr std::int64_t kFewPixels = 12;

// Whether a's box contains b's (edges may coincide).
bool Contains(const Blob& a, const Blob& b) {
  return a.min_x <= b.min_x && a.min_y <= b.min_y && a.max_x >= b.max_x && a.max_y >= b.max_y;
}

std::int64_t Area(const Blob& b) { return b.Width() * b.Height(); }

// Union-find with path halving.
class Sets {
 public:
  explicit Sets(std::size_t n) : parent_(n) {
    for (std::size_t i = 0; i < n; ++i) parent_[i] = static_cast<std::int64_t>(i);
  }
  // Each step links x to its grandparent, which shortens the path for later lookups.
  std::int64_t Find(std::int64_t x) {
    while (parent_[x] != x) {
      parent_[x] = parent_[parent_[x]];
      x = parent_[x];
    }
    return x;
  }
  // Points the root of `later` at the root of `earlier`.
  void Join(std::int64_t earlier, std::int64_t later) {
    const std::int64_t a = Find(earlier), b = Find(later);
    // The surviving root need not be the lowest index: after Join(0, 5), Join(1, 5) makes 1 the
    // root of all three.
    if (a != b) parent_[b] = a;
  }

 private:
  std::vector<std::int64_t> parent_;
};

geom::Rect Unite(const geom::Rect& a, const geom::Rect& b) { return a.Union(b); }

// Holder per blob: the smallest other blob (not a line) whose box contains
// it and is larger; on equal areas the lowest index.
std::vector<std::int64_t> Holders(const std::vector<Blob>& blobs,
                                  const std::vector<std::uint8_t>& kind) {
  const Grid grid(blobs, {});
  std::vector<std::int64_t> holder(blobs.size(), -1);
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    const Blob& b = blobs[i];
    const std::int64_t area = Area(b);
    std::int64_t best = -1, best_area = 0;
    // A box that contains b also covers its centre, so looking up that single point is enough to
    // find the candidates.
    auto [first, last] = grid.At((b.min_x + b.max_x) / 2, (b.min_y + b.max_y) / 2);
    for (const std::int32_t* p = first; p != last; ++p) {
      const std::int64_t j = *p;
      if (j == static_cast<std::int64_t>(i) || kind[j] == kLine) continue;
      const Blob& c = blobs[j];
      const std::int64_t a = Area(c);
      // Requiring a strictly larger area keeps equal boxes from holding each other. Areas
      // therefore grow along a holder chain, which is what ends the loops that walk it in
      // Classify.
      if (a <= area || !Contains(c, b)) continue;
      if (best < 0 || a < best_area || (a == best_area && j < best)) {
        best = j;
        best_area = a;
      }
    }
    holder[i] = best;
  }
  return holder;
}

// For each phrase group, the glyphs take the phrase's identifier when its
// span is no wider than an item; other blobs keep their word group.
std::vector<std::int64_t> JoinPhrases(const std::vector<Blob>& blobs,
                                      const std::vector<char>& glyph,
                                      const std::vector<std::int64_t>& words,
                                      const std::vector<std::int64_t>& phrases, const Limits& lim) {
  // Leftmost and rightmost column of each phrase, taken over its glyphs.
  std::unordered_map<std::int64_t, std::pair<std::int64_t, std::int64_t>> span;
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    if (!glyph[i]) continue;
    auto [it, fresh] = span.try_emplace(phrases[i], blobs[i].min_x, blobs[i].max_x);
    if (!fresh) {
      it->second.first = std::min(it->second.first, blobs[i].min_x);
      it->second.second = std::max(it->second.second, blobs[i].max_x);
    }
  }
  // Starting from the words means that a phrase that is too wide falls back to its separate words.
  std::vector<std::int64_t> out = words;
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    if (!glyph[i]) continue;
    const auto& [lo, hi] = span[phrases[i]];
    // Both columns are inclusive, hence the + 1: columns 10 to 29 are 20 wide.
    if (hi - lo + 1 <= lim.max_item_width) out[i] = phrases[i];
  }
  return out;
}

}  // namespace

bool IsFrame(const Blob& b, const Limits& lim) {
  const double w = static_cast<double>(b.Width()), h = static_cast<double>(b.Height());
  if (b.Width() < lim.min_frame_side || b.Height() < lim.min_frame_side) return false;
  // Each side must be drawn along at least 70 percent of its length, using the better of two
  // counts at the top and at the bottom. A 100 by 40 blob needs 70 across and 28 down.
  return static_cast<double>(std::max(b.top[0], b.top[1])) >= 0.7 * w &&
         static_cast<double>(std::max(b.bottom[0], b.bottom[1])) >= 0.7 * w &&
         static_cast<double>(b.left_rows) >= 0.7 * h &&
         static_cast<double>(b.right_rows) >= 0.7 * h;
}

// Compares the colour steps from background to ink, first by direction and then by strength. The
// cosine test is squared to avoid roots (0.9409 is 0.97 squared), so opposite directions have to
// be rejected beforehand by uv <= 0. A blob whose ink equals its background matches nothing.
bool SameInk(const Blob& a, const Blob& b) {
  const double u[3] = {static_cast<double>(a.ink.r - a.bg.r), static_cast<double>(a.ink.g - a.bg.g),
                       static_cast<double>(a.ink.b - a.bg.b)};
  const double v[3] = {static_cast<double>(b.ink.r - b.bg.r), static_cast<double>(b.ink.g - b.bg.g),
                       static_cast<double>(b.ink.b - b.bg.b)};
  const double uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
  const double vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  const double uv = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
  // Contrast directions must agree within a cosine of 0.97.
  if (uv <= 0 || 0.9409 * uu * vv > uv * uv) return false;
  if (a.count <= kFewPixels || b.count <= kFewPixels) return true;
  // These are squared lengths, so 0.25 lets one contrast be twice the other: 100 against 200
  // passes, 90 against 200 does not.
  return std::min(uu, vv) >= 0.25 * std::max(uu, vv);
}

// Decides whether two blobs are neighbouring pieces of one label, from position first and colour
// last. The result does not depend on the order of the arguments.
bool SameLabel(const Blob& a, const Blob& b, const Limits& lim) {
  if (Contains(a, b) || Contains(b, a)) return false;
  const std::int64_t ha = a.Height(), hb = b.Height();
  const std::int64_t min_h = std::min(ha, hb), max_h = std::max(ha, hb);
  // Bounds are inclusive, so a gap of 1 means touching, and 0 or less means 1 - gap shared columns
  // or rows. Columns 0 to 4 and 8 to 12 give 4, with three free columns between them.
  const std::int64_t gap_x = std::max(a.min_x, b.min_x) - std::min(a.max_x, b.max_x);
  const std::int64_t gap_y = std::max(a.min_y, b.min_y) - std::min(a.max_y, b.max_y);
  // Stacking needs one piece that is tiny or flat, or heights that differ at least threefold;
  // otherwise letters on neighbouring text lines would join.
  const bool loose = std::min(a.count, b.count) <= kFewPixels ||
                     min_h <= lim.max_line_thickness + 1 || max_h >= 3 * min_h;
  // Stacked pieces, like the dot over an i.
  if (gap_x <= 0 && gap_y - 1 <= lim.letter_gap && loose) return true;
  if (gap_y >= 1) return false;
  if (2 * (1 - gap_y) < min_h) return false;  // fewer shared rows than half the smaller height
  // The allowed gap grows with the taller blob but never falls below letter_gap. At height 21 and
  // factor 0.6 it is 12, unless letter_gap is larger.
  if (static_cast<double>(gap_x) > std::max(static_cast<double>(max_h - 1) * lim.gap_factor,
                                            static_cast<double>(lim.letter_gap))) {
    return false;
  }
  const std::int64_t bg_diff =
      std::abs(a.bg.r - b.bg.r) + std::abs(a.bg.g - b.bg.g) + std::abs(a.bg.b - b.bg.b);
  // The background must agree, summed over the three channels, even for small glyphs; ink is
  // compared only from small_glyph_height upwards.
  if (bg_diff > 40) return false;
  if (min_h < lim.small_glyph_height) return true;
  return SameInk(a, b);
}

// Clears the glyph flag of thin upright bars that stand apart between two neighbours, so that they
// do not bridge the texts on either side. It has to run before GroupLabels, which reads the flags.
void DropSeparators(const std::vector<Blob>& blobs, std::vector<char>& glyph, const Limits& lim) {
  const std::int64_t pad = lim.letter_gap + 1;
  const Grid grid(
      blobs, [pad](std::size_t) { return pad; }, [&](std::size_t i) { return glyph[i] != 0; });
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    const Blob& b = blobs[i];
    if (!glyph[i] || b.Width() > lim.max_line_thickness + 1 ||
        b.Height() < lim.small_glyph_height + lim.letter_gap) {
      continue;
    }
    const std::int64_t h = b.Height();
    bool close = false, left = false, right = false;
    grid.Each(b.min_x - h, b.min_y, b.max_x + h, b.max_y, [&](std::int32_t j) {
      // The flag is read again because the grid was filled before the loop: a bar cleared earlier
      // no longer counts as a neighbour.
      if (static_cast<std::size_t>(j) == i || !glyph[j]) return;
      const Blob& g = blobs[j];
      if (g.max_y < b.min_y || g.min_y > b.max_y) return;
      // Counts free columns, one less than gap_x in SameLabel for the same boxes.
      const std::int64_t gap = std::max(b.min_x, g.min_x) - std::min(b.max_x, g.max_x) - 1;
      if (gap <= lim.letter_gap) {
        close = true;
      } else if (gap <= h) {
        if (g.max_x < b.min_x) left = true;
        if (g.min_x > b.max_x) right = true;
      }
    });
    // A letter such as l inside a word has a close neighbour and stays a glyph. A bar at the start
    // or end of a text lacks one side and stays as well.
    if (left && right && !close) glyph[i] = 0;
  }
}

// Joining is transitive, so distant glyphs can share a group through those between them. The
// returned identifier is the index of a blob in the group, and a blob that is no glyph keeps its
// own index.
std::vector<std::int64_t> GroupLabels(const std::vector<Blob>& blobs,
                                      const std::vector<char>& glyph,
                                      const std::vector<std::int64_t>& owner, const Limits& lim) {
  Sets sets(blobs.size());
  auto reach = [&](std::size_t i) {
    return static_cast<std::int64_t>(static_cast<double>(blobs[i].Height()) * lim.gap_factor) +
           lim.letter_gap;
  };
  // The reach is given for each stored blob as well as added to the query box, so a small glyph
  // can be found through the reach of a taller neighbour.
  const Grid grid(blobs, reach, [&](std::size_t i) { return glyph[i] != 0; });
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    if (!glyph[i]) continue;
    const Blob& b = blobs[i];
    const std::int64_t a = reach(i);
    grid.Each(b.min_x - a, b.min_y - a, b.max_x + a, b.max_y + a, [&](std::int32_t p) {
      // Taking only higher indices visits a pair once. Glyphs with different owners never join,
      // which keeps a label from crossing the border of a control.
      if (static_cast<std::size_t>(p) <= i || !glyph[p] || owner[p] != owner[i]) return;
      if (sets.Find(p) == sets.Find(static_cast<std::int64_t>(i))) return;
      if (SameLabel(b, blobs[p], lim)) sets.Join(static_cast<std::int64_t>(i), p);
    });
  }
  std::vector<std::int64_t> group(blobs.size());
  for (std::size_t i = 0; i < blobs.size(); ++i) group[i] = sets.Find(static_cast<std::int64_t>(i));
  return group;
}

// Counts the text lines formed by the rectangles; an empty list gives 0.
int Captions(const std::vector<geom::Rect>& rects) {
  Sets sets(rects.size());
  for (std::size_t j = 0; j < rects.size(); ++j) {
    for (std::size_t k = j + 1; k < rects.size(); ++k) {
      const geom::Rect& a = rects[j];
      const geom::Rect& b = rects[k];
      const int shared = std::min(a.max.y, b.max.y) - std::max(a.min.y, b.min.y);
      const int gap = std::max(a.min.x, b.min.x) - std::min(a.max.x, b.max.x);
      const int small = std::min(a.Dy(), b.Dy()), large = std::max(a.Dy(), b.Dy());
      // Two rectangles are on one line when they share at least half the smaller height and the
      // gap is at most half the larger one. With heights 10 and 12, a gap of 6 joins and 7 does
      // not.
      if (2 * shared >= small && large >= 2 * gap) {
        sets.Join(static_cast<std::int64_t>(j), static_cast<std::int64_t>(k));
      }
    }
  }
  int lines = 0;
  // Each set has exactly one root, so counting roots counts lines.
  for (std::size_t j = 0; j < rects.size(); ++j)
    lines += sets.Find(static_cast<std::int64_t>(j)) == static_cast<std::int64_t>(j);
  return lines;
}

// Drops a rectangle that lies inside another with nearly the same centre, keeping the outer one.
// Filing the rectangles by centre in cells of 32 limits the comparisons to near ones.
std::vector<geom::Rect> DropCoincident(const std::vector<geom::Rect>& rects) {
  constexpr int kBucket = 32;
  // Going through 32-bit unsigned values keeps the sign bits of a negative by from overwriting bx.
  auto key = [](std::int64_t bx, std::int64_t by) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(bx)) << 32) |
           static_cast<std::uint32_t>(by);
  };
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> buckets;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const geom::Rect& r = rects[i];
    buckets[key((r.min.x + r.max.x) / 2 / kBucket, (r.min.y + r.max.y) / 2 / kBucket)].push_back(i);
  }
  std::vector<char> dropped(rects.size(), 0);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const geom::Rect& r = rects[i];
    const int cx = (r.min.x + r.max.x) / 2, cy = (r.min.y + r.max.y) / 2;
    // The tolerance is a fifth of the shorter side, but at least 3: a 200 by 40 rectangle allows
    // 8.
    const int e = std::max(3, std::min(r.Dx(), r.Dy()) / 5);
    for (int bx = (cx - e) / kBucket; bx <= (cx + e) / kBucket; ++bx) {
      for (int by = (cy - e) / kBucket; by <= (cy + e) / kBucket; ++by) {
        auto it = buckets.find(key(bx, by));
        if (it == buckets.end()) continue;
        for (std::size_t j : it->second) {
          // Whether r itself was dropped is not checked, so the set of survivors does not depend
          // on the input order.
          if (j == i || dropped[j]) continue;
          const geom::Rect& q = rects[j];
          // Without this, two identical rectangles would each lie inside the other; both are kept
          // instead.
          if (q.min == r.min && q.max == r.max) continue;
          if (!q.In(r)) continue;  // an empty q counts as inside
          const int qx = (q.min.x + q.max.x) / 2, qy = (q.min.y + q.max.y) / 2;
          if (std::abs(qx - cx) <= e && std::abs(qy - cy) <= e) dropped[j] = 1;
        }
      }
    }
  }
  std::vector<geom::Rect> out;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    if (!dropped[i]) out.push_back(rects[i]);
  }
  return out;
}

// Works in passes whose order matters: first kinds, holders, promotion of holders to controls or
// containers, owners, glyphs, groups, the opening of controls with several parts, and finally the
// output. Each pass reads the kinds as the previous ones left them.
std::vector<geom::Rect> Classify(const std::vector<Blob>& blobs, const Limits& lim) {
  const std::size_t n = blobs.size();
  std::vector<char> frame(n);
  std::vector<std::uint8_t> kind(n, kPlain);
  for (std::size_t i = 0; i < n; ++i) {
    const Blob& b = blobs[i];
    frame[i] = IsFrame(b, lim);
    const std::int64_t w = b.Width(), h = b.Height();
    const double box = static_cast<double>(w * h);
    // Lines are tested first, so a thin bar is not taken for a solid even when it is completely
    // filled.
    if ((h <= lim.max_line_thickness && w >= lim.min_line_length) ||
        (w <= lim.max_line_thickness && h >= lim.min_line_length)) {
      kind[i] = kLine;
    } else if (std::max(w, h) >= 3 * lim.min_line_length && !frame[i] &&
               static_cast<double>(b.count) < 0.1 * box) {
      kind[i] = kLine;  // a large sparse outline that is no frame
    } else if (w >= lim.min_picture_side && h >= lim.min_picture_side &&
               static_cast<double>(b.count) >= 0.85 * box) {
      kind[i] = kSolid;
    }
  }

  const std::vector<std::int64_t> holder = Holders(blobs, kind);
  auto item_sized = [&](const Blob& b) {
    return b.Height() <= lim.max_item_height && b.Width() <= lim.max_item_width;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t h = holder[i];
    if (h < 0 || kind[h] != kPlain) continue;
    // A holder that is no frame needs content of more than 12 pixels and at least a quarter of its
    // height, so a speck inside a letter does not make the letter a control. In a holder 40 high,
    // 10 is enough. A frame is promoted by any content.
    if ((blobs[i].count > kFewPixels && 4 * blobs[i].Height() >= blobs[h].Height()) || frame[h]) {
      kind[h] = item_sized(blobs[h]) ? kControl : kContainer;
    }
  }

  // Owner: the first blob up the holder chain that is not a plain non-frame.
  std::vector<std::int64_t> owner(n, -1);
  // Skipping plain holders gives a piece inside a letter the same owner as the letter itself.
  for (std::size_t i = 0; i < n; ++i) {
    for (std::int64_t h = holder[i]; h >= 0; h = holder[h]) {
      if (kind[h] != kPlain || frame[h]) {
        owner[i] = h;
        break;
      }
    }
  }
  auto on_solid = [&](std::size_t i) {
    // Follows the whole chain, so text on a control that sits on a solid counts too.
    for (std::int64_t o = owner[i]; o >= 0; o = owner[o]) {
      if (kind[o] == kSolid) return true;
    }
    return false;
  };
  std::vector<char> glyph(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    // Computed after the promotion above, so a blob that became a control or container is not
    // treated as text.
    glyph[i] = kind[i] == kPlain && !frame[i] && item_sized(blobs[i]) && !on_solid(i);
  }
  DropSeparators(blobs, glyph, lim);

  std::vector<std::int64_t> group = GroupLabels(blobs, glyph, owner, lim);
  // Groups a second time with a wider gap to get phrases; the words remain as the fallback for
  // phrases that are too wide.
  if (lim.phrases) {
    Limits wide = lim;
    wide.gap_factor = 0.6;
    group = JoinPhrases(blobs, glyph, group, GroupLabels(blobs, glyph, owner, wide), lim);
  }

  // Members of controls: one caption line and nothing else keeps a control.
  std::map<std::int64_t, std::map<std::int64_t, geom::Rect>> captions;
  std::map<std::int64_t, int> others;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t p = owner[i];
    // Only direct members count, and lines such as dividers are ignored.
    if (p < 0 || kind[p] != kControl || kind[i] == kLine) continue;
    if (glyph[i]) {
      auto [it, fresh] = captions[p].try_emplace(group[i], blobs[i].Rect());
      if (!fresh) it->second = Unite(it->second, blobs[i].Rect());
    } else {
      ++others[p];
    }
  }
  for (std::size_t p = 0; p < n; ++p) {
    if (kind[p] != kControl) continue;
    std::vector<geom::Rect> rects;
    if (auto it = captions.find(static_cast<std::int64_t>(p)); it != captions.end()) {
      for (const auto& [g, r] : it->second) rects.push_back(r);
    }
    auto ot = others.find(static_cast<std::int64_t>(p));
    const int other = ot == others.end() ? 0 : ot->second;
    // Two caption lines, or one caption and one other part, open the control. Its members are then
    // no longer covered by it and can be reported one by one.
    if (Captions(rects) + other >= 2) kind[p] = kContainer;
  }

  std::vector<geom::Rect> out;
  std::map<std::int64_t, geom::Rect> text;  // by group, for a stable order
  for (std::size_t i = 0; i < n; ++i) {
    bool covered = false;
    // A control or solid anywhere up the chain hides the blob, while containers let it through.
    for (std::int64_t o = owner[i]; o >= 0; o = owner[o]) {
      if (kind[o] == kControl || kind[o] == kSolid) {
        covered = true;
        break;
      }
    }
    if (covered) continue;
    const Blob& b = blobs[i];
    if (glyph[i]) {
      // Glyph boxes are united first because the size limits below apply to the whole label.
      auto [it, fresh] = text.try_emplace(group[i], b.Rect());
      if (!fresh) it->second = Unite(it->second, b.Rect());
    } else if (kind[i] == kControl) {
      out.push_back(b.Rect());
    } else if (kind[i] == kPlain && frame[i] && item_sized(b)) {
      // A frame that is still plain here holds nothing, such as an empty input box.
      out.push_back(b.Rect());
    } else if (kind[i] == kSolid && b.Height() <= lim.max_picture_side &&
               b.Width() <= lim.max_picture_side) {
      out.push_back(b.Rect());
    }
  }
  // Text follows the other rectangles, in ascending order of group identifier.
  for (const auto& [g, r] : text) {
    const std::int64_t w = r.Dx(), h = r.Dy();
    // The width is tested again because a word group can exceed an item even without phrases.
    if (w * h < lim.min_group_area || w > lim.max_item_width) continue;
    // With controls set, only compact, icon-like groups remain: at a sufficient height, 40 by 20
    // passes and 41 by 20 does not.
    if (lim.controls && (h < lim.min_icon_height || w > 2 * h)) continue;
    out.push_back(r);
  }
  return DropCoincident(out);
}

}  // namespace mivo::segment::detail
