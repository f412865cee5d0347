// The pure pieces of the vim mode: nothing here touches the handler.
#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <set>
#include <string_view>

#include "internal/app/modes/vim/session.hpp"
#include "internal/domain/hint/fold.hpp"
#include "internal/domain/keyvocab/keyvocab.hpp"
#include "internal/domain/screentext/keynames.hpp"
#include "internal/strutil/strutil.hpp"
#include "internal/textfmt/textfmt.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::modes::vim {

namespace {

namespace uc = sorn::unicode;
using screentext::Text;
using screentext::Word;

// Longest side an element may have to count as an icon: 160 still passes, 161 does not.
constexpr int kIconMaxSide = 160;
// Letters are handed out in this order, nearest match first, so the home row goes to the closest
// targets. They must stay lower case, because FindJumpTargets compares them with lower-cased
// letters.
constexpr std::string_view kLabelAlphabet = "asdfghjklqwertyuiopzxcvbnm";

geom::Point CentreOf(const geom::Rect& r) { return {r.min.x + r.Dx() / 2, r.min.y + r.Dy() / 2}; }

// Widened to 64 bits before the multiplication. An empty rectangle counts as 0, so words that do
// not touch an icon add nothing to its overlap.
int64_t Area(const geom::Rect& r) { return r.Empty() ? 0 : int64_t{r.Dx()} * r.Dy(); }

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

struct ScrollRow {
  std::string_view name;
  ScrollKey key;
};

using services::ScrollDirection;

// Line and column rows carry fixed amounts, the half and page rows a fraction (0.5 or 0.85). The
// keys are filled by position, so a new field order in ScrollKey would change their meaning. The
// array size must match the number of rows: a spare row would have an empty name, and
// ScrollPlugNames would list it.
const std::array<ScrollRow, 10>& ScrollRows() {
  static const std::array<ScrollRow, 10> rows{{
      {"scroll-line-down", {ScrollDirection::kDown, 0, 2, 0, 0, false}},
      {"scroll-line-up", {ScrollDirection::kUp, 0, 2, 0, 0, false}},
      {"scroll-half-down", {ScrollDirection::kDown, 0, 0, 0, 0.5, true}},
      {"scroll-half-up", {ScrollDirection::kUp, 0, 0, 0, 0.5, true}},
      {"scroll-page-down", {ScrollDirection::kDown, 0, 0, 0, 0.85, true}},
      {"scroll-page-up", {ScrollDirection::kUp, 0, 0, 0, 0.85, true}},
      {"scroll-left", {ScrollDirection::kLeft, 0, 0, 8, 0, false}},
      {"scroll-right", {ScrollDirection::kRight, 0, 0, 8, 0, false}},
      {"scroll-half-left", {ScrollDirection::kLeft, 0, 0, 0, 0.5, true}},
      {"scroll-half-right", {ScrollDirection::kRight, 0, 0, 0, 0.5, true}},
  }};
  return rows;
}

}  // namespace

// Empty parts keep their separators: "a", "" and "b" joined by "-" give "a--b".
std::string Joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// Once kMaxActs acts are waiting, a further one is dropped. The caller gets no result; only the
// notice tells of it.
void Session::queue(Act act) {
  if (acts.size() >= kMaxActs) {
    notice = "too much to change at once";
    return;
  }
  acts.push_back(std::move(act));
}

// --- words -------------------------------------------------------------------

