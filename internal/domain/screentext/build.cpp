// Building the screen text: words become blocks of indented lines, blocks
// follow each other in reading order, and every byte gets its box.
#include <algorithm>
#include <limits>
#include <numeric>

#include "internal/domain/screentext/layout.hpp"
#include "internal/domain/screentext/text.hpp"
#include "internal/strutil/strutil.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::screentext {

using geom::Rect;
namespace uc = sorn::unicode;

namespace {

// Indentation beyond any real screen only comes from absurd coordinates; it
// is capped so such input cannot blow the text up.
constexpr int64_t kMaxIndent = 1 << 14;

// Arithmetic on coordinates is done in int64_t and saturates here on the way back to int, so
// extreme positions stick at the limits instead of wrapping.
int clampInt(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(),
                                              std::numeric_limits<int>::max()));
}

Rect box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  return geom::R(clampInt(x0), clampInt(y0), clampInt(x1), clampInt(y1));
}

// The text with runs of white space turned into single spaces and trimmed.
std::string normalise(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending = false;
  for (uc::RuneIterator it(text); !it.Done(); it.Next()) {
    if (uc::IsSpace(it.Rune())) {
      // A space is owed only once something has been written, which drops leading blanks. It is
      // paid at the next visible rune, so trailing blanks vanish too: " a  b " gives "a b".
      pending = !out.empty();
    } else {
      if (pending) out.push_back(' ');
      pending = false;
      out.append(it.Bytes());
    }
  }
  return out;
}

// The line must hold at least one word.
int minY(const std::vector<Word>& words, const Group& line) {
  int top = words[line.front()].bounds.min.y;
  for (int k : line) top = std::min(top, words[k].bounds.min.y);
  return top;
}

}  // namespace

// Rounds to the nearest integer, halves away from zero: 35 / 10 gives 4, 34 / 10 gives 3, -35 / 10
// gives -4. A divisor of zero or less counts as 1.
int64_t roundDiv(int64_t a, int64_t b) {
  if (b <= 0) b = 1;
  return a >= 0 ? (2 * a + b) / (2 * b) : -((-2 * a + b) / (2 * b));
}

std::vector<std::string> Characters(std::string_view text) {
  std::vector<std::string> out;
  for (uc::GraphemeIterator it(text); !it.Done(); it.Next()) out.emplace_back(it.Cluster());
  return out;
}

// The first letter decides. Digits and punctuation before it are skipped, and text without letters
// reads left to right.
bool rightToLeft(std::string_view text) {
  for (uc::RuneIterator it(text); !it.Done(); it.Next()) {
    if (uc::IsLetter(it.Rune())) return uc::IsRightToLeft(it.Rune());
  }
  return false;
}

std::vector<Rect> shares(geom::Point min, geom::Point max,
                         const std::vector<std::string>& clusters) {
  std::vector<Rect> out;
  if (clusters.empty()) return out;
  const int64_t w = int64_t{max.x} - min.x;
  std::vector<int64_t> weights;
  int64_t total = 0;
  std::string joined;
  for (const std::string& c : clusters) {
    // Zero-width clusters weigh 1, which also keeps the total used as divisor above zero.
    weights.push_back(std::max(uc::ClusterWidth(c), 1));
    total += weights.back();
    joined += c;
  }
  const bool mirror = rightToLeft(joined);
  int64_t c = 0;
  for (int64_t weight : weights) {
    int64_t x0 = c * w / total;
    // Slices may overlap when pixels run short: three clusters in 2 pixels get 0..1, 0..1 and
    // 1..2.
    int64_t x1 = std::max((c + weight) * w / total, x0 + 1);
    if (mirror) {
      // Flips the slice within the width, 0..10 of 30 becoming 20..30. The output keeps text
      // order, so the first cluster lies rightmost.
      const int64_t m0 = w - x1, m1 = w - x0;
      x0 = m0;
      x1 = m1;
    }
    out.push_back(box(min.x + x0, min.y, min.x + x1, max.y));
    c += weight;
  }
  return out;
}

int cellWidth(const std::vector<Word>& words) {
  std::vector<int64_t> samples;
  for (const Word& w : words) {
    if (w.icon) continue;
    std::vector<std::string_view> clusters = uc::Graphemes(w.text);
    // With one box per cluster, each advance between left edges is divided by the width of the
    // cluster it passes: a two-cell character advancing 20 pixels samples 10. Otherwise the whole
    // word gives one average.
    if (w.boxes.size() > 1 && w.boxes.size() == clusters.size()) {
      for (size_t i = 1; i < clusters.size(); ++i) {
        const int64_t d = int64_t{w.boxes[i].min.x} - w.boxes[i - 1].min.x;
        if (d > 0) samples.push_back(std::max<int64_t>(d / std::max(uc::ClusterWidth(clusters[i - 1]), 1), 1));
      }
    } else if (const int width = uc::StringWidth(w.text); width >= 1) {
      samples.push_back(std::max<int64_t>(int64_t{w.bounds.Dx()} / width, 1));
    }
  }
  if (samples.empty()) return 1;
  std::sort(samples.begin(), samples.end());
  // The upper median, so a few odd words barely move the result; samples 7, 7, 9 give 7.
  return clampInt(std::max<int64_t>(samples[samples.size() / 2], 1));
}

