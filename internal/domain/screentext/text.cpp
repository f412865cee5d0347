// Questions on a finished screen text: lines, boxes, containers, icons, and
// deriving a new text from the engine's edits.
#include "internal/domain/screentext/text.hpp"

#include <algorithm>

#include "internal/domain/screentext/layout.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::screentext {

using geom::Rect;

// Even an empty text has one line starting at 0; LineOf and LineStart rely on this first entry.
Text::Text() : starts_{0} {}

int64_t Text::LineOf(int64_t pos) const {
  if (pos < 0) return -1;
  return (std::upper_bound(starts_.begin(), starts_.end(), pos) - starts_.begin()) - 1;
}

int64_t Text::LineStart(int64_t line) const {
  return starts_[std::clamp<int64_t>(line, 0, Lines() - 1)];
}

std::string Text::Slice(int64_t from, int64_t to) const {
  from = std::clamp<int64_t>(from, 0, Len());
  // Clamping against from turns a reversed range into an empty one.
  to = std::clamp<int64_t>(to, from, Len());
  return s_.substr(from, to - from);
}

void Text::Chunks(int64_t from, int64_t to,
                  const std::function<bool(std::string_view)>& each) const {
  from = std::clamp<int64_t>(from, 0, Len());
  to = std::clamp<int64_t>(to, from, Len());
  // The text is one contiguous string, so each gets at most one piece and its result has nothing
  // to stop. An empty range makes no call.
  if (to > from) each(std::string_view(s_).substr(from, to - from));
}

void Text::AppendSlice(std::string& buf, int64_t from, int64_t to) const {
  from = std::clamp<int64_t>(from, 0, Len());
  to = std::clamp<int64_t>(to, from, Len());
  buf.append(s_, from, to - from);
}

std::optional<Rect> Text::Box(int64_t pos) const {
  if (pos < 0 || pos >= static_cast<int64_t>(boxes_.size())) return std::nullopt;
  return boxes_[pos];
}

// Unlike Box, a position outside the text takes the box at the nearer end.
Rect Text::boxAt(int64_t pos) const {
  if (boxes_.empty()) return Rect{};
  return boxes_[std::clamp<int64_t>(pos, 0, static_cast<int64_t>(boxes_.size()) - 1)];
}

std::optional<geom::Point> Text::Point(int64_t pos) const {
  if (boxes_.empty()) return std::nullopt;
  return boxAt(pos).Center();
}

namespace {

// The squared distance from p to the rectangle, 0 inside it or on its edge. For columns 10 to 20,
// a point at 25 on the same height gives 25. Squares order the same way as distances, so no root
// is needed.
int64_t distance(const Rect& r, geom::Point p) {
  const int64_t dx = std::max<int64_t>({0, int64_t{r.min.x} - p.x, int64_t{p.x} - r.max.x});
  const int64_t dy = std::max<int64_t>({0, int64_t{r.min.y} - p.y, int64_t{p.y} - r.max.y});
  return dx * dx + dy * dy;
}

}  // namespace

int64_t Text::NearestIn(const Container& c, geom::Point p) const {
  const int64_t from = std::max<int64_t>(c.start, 0);
  const int64_t to = std::min<int64_t>(c.end, static_cast<int64_t>(boxes_.size()));
  std::optional<int64_t> best;
  int64_t best_dist = 0;
  for (int64_t i = from; i < to; ++i) {
    // A newline is no target to point at, so its box is passed over.
    if (s_[i] == '\n') continue;
    // Only a smaller distance replaces the best, so the earliest of equally near positions wins.
    const int64_t d = distance(boxes_[i], p);
    if (!best || d < best_dist) {
      best = i;
      best_dist = d;
    }
  }
  return best.value_or(c.start);
}

int64_t Text::Nearest(geom::Point p) const {
  Container all;
  all.start = 0;
  all.end = Len();
  return NearestIn(all, p);
}

std::optional<int> Text::ContainerAt(int64_t pos) const {
  for (size_t i = 0; i < containers_.size(); ++i) {
    const Container& c = containers_[i];
    // An empty container still claims the one position at its start.
    if (c.start <= pos && pos < std::max(c.end, c.start + 1)) return static_cast<int>(i);
  }
  return std::nullopt;
}