std::vector<Word> Words(const std::vector<ports::TextLine>& lines, geom::Rect region) {
  std::vector<Word> words;
  // An empty region is no filter: every piece is taken.
  const bool every = region.Empty();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Word word;
    int number = 0;
    bool open = false;
    bool single = true;  // every piece held exactly one character
    // Closes the open word, if there is one. Boxes are kept only if they belong to single
    // characters: "a" and "b" keep two boxes, while "cd" and "e" lose theirs and leave just the
    // bounds of the word.
    auto finish = [&] {
      if (!open) return;
      if (!single) word.boxes.clear();
      words.push_back(std::move(word));
      word = Word{};
      open = false;
    };
    for (const ports::TextPiece& piece : lines[i]) {
      // A piece outside the region is passed over without closing the word, so "a", a far "x" and
      // "b" with the same word number still give "ab".
      if (!every && !region.Contains(CentreOf(piece.bounds))) continue;
      // A change of the word number starts a new word. Numbers are compared within one line only,
      // since finish() also runs at the end of each line.
      if (!open || piece.word != number) {
        finish();
        word.bounds = piece.bounds;
        word.background = piece.background;
        word.border_above = piece.border_above;
        word.border_below = piece.border_below;
        word.line = static_cast<int>(i) + 1;
        number = piece.word;
        single = true;
        open = true;
      }
      word.text += piece.text;
      word.bounds = word.bounds.Union(piece.bounds);
      const std::vector<std::string> clusters = screentext::Characters(piece.text);
      // A piece without any character also fails this test, not only one with several.
      if (clusters.size() != 1) single = false;
      word.boxes.insert(word.boxes.end(), clusters.size(), piece.bounds);
    }
    finish();
  }
  return words;
}

// Turns elements that the recognised words leave mostly uncovered into placeholder words, so the
// cursor can stand on them like on text.
std::vector<Word> Icons(const std::vector<element::ElementPtr>& elements, const std::vector<Word>& words,
                        geom::Rect region) {
  std::vector<Word> icons;
  for (const element::ElementPtr& e : elements) {
    if (e == nullptr) continue;
    const geom::Rect b = e->Bounds();
    if (b.Empty() || !region.Contains(CentreOf(b))) continue;
    if (b.Dx() > kIconMaxSide || b.Dy() > kIconMaxSide) continue;
    int64_t overlap = 0;
    for (const Word& w : words) overlap += Area(b.Intersect(w.bounds));
    // More than a fifth covered by words means the element is text already. For 160 x 160, a word
    // of 160 x 32 gives 512000 on both sides and the icon stays; at a height of 33 it is 528000
    // and the icon goes. Overlaps are summed word by word, without regard to words covering each
    // other.
    if (overlap * 100 > Area(b) * 20) continue;
    Word icon;
    icon.text = std::string(screentext::kIconText);
    icon.bounds = b;
    icon.boxes = {b};
    icon.icon = true;
    icons.push_back(std::move(icon));
  }
  return icons;
}

// --- replaying edits -----------------------------------------------------------

std::optional<geom::Point> CaretIn(const Text& t, int64_t p) {
  const std::string& s = t.String();
  const int64_t len = t.Len();
  const std::optional<geom::Rect> box = t.Box(p);
  // The range check guards s[p], as p may lie past the end of the text.
  const bool at_break = p >= 0 && p < len && s[p] == '\n';
  if (!box || at_break) {
    // At a line break, or where there is no box, the caret goes two pixels right of the character
    // before. A position past the end is first pulled back to the last character.
    const int64_t q = p <= 0 ? 0 : std::min(p, len) - 1;
    const std::optional<geom::Rect> before = t.Box(q);
    if (!before) return std::nullopt;
    return geom::Point{before->max.x + 2, before->min.y + before->Dy() / 2};
  }
  const int y = box->min.y + box->Dy() / 2;
  // The start of a line has no left neighbour to measure against, so the point lies a quarter into
  // the character: x 102 for a box from 100 to 110.
  if (p == 0 || s[p - 1] == '\n') return geom::Point{box->min.x + box->Dx() / 4, y};
  const geom::Rect& b = *box;
  const geom::Rect a = t.Box(p - 1).value_or(geom::Rect{});
  // Between two characters the point is the middle of a span around the left edge of the second,
  // limited by half the narrower width and by the middles of both. Boxes 100..110 and 110..120
  // give 105 to 115, so x is 110. With a gap, 100..110 and 130..140 give 125 to 135, so x is 130.
  const int half = std::min(a.Dx(), b.Dx()) / 2;
  const int lo = std::max(a.min.x + a.Dx() / 2, b.min.x - half);
  const int hi = std::min(b.min.x + half, b.min.x + b.Dx() / 2);
  return geom::Point{lo + (hi - lo) / 2, y};
}