// The range is half-open: on a line spanning 0..16 a centre of 15 joins and 16 does not.
bool sameLine(const std::vector<Word>& words, const Group& line, const Word& word) {
  int top = words[line.front()].bounds.min.y, bottom = words[line.front()].bounds.max.y;
  for (int k : line) {
    top = std::min(top, words[k].bounds.min.y);
    bottom = std::max(bottom, words[k].bounds.max.y);
  }
  const int64_t centre = (int64_t{word.bounds.min.y} + word.bounds.max.y) / 2;
  return top <= centre && centre < bottom;
}

// Expects words sorted by vertical centre, since each is compared with the last line only. A
// joining word can stretch that line: after 0..16 takes in 0..31, a centre of 16 fits too.
std::vector<Group> groupLines(const std::vector<Word>& words, const Group& sorted) {
  std::vector<Group> lines;
  int top = 0, bottom = 0;  // extent of the last line, kept as it grows
  for (int k : sorted) {
    const Rect& b = words[k].bounds;
    const int64_t centre = (int64_t{b.min.y} + b.max.y) / 2;
    if (!lines.empty() && top <= centre && centre < bottom) {
      lines.back().push_back(k);
      top = std::min(top, b.min.y);
      bottom = std::max(bottom, b.max.y);
    } else {
      lines.push_back({k});
      top = b.min.y;
      bottom = b.max.y;
    }
  }
  return lines;
}

// The smallest distance between successive tops that is at least the median line height, or that
// height if there is none. Heights of 4 with tops 0, 5, 20 give 5.
int linePitch(const std::vector<Word>& words, const std::vector<Group>& lines) {
  if (lines.empty()) return 1;
  std::vector<int64_t> heights, tops;
  for (const Group& line : lines) {
    int top = minY(words, line), bottom = words[line.front()].bounds.max.y;
    for (int k : line) bottom = std::max(bottom, words[k].bounds.max.y);
    heights.push_back(int64_t{bottom} - top);
    tops.push_back(top);
  }
  std::sort(heights.begin(), heights.end());
  const int64_t h = std::max<int64_t>(heights[heights.size() / 2], 1);
  std::optional<int64_t> best;
  for (size_t i = 1; i < tops.size(); ++i) {
    const int64_t gap = tops[i] - tops[i - 1];
    if (gap >= h && (!best || gap < *best)) best = gap;
  }
  return clampInt(best.value_or(h));
}

// Writes into a Text under construction; a friend of Text.
class Builder {
 public:
  Builder(Text& t, const std::vector<Word>& words, int cell) : t_(t), words_(words), cell_(cell) {}

  // Adds one box per byte, not per character, which keeps boxes_ as long as s_.
  void write(std::string_view bytes, const Rect& r) {
    t_.s_.append(bytes);
    t_.boxes_.insert(t_.boxes_.end(), bytes.size(), r);
  }
  int64_t len() const { return static_cast<int64_t>(t_.s_.size()); }
  // Call it after the preceding "\n" is written and before the line's own bytes.
  void lineStart() { t_.starts_.push_back(len()); }