// Counts icons strictly after or before pos, so one starting at pos itself is skipped. With starts
// 5, 20 and 40, two forward from 5 gives 40 and two backward from 40 gives 5. An n below 1 counts
// as 1, and too few icons give none.
std::optional<int64_t> Text::IconAfter(int64_t pos, int n, bool backward) const {
  const int64_t count = std::max(n, 1);
  if (!backward) {
    const auto first = std::upper_bound(icon_starts_.begin(), icon_starts_.end(), pos);
    if (icon_starts_.end() - first < count) return std::nullopt;
    return *(first + (count - 1));
  }
  const auto end = std::lower_bound(icon_starts_.begin(), icon_starts_.end(), pos);
  if (end - icon_starts_.begin() < count) return std::nullopt;
  return *(end - count);
}

std::optional<Range> Text::enclosing(int64_t from, int64_t to, bool around) const {
  std::optional<Range> best;
  for (const Container& node : tree_) {
    Range r{node.start, node.end};
    if (around) {
      // With around, the range also takes the gap up to the next container, or up to the end of
      // the text after the last one.
      const auto next = std::find_if(containers_.begin(), containers_.end(),
                                     [&](const Container& c) { return c.start >= node.end; });
      r.end = next != containers_.end() ? next->start : Len();
    }
    // A range equal to the one asked about is skipped, so asking again with the result moves
    // outward to a larger node.
    if (r.start > from || to > r.end || (r.start == from && r.end == to)) continue;
    if (!best || r.end - r.start < best->end - best->start) best = r;
  }
  return best;
}

// Builds a new text from kept stretches of this one and the inserted strings, leaving this one
// unchanged. Words and cell width are copied, containers and their tree are not.
TextPtr Text::Edit(const std::vector<sorn::vim::Edit>& edits) const {
  // A stretch of old bytes that was kept; shift added to an old position gives the new one.
  // Replacing bytes 2 to 4 of "abcdef" with "X" leaves runs 0 to 2 with shift 0 and 4 to 6 with
  // shift -1, so e moves from 4 to 3.
  struct Run {
    int64_t from, to, shift;
  };
  auto t = std::make_shared<Text>();
  t->words_ = words_;
  t->cell_ = cell_;
  std::string& out = t->s_;
  std::vector<Rect>& boxes = t->boxes_;
  std::vector<Run> runs;
  const int64_t len = Len();
  int64_t b = 0;
  auto keep = [&](int64_t to) {
    runs.push_back({b, to, static_cast<int64_t>(out.size()) - b});
    out.append(s_, b, to - b);
    boxes.insert(boxes.end(), boxes_.begin() + b, boxes_.begin() + to);
  };
  for (const sorn::vim::Edit& e : edits) {
    // Broken lists are clamped into the text and into order rather than
    // trusted: an edit reaching back before the previous one starts there.
    const int64_t start = std::clamp<int64_t>(e.start, b, len);
    const int64_t end = std::clamp<int64_t>(e.end, start, len);
    keep(start);
    // Inserted text has no place on the screen, so each of its bytes borrows the box at the edit's
    // start, or the last box when appending.
    const Rect at = boxes_.empty()
                        ? Rect{}
                        : boxes_[std::min(start, static_cast<int64_t>(boxes_.size()) - 1)];
    boxes.insert(boxes.end(), e.text.size(), at);
    out.append(e.text);
    b = end;
  }
  keep(len);

  // Icon starts and runs both ascend, so one forward pass pairs them.
  size_t r = 0;
  for (int64_t h : icon_starts_) {
    while (r < runs.size() && runs[r].to < h + 3) ++r;
    if (r == runs.size()) break;
    // The icon's three bytes are not all inside one run: an edit touched or split it, so it is no
    // longer an icon.
    if (runs[r].from > h) continue;
    const int64_t at = h + runs[r].shift;
    if (t->icons_.empty()) t->icons_.assign(out.size(), false);
    t->icon_starts_.push_back(at);
    for (int64_t k = at; k < at + 3 && k < static_cast<int64_t>(out.size()); ++k) t->icons_[k] = true;
  }

  // Line starts are found afresh, since edits may add or remove newlines.
  t->starts_.assign(1, 0);
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\n') t->starts_.push_back(static_cast<int64_t>(i) + 1);
  }
  return t;
}

// ---- the application's view ----

bool Text::leading(int64_t pos) const {
  pos = std::clamp<int64_t>(pos, 0, Len());
  // The byte at pos itself is not examined, so the first character after the indentation still
  // counts as leading.
  for (int64_t k = LineStart(LineOf(pos)); k < pos; ++k) {
    if (s_[k] != ' ' && !IsIcon(k)) return false;
  }
  return true;
}