// Gives the keys that type the text, or nothing if FeedKeys finds a character it cannot type, as
// with an accented letter. Icon placeholders stand for no text in the app and are removed. Those
// followed by a blank must go first, or the blank would be left over and typed.
std::optional<std::vector<std::string>> EditKeys(std::string_view text) {
  std::string s(text);
  const std::string icon(screentext::kIconText);
  const std::string icon_blank = icon + " ";
  for (std::size_t at; (at = s.find(icon_blank)) != std::string::npos;) s.erase(at, icon_blank.size());
  for (std::size_t at; (at = s.find(icon)) != std::string::npos;) s.erase(at, icon.size());
  return screentext::FeedKeys(WithoutIndent(s));
}

// Text without a line break is returned as it is. In longer text, later lines lose their leading
// blanks, and the first only if it holds nothing else: "  \n  x\n\ty" becomes "\nx\ny", but a
// first line "  x" keeps its indent.
std::string WithoutIndent(std::string_view text) {
  if (text.find('\n') == std::string_view::npos) return std::string(text);
  std::string out;
  bool first = true;
  for (std::string_view rest = text;;) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (first) {
      if (std::ranges::all_of(line, IsBlankOrTab)) line = {};
    } else {
      while (!line.empty() && IsBlankOrTab(line.front())) line.remove_prefix(1);
    }
    out += line;
    first = false;
    // Checked after the line is added and before the break is, so a final break is kept and none
    // is invented.
    if (nl == std::string_view::npos) break;
    out += '\n';
    rest.remove_prefix(nl + 1);
  }
  return out;
}

// Reduces a text to what is worth comparing at a level. Blanks and bytes outside ASCII are dropped
// at each level. Level 0 also folds characters that are easily confused: "Hello, W0rld1" becomes
// "heoword". Level 1 keeps letters and digits as they are, level 2 the punctuation too.
std::string LandKey(int level, std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 128 || !std::isgraph(c)) continue;
    switch (level) {
      case 0:
        // These breaks leave only the switch: the character is dropped and the loop goes on.
        if (!std::isalnum(c)) break;
        if (c == 'i' || c == 'I' || c == 'l' || c == 'L' || c == '1') break;
        out += c == '0' ? 'o' : static_cast<char>(std::tolower(c));
        break;
      case 1:
        if (std::isalnum(c)) out += ch;
        break;
      default:
        out += ch;
        break;
    }
  }
  return out;
}

// Finds the coarsest level at which the two texts differ. "a1b" and "alb" are both "ab" at level 0
// and differ at level 1. Nothing is returned if they differ only in blanks or in characters
// outside ASCII, which no level can see.
std::optional<int> LandLevel(std::string_view before, std::string_view after) {
  for (int level = 0; level < 3; ++level) {
    if (LandKey(level, before) != LandKey(level, after)) return level;
  }
  return std::nullopt;
}

// True if both positions share a container and no line break lies from a up to, but not including,
// b. A b before a is raised to a, which leaves only the container to decide.
bool SameRun(const Text& t, int64_t a, int64_t b) {
  if (t.ContainerAt(a) != t.ContainerAt(b)) return false;
  const std::string& s = t.String();
  const int64_t from = std::clamp<int64_t>(a, 0, t.Len());
  const int64_t to = std::clamp<int64_t>(b, from, t.Len());
  return std::find(s.begin() + from, s.begin() + to, '\n') == s.begin() + to;
}