  // Lays out one container; answers the bounds of its last word.
  Rect addBlock(Group block) {
    std::stable_sort(block.begin(), block.end(), [&](int a, int b) {
      const Rect& ra = words_[a].bounds;
      const Rect& rb = words_[b].bounds;
      return (int64_t{ra.min.y} + ra.max.y) / 2 < (int64_t{rb.min.y} + rb.max.y) / 2;
    });
    std::vector<Group> lines = groupLines(words_, block);
    const int pitch = linePitch(words_, lines);
    // The block's left edge is the common zero for the indentation of its lines.
    int left = words_[block.front()].bounds.min.x;
    for (int k : block) left = std::min(left, words_[k].bounds.min.x);
    for (Group& line : lines) {
      std::stable_sort(line.begin(), line.end(), [&](int a, int b) {
        return words_[a].bounds.min.x < words_[b].bounds.min.x;
      });
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) breakLine(lines[i - 1], lines[i], left, pitch);
      lineStart();
      addLine(lines[i], left);
    }
    return words_[lines.back().back()].bounds;
  }

  void breakLine(const Group& prev, const Group& next, int left, int pitch) {
    const Rect& last = words_[prev.back()].bounds;
    write("\n", box(last.max.x, last.min.y, int64_t{last.max.x} + 1, last.max.y));
    const int64_t prev_top = minY(words_, prev);
    const int64_t gap = minY(words_, next) - prev_top;
    // With a pitch of 5, a gap of 12 rounds to 2 pitches and gives one blank line; a gap of 30
    // would give five and is capped at two.
    const int64_t blanks = std::clamp<int64_t>(roundDiv(gap, pitch) - 1, 0, 2);
    for (int64_t i = 1; i <= blanks; ++i) {
      lineStart();
      const int64_t y = prev_top + int64_t{pitch} * i;
      write("\n", box(left, y, int64_t{left} + cell_, y + 2 * int64_t{pitch} / 3));
    }
  }

  void addLine(const Group& line, int left) {
    int64_t x = left;
    for (size_t i = 0; i < line.size(); ++i) {
      const Word& w = words_[line[i]];
      const int64_t n =
          i == 0 ? std::clamp<int64_t>(roundDiv(int64_t{w.bounds.min.x} - left, cell_), 0, kMaxIndent)
                 : 1;
      // At least one pixel per space, even where words touch or overlap. An indentation of 35
      // pixels in 10-pixel cells makes four spaces with edges 0, 8, 17, 26, 35.
      const int64_t f = std::max(w.bounds.min.x - x, n);
      for (int64_t j = 0; j < n; ++j) {
        const int64_t x0 = x + f * j / n;
        const int64_t x1 = std::max(x + f * (j + 1) / n, x0 + 1);
        write(" ", box(x0, w.bounds.min.y, x1, w.bounds.max.y));
      }
      x = w.bounds.max.x;
      addWord(w);
      t_.words_.push_back(w.bounds);
    }
  }

  void addWord(const Word& w) {
    const std::string text = normalise(w.text);
    if (w.icon) {
      // The placeholder's own bytes are marked, so a malformed icon text
      // cannot mark the bytes of its neighbours.
      t_.icon_starts_.push_back(len());
      // This runs before the text is written, so len() is still the placeholder's first byte.
      // Bytes of earlier words are filled in as false.
      t_.icons_.resize(t_.s_.size() + text.size(), false);
      std::fill(t_.icons_.begin() + len(), t_.icons_.end(), true);
    }
    const std::vector<std::string> clusters = Characters(text);
    // A matching count is not enough: "a  b" with three boxes normalises to three clusters, but
    // the boxes would no longer belong to them.
    const std::vector<Rect> own =
        w.boxes.size() == clusters.size() && text == w.text
            ? w.boxes
            : shares(w.bounds.min, w.bounds.max, clusters);
    for (size_t i = 0; i < clusters.size(); ++i) write(clusters[i], own[i]);
  }

  // A text without blocks still has one line, starting at 0. The icon marks are extended over
  // words after the last icon, or stay empty if there was none.
  void finish() {
    if (t_.starts_.empty()) t_.starts_.push_back(0);
    if (!t_.icons_.empty()) t_.icons_.resize(t_.s_.size(), false);
  }

  Text& t_;
  const std::vector<Word>& words_;
  const int cell_;
};

TextPtr New(const std::vector<Word>& input) {
  auto t = std::make_shared<Text>();
  std::vector<Word> words;
  words.reserve(input.size());
  for (const Word& w : input) {
    if (!w.bounds.Empty() && !strutil::TrimSpace(w.text).empty()) words.push_back(w);
  }
  const int cell = cellWidth(words);
  t->cell_ = cell;
  t->starts_.clear();
  t->words_.reserve(words.size());
  size_t estimate = 0;
  for (const Word& w : words) estimate += w.text.size() + 2;
  t->s_.reserve(estimate);
  t->boxes_.reserve(estimate);

  // Groups hold indexes into the filtered words, not into the input.
  const std::vector<Group> groups = findContainers(words, cell);
  std::vector<Rect> bounds;
  bounds.reserve(groups.size());
  for (const Group& g : groups) bounds.push_back(boundsOf(words, g));
  const std::vector<treeNode> nodes = buildTree(bounds);
  for (size_t i = 0; i < nodes.size(); ++i) {
    // Start and end are placeholders: leaves get theirs while being written, inner nodes
    // afterwards.
    t->tree_.push_back({nodes[i].bounds, 0, 0, nodes[i].parent, static_cast<int>(i)});
  }

  Builder b(*t, words, cell);
  Rect last;
  bool first = true;
  for (int leaf : leavesInOrder(nodes)) {
    if (!first) {
      b.write("\n", box(last.max.x, last.min.y, int64_t{last.max.x} + 1, last.max.y));
      // The line start between the two breaks belongs to the blank line; addBlock records the next
      // one. "ab\n\ncd" has starts 0, 3 and 4.
      b.lineStart();
      const geom::Point lt = nodes[leaf].bounds.min;
      b.write("\n", box(lt.x, int64_t{lt.y} - cell, int64_t{lt.x} + cell, lt.y));
    }
    first = false;
    Container& c = t->tree_[leaf];
    c.start = b.len();
    last = b.addBlock(groups[nodes[leaf].group]);
    c.end = b.len();
    // Copied only now that both ends are set. Separators lie outside the range, so the next block
    // starts at end + 2.
    t->containers_.push_back(c);
  }
  // Runs backwards so that children, which come after their parent in the list, have their ranges
  // before the parent reads them.
  for (size_t i = nodes.size(); i-- > 0;) {
    if (nodes[i].children.empty()) continue;
    t->tree_[i].start = t->tree_[nodes[i].children.front()].start;
    t->tree_[i].end = t->tree_[nodes[i].children.back()].end;
  }
  b.finish();
  return t;
}

}  // namespace mivo::screentext