// Measures a blank run in pixels, from the left edge of first to the right edge of its last space
// before limit, and converts it to characters. A gap of 30 pixels with cells of 8 is 3.75, rounded
// to 4; the result is at least 1 inside the text. The caller makes sure first is a blank.
int64_t Text::appSpaces(int64_t first, int64_t limit) const {
  if (first < 0 || first >= Len()) return 0;
  int64_t last = first;
  while (last + 1 < limit && last + 1 < Len() && layoutSpace(last + 1)) ++last;
  return std::max<int64_t>(
      roundDiv(int64_t{boxes_[last].max.x} - boxes_[first].min.x, CellWidth()), 1);
}

namespace {

// Whether the position after a byte still lies in its line's indentation.
bool stillLeading(bool leading, char byte, bool icon) {
  if (byte == '\n') return true;
  return leading && (byte == ' ' || icon);
}

}  // namespace

// Counts grapheme clusters, a newline being one. Indentation counts nothing, and a blank run
// elsewhere counts by its width.
int64_t Text::AppChars(int64_t from, int64_t to) const {
  const int64_t end = std::clamp<int64_t>(to, 0, Len());
  from = std::max<int64_t>(from, 0);
  if (from >= end) return 0;
  bool indent = leading(from);
  int64_t count = 0;
  const std::string_view range = std::string_view(s_).substr(from, end - from);
  for (sorn::unicode::GraphemeIterator it(range); !it.Done(); it.Next()) {
    const int64_t p = from + static_cast<int64_t>(it.Offset());
    const std::string_view cluster = it.Cluster();
    if (IsIcon(p)) {
      // An icon is no character of the application.
    } else if (cluster != " ") {
      // Only the first space of a run is counted, as appSpaces covers the rest. A range that
      // begins in the middle of a run counts from its own first space.
      ++count;
    } else if (!indent && !(p != from && s_[p - 1] == ' ')) {
      count += appSpaces(p, end);
    }
    for (size_t k = 0; k < cluster.size(); ++k) {
      indent = stillLeading(indent, cluster[k], IsIcon(p + static_cast<int64_t>(k)));
    }
  }
  return count;
}

// Moves a position in the indentation to the line's first real character, which on a blank line is
// its newline. Other positions come back unchanged.
int64_t Text::AppStart(int64_t pos) const {
  if (pos < 0 || pos >= Len()) return pos;
  if (!leading(pos)) return pos;
  while (pos < Len() && (s_[pos] == ' ' || IsIcon(pos))) ++pos;
  return pos;
}

// Indentation is copied space for space, while later blanks are widened to what their pixels
// suggest. Icons are left out.
std::string Text::AppText(int64_t from, int64_t to) const {
  const int64_t end = std::clamp<int64_t>(to, 0, Len());
  int64_t p = std::max<int64_t>(from, 0);
  std::string out;
  if (p >= end) return out;
  bool indent = leading(p);
  while (p < end) {
    if (layoutSpace(p) && !indent) {
      out.append(static_cast<size_t>(appSpaces(p, end)), ' ');
      while (p < end && layoutSpace(p)) ++p;
      continue;
    }
    if (IsIcon(p)) {
      if (s_.compare(p, kIconText.size(), kIconText) == 0) {
        p += static_cast<int64_t>(kIconText.size());
        // Dropping an icon would leave the blanks on both sides of it, so the one after it goes
        // too when the output already ends in a blank or a newline, or is empty.
        if (p < end && layoutSpace(p) && (out.empty() || out.back() == ' ' || out.back() == '\n')) {
          ++p;
        }
      } else {
        // The range began inside an icon, so its remaining bytes are dropped singly.
        ++p;
      }
      continue;
    }
    out.push_back(s_[p]);
    indent = stillLeading(indent, s_[p], false);
    ++p;
  }
  // Trailing blanks of every line go.
  std::string trimmed;
  trimmed.reserve(out.size());
  size_t line = 0;
  // The bound includes out.size() so that the empty last line after a final newline is handled and
  // ends the loop: "a \n" becomes "a\n".
  while (line <= out.size()) {
    size_t nl = out.find('\n', line);
    size_t stop = nl == std::string::npos ? out.size() : nl;
    size_t e = stop;
    while (e > line && out[e - 1] == ' ') --e;
    trimmed.append(out, line, e - line);
    if (nl == std::string::npos) break;
    trimmed.push_back('\n');
    line = nl + 1;
  }
  return trimmed;
}

}  // namespace mivo::screentext