// Moves a range of whole lines one byte back when nothing of its container follows, so it takes
// the break before it and not the one at its end. In "one\ntwo\n" the range 4..8 becomes 3..7,
// which is "\ntwo".
std::pair<int64_t, int64_t> BreakBefore(const Text& t, int64_t start, int64_t end) {
  const std::string& s = t.String();
  const int64_t len = t.Len();
  // Both ends must lie just after a line break; the bounds are tested first, as they guard the two
  // reads of s.
  if (start <= 0 || start > len || end <= 0 || end > len || s[start - 1] != '\n' || s[end - 1] != '\n') {
    return {start, end};
  }
  const std::optional<int> holder = t.ContainerAt(start);
  if (!holder) return {start, end};
  const std::optional<int> after = end >= len ? std::nullopt : t.ContainerAt(end);
  if (end >= len || !after || *after != *holder) return {start - 1, end - 1};
  return {start, end};
}

// --- keys and counts -------------------------------------------------------------

bool CountTooLong(std::string_view shown, std::string_view key) {
  if (key.size() != 1 || !std::isdigit(static_cast<unsigned char>(key[0]))) return false;
  // After one of these keys the digit is its argument, such as the character to find or the
  // register, and not part of a count.
  if (!shown.empty() && std::string_view("\"fFtTrm'`@q").find(shown.back()) != std::string_view::npos) {
    return false;
  }
  const std::string all = std::string(shown) + std::string(key);
  int64_t product = 1;
  int64_t value = 0;
  bool skip = false;
  for (const char c : all) {
    if (skip) {
      skip = false;
      continue;
    }
    // A 0 with no digit before it is a command of its own and starts no count.
    const bool digit = std::isdigit(static_cast<unsigned char>(c)) && !(c == '0' && value == 0);
    if (!digit) {
      // The counts before and after an operator multiply: "2d500" with another 0 makes 2 * 5000 =
      // 10000 and is refused, while "2d499" with a 9 makes 9998 and passes.
      if (value > 0) product *= value;
      value = 0;
      // The character after a quote names a register, so a digit there must not be counted.
      if (c == '"') skip = true;
      continue;
    }
    value = value * 10 + (c - '0');
    // Stopping at the first value that reaches the limit also keeps the products far from
    // overflow, however many digits follow.
    if (product * value >= 10000) return true;
  }
  return false;
}

// One key per digit, so 305 gives "3", "0", "5". Zero and negative numbers give no keys at all.
std::vector<std::string> CountKeys(int64_t n) {
  std::vector<std::string> keys;
  if (n <= 0) return keys;
  for (const char c : std::to_string(n)) keys.emplace_back(1, c);
  return keys;
}

// Looks up the name inside "<Plug>(...)" in the scroll table. The closing bracket may be missing;
// a name outside the table gives nothing.
std::optional<ScrollKey> ScrollPlug(std::string_view key) {
  constexpr std::string_view kPrefix = "<Plug>(";
  if (key.size() < kPrefix.size() || !key.starts_with(kPrefix)) return std::nullopt;
  std::string_view name = key.substr(kPrefix.size());
  if (name.ends_with(')')) name.remove_suffix(1);
  for (const ScrollRow& row : ScrollRows()) {
    if (row.name == name) return row.key;
  }
  return std::nullopt;
}

// Read from the same table as ScrollPlug, so the two cannot drift apart. The names come without
// the "<Plug>(" wrapper.
std::vector<std::string> ScrollPlugNames() {
  std::vector<std::string> names;
  for (const ScrollRow& row : ScrollRows()) names.emplace_back(row.name);
  return names;
}

// --- the frame ---------------------------------------------------------------------

std::vector<std::pair<int64_t, int64_t>> LineSegments(const Text& t, int64_t from, int64_t to) {
  std::vector<std::pair<int64_t, int64_t>> pieces;
  const std::string& s = t.String();
  // Positions outside the text are pulled in, and a reversed range becomes empty.
  from = std::clamp<int64_t>(from, 0, t.Len());
  to = std::clamp<int64_t>(to, from, t.Len());
  int64_t start = from;
  for (int64_t p = from; p < to; ++p) {
    if (s[p] != '\n') continue;
    // Empty lines give no piece, and no piece contains its break: "ab\ncd" from 0 to 5 gives 0..2
    // and 3..5.
    if (p > start) pieces.emplace_back(start, p);
    start = p + 1;
  }
  if (to > start) pieces.emplace_back(start, to);
  return pieces;
}

// Covers one line only: the union stops at the first break, so longer ranges go through
// LineSegments first. The character at from must have a box, while later ones without a box are
// passed over. An empty range still gives the box at from.
std::optional<geom::Rect> LineRect(const Text& t, int64_t from, int64_t to) {
  std::optional<geom::Rect> first = t.Box(from);
  if (!first) return std::nullopt;
  geom::Rect rect = *first;
  const std::string& s = t.String();
  for (int64_t p = from + 1; p < to && p < t.Len() && s[p] != '\n'; ++p) {
    if (auto box = t.Box(p)) rect = rect.Union(*box);
  }
  return rect;
}

// Shifts a frame and fits it to the region. The cursor is pushed back inside at full size, while
// the other shapes are clipped and vanish once nothing is left of them.
void MoveFrame(ports::VimFrame& frame, int dx, int dy, geom::Rect region) {
  const geom::Point by{dx, dy};
  if (!frame.cursor.Empty()) {
    const int w = frame.cursor.Dx();
    const int h = frame.cursor.Dy();
    // With a region from 0 to 600, a cursor at 10..20 moved by -100 would start at -90 and is held
    // at 0..10.
    const int left = std::min(std::max(frame.cursor.min.x + dx, region.min.x), region.max.x - w);
    const int top = std::min(std::max(frame.cursor.min.y + dy, region.min.y), region.max.y - h);
    frame.cursor = {{left, top}, {left + w, top + h}};
  }
  frame.container = frame.container.Add(by).Intersect(region);
  auto shift = [&](std::vector<geom::Rect>& rects, int* current) {
    std::vector<geom::Rect> kept;
    int moved_current = -1;
    for (std::size_t i = 0; i < rects.size(); ++i) {
      const geom::Rect r = rects[i].Add(by).Intersect(region);
      if (r.Empty()) continue;
      // The current match is an index, so it has to follow the matches that remain: if match 0
      // leaves, current 1 becomes 0. If the current match itself leaves, the result is -1.
      if (current != nullptr && static_cast<int>(i) == *current) moved_current = static_cast<int>(kept.size());
      kept.push_back(r);
    }
    rects = std::move(kept);
    if (current != nullptr) *current = moved_current;
  };
  shift(frame.selection, nullptr);
  shift(frame.matches, &frame.current);
  std::vector<ports::VimLabel> labels;
  for (ports::VimLabel& label : frame.labels) {
    label.bounds = label.bounds.Add(by).Intersect(region);
    if (!label.bounds.Empty()) labels.push_back(std::move(label));
  }
  frame.labels = std::move(labels);
}

// Adds the limit to the text only once n is above kMaxEdits; exactly kMaxEdits is still allowed.
std::string ChangeCount(std::size_t n) {
  if (n <= kMaxEdits) return textfmt::Sprintf("%d to change", static_cast<int64_t>(n));
  return textfmt::Sprintf("%d to change, more than %d at once", static_cast<int64_t>(n),
                          static_cast<int64_t>(kMaxEdits));
}

std::string CompletionList(const Completion& completion) {
  constexpr std::size_t kPage = 8;
  const std::size_t n = completion.matches.size();
  // Rounds down to the start of a page: entry 9 lies on the page that begins at 8. An index past
  // the last match stands for the text as typed; it shows the first page with no entry in
  // brackets.
  const std::size_t start = completion.at < n ? completion.at / kPage * kPage : 0;
  std::vector<std::string> parts;
  if (start > 0) parts.emplace_back("<");
  for (std::size_t i = start; i < n && i < start + kPage; ++i) {
    parts.push_back(i == completion.at ? "[" + completion.matches[i] + "]" : completion.matches[i]);
  }
  if (start + kPage < n) parts.emplace_back(">");
  return Joined(parts, " ");
}

// Splits the word around the cursor into the part before, the character itself and the part after:
// a cursor on the "d" of "cde" gives "c", "d", "e". A blank or a position outside the text gives
// an empty lens.
ports::VimLens Lens(const Text& t, int64_t cursor) {
  const std::string& s = t.String();
  if (cursor < 0 || cursor >= t.Len()) return {};
  auto space_at = [&](int64_t at) { return uc::IsSpace(uc::DecodeRune(std::string_view(s).substr(at)).rune); };
  if (space_at(cursor)) return {};
  const int64_t at_size = uc::DecodeRune(std::string_view(s).substr(cursor)).size;
  int64_t start = cursor;
  while (start > 0) {
    // Steps back over UTF-8 continuation bytes to the first byte of the character before; decoding
    // from the middle of one would misread it.
    int64_t prev = start - 1;
    while (prev > 0 && uc::IsContinuationByte(static_cast<unsigned char>(s[prev]))) --prev;
    if (space_at(prev)) break;
    start = prev;
  }
  int64_t end = cursor + at_size;
  while (end < t.Len() && !space_at(end)) end += uc::DecodeRune(std::string_view(s).substr(end)).size;
  return {s.substr(start, cursor - start), s.substr(cursor, at_size), s.substr(cursor + at_size, end - cursor - at_size)};
}

// A final break ends a line and does not begin another, so "one\ntwo\n" counts as 2 lines. A
// single line is reported in characters, and its break is one of them: "one\n" gives 4.
std::string CopiedNotice(std::string_view copied) {
  int64_t lines = std::ranges::count(copied, '\n');
  if (copied.ends_with('\n')) --lines;
  ++lines;
  if (lines > 1) return textfmt::Sprintf("copied %d lines", lines);
  return textfmt::Sprintf("copied %d characters", static_cast<int64_t>(screentext::Characters(copied).size()));
}

// --- typing and jump labels ----------------------------------------------------------

std::optional<int64_t> TypedLength(const std::vector<std::string>& typed) {
  // Net number of characters the keys leave behind. Nothing is returned once a delete reaches back
  // past the first typed character, or when a key types no single character, such as Return; the
  // length cannot be told then.
  int64_t n = 0;
  for (const std::string& key : typed) {
    std::string k = keyvocab::NormalizeKeyForComparison(key);
    if (k == "space") {
      ++n;
      continue;
    }
    if (k == "delete") {
      if (--n < 0) return std::nullopt;
      continue;
    }
    std::string_view rest = k;
    if (rest.starts_with("shift+")) rest.remove_prefix(6);
    if (screentext::Characters(rest).size() != 1) return std::nullopt;
    ++n;
  }
  return n;
}

// Finds the last typed character, starting from the caret point where typing began. Falls back to
// the character at that point if the length is unknown or zero.
int64_t CursorAfterTyping(const Text& t, geom::Point point, const std::vector<std::string>& typed) {
  // A caret sits on the edge between two characters; one pixel to the right picks the one after
  // it, where the typed text begins.
  const int64_t at = t.Nearest({point.x + 1, point.y});
  const std::optional<int64_t> length = TypedLength(typed);
  if (!length || *length == 0) return at;
  const std::string& s = t.String();
  std::size_t end = s.find('\n', static_cast<std::size_t>(at));
  if (end == std::string::npos) end = s.size();
  const std::vector<std::string> clusters =
      screentext::Characters(std::string_view(s).substr(at, end - static_cast<std::size_t>(at)));
  // One step less than the typed length, to land on the last character and not after it: three
  // keys typed at position 1 give 3. The characters left on the line are the limit, so the cursor
  // does not cross the break.
  const int64_t steps = std::min<int64_t>(static_cast<int64_t>(clusters.size()), *length) - 1;
  int64_t pos = at;
  for (int64_t i = 0; i < steps; ++i) pos += static_cast<int64_t>(clusters[i].size());
  return pos;
}

// Finds the query both as literal text and as initials of words, sorts the places by distance from
// the cursor and gives each one label, possibly empty. An empty query gives no matches.
Jump FindJumpTargets(const Text& t, std::string query, int64_t cursor) {
  Jump jump;
  jump.query = std::move(query);
  std::string needle = hint::Fold(jump.query).text;
  if (needle.empty()) return jump;
  const hint::Folded folded = hint::Fold(t.String());
  const std::vector<bool> starts = hint::WordStarts(folded.text);
  // Smart case: a query without capitals matches any case.
  std::string hay = folded.text;
  if (strutil::ASCIILower(needle) == needle) hay = strutil::ASCIILower(hay);
  const std::size_t n = hay.size();
  const std::size_t len = needle.size();

  // Letters that could be the next one of the query. They must not become labels, or a key press
  // could mean either a longer query or a jump.
  std::set<char> continuing;
  // Two letters can continue a match ending at e: the one right behind it, and the first of the
  // next word on the same line, which would go on by initials. After "fi" in "file" the "l" is
  // taken.
  auto mark = [&](std::size_t e) {
    if (e + 1 < n) continuing.insert(static_cast<char>(std::tolower(static_cast<unsigned char>(hay[e + 1]))));
    for (std::size_t k = e + 1; k < n && hay[k] != '\n'; ++k) {
      if (k < starts.size() && starts[k]) {
        continuing.insert(static_cast<char>(std::tolower(static_cast<unsigned char>(hay[k]))));
        break;
      }
    }
  };
  // Matches are found in folded text, whose length may differ from the source; the spans lead back
  // to positions in the original.
  auto source = [&](std::size_t from, std::size_t last) {
    return screentext::Range{static_cast<int64_t>(folded.spans[from].first),
                             static_cast<int64_t>(folded.spans[last].second)};
  };

  std::vector<screentext::Range> matches;
  std::vector<bool> literal(n, false);
  for (std::size_t pos = 0;;) {
    const std::size_t p = hay.find(needle, pos);
    if (p == std::string::npos) break;
    // Goes on one byte further and not behind the match, so overlapping matches are found too.
    pos = p + 1;
    // Neighbouring folded bytes with one span come from the same source character; a match must
    // not begin in the middle of it.
    if (p > 0 && folded.spans[p] == folded.spans[p - 1]) continue;
    const std::size_t e = p + len - 1;
    matches.push_back(source(p, e));
    literal[p] = true;
    mark(e);
  }
  for (std::size_t p = 0; p < n; ++p) {
    const std::vector<std::size_t> ends = hint::Initials(hay, starts, needle, p);
    for (std::size_t e : ends) mark(e);
    // Each possible end has been marked, but a start gives one match only, up to the first end. A
    // start already found literally is not added again.
    if (!ends.empty() && !literal[p]) matches.push_back(source(p, ends.front()));
  }
  // Stable, so at equal distance literal matches stay ahead of those found by initials.
  std::ranges::stable_sort(matches, [cursor](const screentext::Range& a, const screentext::Range& b) {
    return std::abs(a.start - cursor) < std::abs(b.start - cursor);
  });
  jump.matches = std::move(matches);
  std::size_t next = 0;
  for (std::size_t i = 0; i < jump.matches.size(); ++i) {
    while (next < kLabelAlphabet.size() && continuing.contains(kLabelAlphabet[next])) ++next;
    // Each letter is used once. When they run out, an empty label keeps labels and matches the
    // same length, which Frame needs: 30 matches for "q" get 25 letters, since "q" itself may
    // continue the query.
    if (next < kLabelAlphabet.size()) {
      jump.labels.emplace_back(1, kLabelAlphabet[next++]);
    } else {
      jump.labels.emplace_back();
    }
  }
  return jump;
}

std::optional<geom::Rect> JumpLabelBox(const Text& t, screentext::Range match) {
  const std::string& s = t.String();
  if (match.end < t.Len() && s[match.end] != '\n') {
    if (auto box = t.Box(match.end)) return box;
  }
  if (match.end <= 0) return std::nullopt;
  const std::optional<geom::Rect> last = t.Box(match.end - 1);
  if (!last) return std::nullopt;
  return last->Add({last->Dx(), 0});
}

}  // namespace mivo::modes::vim
