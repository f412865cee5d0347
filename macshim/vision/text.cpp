// Text recognition of the vision stand-in.
//
// The image is turned grey (and, at the accurate level, enlarged twice when
// it is small enough, which helps with screen-sized text) and laid out once
// (page.hpp). Each line of the layout is drawn alone, dark on white, and
// read by the engine (Tesseract, in a module of its own), the lines shared
// out among one thread per core, each with an engine of its own. Each line
// becomes one observation whose string is its words joined by single
// blanks, with a box per character so that any range of the string has a
// box. Words the engine is unsure of (confidence below 20 of 100) are left
// out, as they are mostly icons read as letters, but for words it knows on
// a line it is sure of elsewhere (TrustKnownWords); a line left without
// words gives no observation.

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "macshim/vision/engine.hpp"
#include "macshim/vision/grey.hpp"
#include "macshim/vision/lineread.hpp"
#include "macshim/vision/page.hpp"
#include "macshim/vision/parallel.hpp"
#include "macshim/vision/vision.hpp"

namespace macshim::vision {

// Builds one RecognizedText glyph by glyph.
class TextBuilder {
 public:
  void StartWord() {
    if (!text_.string_.empty()) text_.string_ += ' ';
  }
  void AddGlyph(std::string_view utf8, const NormalizedRect& box) {
    const std::size_t start = text_.string_.size();
    text_.string_ += utf8;
    text_.glyphs_.push_back({start, text_.string_.size(), box});
  }
  bool Empty() const { return text_.glyphs_.empty(); }
  RecognizedText Finish(float confidence) {
    text_.confidence_ = confidence;
    return std::move(text_);
  }

 private:
  RecognizedText text_;
};

namespace {

using internal::Grey;
using internal::Normalize;
using internal::Workers;

// A shape set apart beside text is a word only where the engine reads it
// at least this surely.
constexpr double kSureWord = 80;
// A small line read this unsure is read at another size too.
constexpr double kUnsure = 50;
// A glyph is in doubt when the engine gives another reading of it this
// confidence or more (0 to 100).
constexpr float kDoubt = 25;
// A line is an item, whose glyphs' rivals are asked for, up to this many
// times as long as it is high (about sixteen letters).
constexpr int kItemLength = 8;
// A word of small type the engine does not know, of this many letters or
// more, is read again alone at each enlargement up to kMostFactor, and
// takes a word it knows that those readings agree on, no more than
// kMostEdits letters off.
constexpr std::size_t kLeastUnknown = 3;
constexpr int kMostFactor = 6;
constexpr int kMostEdits = 2;
// The accurate level enlarges images whose longer side is at most this.
constexpr int kEnlargeLimit = 2400;
// A time's colon in small type (digits up to this many rows high) may
// touch the digit after it, which then stands a column wider than the
// other digits at least; in larger type, two.
constexpr int kSmallDigits = 10;
// A line whose strokes are hairlines more than kHairlined of the time
// (HairlineShare), and which the engine is less sure of than kDeepenBelow
// or reads a word beginning with a backslash before a letter (SlashedWords),
// is read again with its tones deepened, each raised to the power
// kDeepened (a third of the way to the ink becomes firm ink); that reading
// is kept where it knows more of its words, or is surer of as many by
// kDeepenedMargin. On most lines, faces drawn to be read at these sizes
// show hairlines in a sixth of their strokes or fewer; a display face's
// serifs and arms at one pixel per point, or a light serif face's, in
// more.
constexpr double kDeepenBelow = 90;
constexpr double kHairlined = 0.2;
constexpr double kDeepened = 3;
constexpr double kDeepenedMargin = 10;
// Words of a monospaced face show their cell in this many advances at
// least, and all but one in this many of their letters stand in theirs.
constexpr std::size_t kMonospacedAdvances = 3;
constexpr std::size_t kMonospacedShare = 5;

// The language codes the stand-in accepts and the recognition data each
// reads. No other code reaches the engine.
struct LanguageEntry {
  std::string_view code;
  std::string_view data;
};
constexpr LanguageEntry kLanguages[] = {
    {"en-US", "eng"},   {"fr-FR", "fra"},   {"it-IT", "ita"},    {"de-DE", "deu"},
    {"es-ES", "spa"},   {"pt-BR", "por"},   {"zh-Hans", "chi_sim"}, {"zh-Hant", "chi_tra"},
    {"yue-Hans", "chi_sim"}, {"yue-Hant", "chi_tra"}, {"ko-KR", "kor"}, {"ja-JP", "jpn"},
    {"ru-RU", "rus"},   {"uk-UA", "ukr"},   {"th-TH", "tha"},    {"vi-VT", "vie"},
    {"ar-SA", "ara"},   {"ars-SA", "ara"},
};

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool Installed(std::string_view data) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(engine::DataPath()) / (std::string(data) + ".traineddata"), ec);
}

// The engine's language string for the requested codes: the data of each
// supported code, in order and without repeats; English when none is.
std::string EngineLanguages(const std::vector<std::string>& codes) {
  std::vector<std::string_view> picked;
  for (const std::string& code : codes) {
    for (const LanguageEntry& e : kLanguages) {
      if (!EqualFoldAscii(code, e.code) || !Installed(e.data)) continue;
      if (std::find(picked.begin(), picked.end(), e.data) == picked.end()) picked.push_back(e.data);
    }
  }
  if (picked.empty()) return "eng";
  std::string out;
  for (auto d : picked) {
    if (!out.empty()) out += '+';
    out += d;
  }
  return out;
}

int CancelRequested(void* request) { return static_cast<const Request*>(request)->Canceled() ? 1 : 0; }

// How sure the engine is of a reading: the confidence of its words, each
// counted for its characters; 0 for none.
double Sureness(const std::vector<engine::Line>& lines) {
  double sum = 0;
  std::size_t glyphs = 0;
  for (const engine::Line& line : lines) {
    for (const engine::Word& word : line.words) {
      sum += word.confidence * static_cast<double>(word.glyphs.size());
      glyphs += word.glyphs.size();
    }
  }
  return glyphs > 0 ? sum / static_cast<double>(glyphs) : 0;
}

// How many of line i's columns of ink lie before the first glyph of a
// reading or after its last: marks the engine left unread at a line's
// ends, such as the colon of "Password:" in small type read as it is.
int UnreadEnds(const page::Page& page, std::size_t i, const std::vector<engine::Line>& lines) {
  const page::Box& box = page.Lines()[i].box;
  int first = box.right, last = box.left;
  for (const engine::Line& line : lines) {
    for (const engine::Word& word : line.words) {
      for (const engine::Glyph& g : word.glyphs) {
        first = std::min(first, g.left);
        last = std::max(last, g.right);
      }
    }
  }
  if (first >= last) return box.Width();
  int unread = 0;
  for (const auto& [top, bottom] : page.InkColumns(i, box.left, first - 1)) unread += top >= 0;
  for (const auto& [top, bottom] : page.InkColumns(i, last + 1, box.right)) unread += top >= 0;
  return unread;
}

// Whether reading a of line i is better than b: one that leaves fewer
// columns of ink unread at the line's ends (a pixel past a glyph's box
// counts as read), else the surer one.
bool Better(const page::Page& page, std::size_t i, const std::vector<engine::Line>& a,
            const std::vector<engine::Line>& b) {
  const int unread_a = UnreadEnds(page, i, a), unread_b = UnreadEnds(page, i, b);
  if (unread_a != unread_b) return unread_a < unread_b;
  return Sureness(a) > Sureness(b);
}

// Reads every line of the page but its icons, each drawn alone, on up to
// workers threads, the longest lines first so that no thread is left with a
// long one at the end; the lines come back with their glyph boxes in the
// whole picture's pixels, one list per line of the page. False with a message when a line
// could not be read or the request was cancelled.
bool ReadLines(const page::Page& page, int workers, const engine::Request& base, const Request& request,
               std::vector<std::vector<engine::Line>>& found, std::string& error) {
  const std::vector<page::TextLine>& lines = page.Lines();
  found.assign(lines.size(), {});
  std::vector<std::size_t> order(lines.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return lines[a].box.Width() > lines[b].box.Width(); });
  std::atomic<bool> failed{false};
  std::mutex error_mu;
  ForEachIndex(order.size(), workers, [&](std::size_t k) {
    if (failed.load() || request.Canceled()) return;
    const std::size_t i = order[k];
    if (lines[i].apart == page::Apart::kIcon) return;  // a drawn shape: nothing to read
    std::string why;
    bool ok = false;
    try {
      ok = internal::ReadPageLine(page, i, base, found[i], why);
    } catch (const std::exception&) {
      why = "out of memory while reading the text";
    }
    if (ok) return;
    failed.store(true);
    std::scoped_lock lock(error_mu);
    if (error.empty()) error = why.empty() ? "the text request was canceled" : why;
  });
  return !failed.load() && !request.Canceled();
}

NormalizedRect Union(const NormalizedRect& a, const NormalizedRect& b) {
  const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const double x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

// Whether a glyph shows nothing but blank space.
bool Blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

// One observation of what the engine read of one line of the page: the
// words it is sure of; none when there are none, or only blanks.
std::optional<TextObservation> Observe(const std::vector<engine::Line>& read, int width, int height,
                                       float minimum_height) {
  TextBuilder builder;
  NormalizedRect box;
  double confidence = 0;
  int kept = 0;
  const auto add = [&](const engine::Word& word) {
    if (word.confidence < internal::kLeastWordConfidence) return;
    if (std::all_of(word.glyphs.begin(), word.glyphs.end(), [](const engine::Glyph& g) { return Blank(g.text); })) {
      return;
    }
    builder.StartWord();
    for (const auto& glyph : word.glyphs) {
      const NormalizedRect glyph_box = Normalize(glyph.left, glyph.top, glyph.right, glyph.bottom, width, height);
      box = builder.Empty() ? glyph_box : Union(box, glyph_box);
      builder.AddGlyph(glyph.text, glyph_box);
    }
    confidence += word.confidence;
    ++kept;
  };
  for (const engine::Line& line : read) {
    for (const engine::Word& word : line.words) add(word);
  }
  if (kept == 0 || box.height < minimum_height) return std::nullopt;
  TextObservation obs;
  obs.bounding_box = box;
  obs.confidence = static_cast<float>(confidence / kept / 100);
  obs.candidates.push_back(builder.Finish(obs.confidence));
  return obs;
}

// A stretch of inked columns of a line, and the rows its ink spans.
struct InkMark {
  int left, right, top, bottom;
};

// A line as drawn runs from its ink at 0 to its ground at 255: a third of
// the contrast counts as faint ink below this, half of it as firm ink.
constexpr int kFaintInk = 170;
constexpr int kFirmInk = 128;
// Ink grows darker again along a row where it does so by a 64th of the
// contrast at least: less is the rounding of a stroke's edge.
constexpr int kDarkerAgain = 4;

// A sixteenth of the contrast: the faintest ink a hairline shows, and
// lighter than it, no ink at all.
constexpr int kSixteenthInk = 240;

// Whether pixel (x, y) of a line as drawn is darker than level.
bool InkAt(const page::LineImage& ink, int x, int y, int level) {
  return ink.grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(ink.width) + static_cast<std::size_t>(x)] <
         level;
}

// Whether pixel (x, y) of a line as drawn is faint ink at least.
bool FaintAt(const page::LineImage& ink, int x, int y) { return InkAt(ink, x, y, kFaintInk); }

// Whether pixel (x, y) of a line as drawn is firm ink: half the contrast.
bool FirmAt(const page::LineImage& ink, int x, int y) { return InkAt(ink, x, y, kFirmInk); }

// The rows [top, bottom) over which each column of a line as drawn is
// inked, from its top, a third of the contrast counting (a foot or a dot a
// pixel high drawn between two rows is faint); {-1, -1} for none.
std::vector<std::pair<int, int>> FaintColumns(const page::LineImage& ink) {
  std::vector<std::pair<int, int>> columns(static_cast<std::size_t>(ink.width), {-1, -1});
  for (int y = 0; y < ink.height; ++y) {
    for (int x = 0; x < ink.width; ++x) {
      if (!FaintAt(ink, x, y)) continue;
      auto& [top, bottom] = columns[static_cast<std::size_t>(x)];
      if (top < 0) top = y;
      bottom = y + 1;
    }
  }
  return columns;
}

// So for the columns of line i in [x0, x1): from x0, or the line's left
// where x0 lies before it.
std::vector<std::pair<int, int>> FaintColumns(const page::Page& page, std::size_t i, int x0, int x1) {
  return FaintColumns(page.Draw(i, 0, 1, x0, x1));
}

// The stretches of faintly inked rows (darker than level), top to bottom,
// over the columns [x0, x1) of a line as drawn that it holds, in the
// picture's columns and rows.
std::vector<std::pair<int, int>> InkStretches(const page::LineImage& ink, int x0, int x1, int level = kFaintInk) {
  const int from = std::max(0, x0 - ink.left), to = std::min(ink.width, x1 - ink.left);
  std::vector<std::pair<int, int>> stretches;
  for (int y = 0; y < ink.height; ++y) {
    bool inked = false;
    for (int x = from; x < to && !inked; ++x) inked = InkAt(ink, x, y, level);
    if (!inked) continue;
    if (!stretches.empty() && stretches.back().second == ink.top + y) {
      stretches.back().second = ink.top + y + 1;
    } else {
      stretches.emplace_back(ink.top + y, ink.top + y + 1);
    }
  }
  return stretches;
}

// So over columns [x0, x1) of line i.
std::vector<std::pair<int, int>> InkStretches(const page::Page& page, std::size_t i, int x0, int x1,
                                              int level = kFaintInk) {
  return InkStretches(page.Draw(i, 0, 1, x0, x1), x0, x1, level);
}

// A fifth of the contrast: the faintest ink a glyph's strokes show in the
// picture's own tones, where a display face's hairlines count.
constexpr int kFifthInk = 204;

// The rows [top, bottom) of an image, from its own top, that hold ink
// darker than level; none without.
std::optional<std::pair<int, int>> InkedRows(const page::LineImage& ink, int level) {
  const std::vector<std::pair<int, int>> stretches = InkStretches(ink, ink.left, ink.left + ink.width, level);
  if (stretches.empty()) return std::nullopt;
  return std::pair(stretches.front().first - ink.top, stretches.back().second - ink.top);
}

// Whether column x of an image is inked darker than level down four
// fifths of the rows [top, bottom): a stem.
bool StemAt(const page::LineImage& ink, int x, int level, std::pair<int, int> rows) {
  int inked = 0;
  for (int y = rows.first; y < rows.second; ++y) inked += InkAt(ink, x, y, level);
  return 5 * inked >= 4 * (rows.second - rows.first);
}

// Whether the faint ink of line i in columns [x0, x1) lies in two
// stretches of rows, one above the other: a colon's dots, not a stem.
bool TwoDots(const page::Page& page, std::size_t i, int x0, int x1) {
  return InkStretches(page, i, x0, x1).size() == 2;
}

// The stretches of inked columns among columns from x0 on.
std::vector<InkMark> InkMarks(const std::vector<std::pair<int, int>>& columns, int x0) {
  std::vector<InkMark> marks;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const auto [top, bottom] = columns[c];
    if (top < 0) continue;
    const int x = x0 + static_cast<int>(c);
    if (marks.empty() || marks.back().right != x) {
      marks.push_back({x, x + 1, top, bottom});
    } else {
      InkMark& m = marks.back();
      m.right = x + 1;
      m.top = std::min(m.top, top);
      m.bottom = std::max(m.bottom, bottom);
    }
  }
  return marks;
}

// The stretches of inked columns of line i in [x0, x1).
std::vector<InkMark> InkMarks(const page::Page& page, std::size_t i, int x0, int x1) {
  return InkMarks(page.InkColumns(i, x0, x1), x0);
}

// So, faint ink counting (FaintColumns).
std::vector<InkMark> FaintMarks(const page::Page& page, std::size_t i, int x0, int x1) {
  return InkMarks(FaintColumns(page, i, x0, x1), x0);
}

// The commonest top and the commonest foot of columns of ink (-1 where
// a column has none): in a line of small letters, the x-height and the
// baseline. None without ink.
std::optional<std::pair<int, int>> CommonestTopAndFoot(const std::vector<std::pair<int, int>>& columns) {
  std::map<int, int> tops, feet;
  for (const auto& [top, bottom] : columns) {
    if (top < 0) continue;
    ++tops[top];
    ++feet[bottom];
  }
  if (tops.empty()) return std::nullopt;
  const auto commonest = [](const std::map<int, int>& count) {
    return std::max_element(count.begin(), count.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
  };
  return std::pair(commonest(tops), commonest(feet));
}

// Whether the middle of a mark of ink lies in a glyph's box.
bool MiddleIn(const InkMark& m, const engine::Glyph& g) {
  const int middle = (m.left + m.right) / 2;
  return middle >= g.left && middle < g.right;
}

// Whether a glyph is a digit.
bool IsDigit(const engine::Glyph& g) {
  return g.text.size() == 1 && std::isdigit(static_cast<unsigned char>(g.text[0])) != 0;
}

// Whether a glyph is a letter.
bool IsLetter(const engine::Glyph& g) {
  return g.text.size() == 1 && std::isalpha(static_cast<unsigned char>(g.text[0])) != 0;
}

// The last glyph of a reading; null for none.
engine::Glyph* LastGlyph(std::vector<engine::Line>& lines) {
  if (lines.empty() || lines.back().words.empty() || lines.back().words.back().glyphs.empty()) return nullptr;
  return &lines.back().words.back().glyphs.back();
}

// Whether a glyph is a comma or a full stop, as a number's separator.
bool IsSeparator(const engine::Glyph& g) { return g.text == "," || g.text == "."; }

// The non-empty words of a reading, in order (const where it is).
template <class Lines>
auto WordsOf(Lines& lines) {
  using Word = std::conditional_t<std::is_const_v<Lines>, const engine::Word, engine::Word>;
  std::vector<Word*> words;
  for (auto& line : lines) {
    for (Word& word : line.words) {
      if (!word.glyphs.empty()) words.push_back(&word);
    }
  }
  return words;
}

// Whether a glyph is one sign (a mark of punctuation).
bool IsSign(const engine::Glyph& g) {
  return g.text.size() == 1 && std::ispunct(static_cast<unsigned char>(g.text[0])) != 0;
}

// The glyphs of a word between the signs around it, [first, last); empty
// for a word of signs alone.
std::pair<std::size_t, std::size_t> BetweenSigns(const engine::Word& word) {
  std::size_t first = 0, last = word.glyphs.size();
  while (first < last && IsSign(word.glyphs[first])) ++first;
  while (last > first && IsSign(word.glyphs[last - 1])) --last;
  return {first, last};
}

// The text of a word's glyphs [first, last) where each is one letter;
// empty where any is not, or where there are none.
std::string Letters(const engine::Word& word, std::size_t first, std::size_t last) {
  std::string text;
  for (std::size_t k = first; k < last; ++k) {
    const std::string& t = word.glyphs[k].text;
    if (t.size() != 1 || std::isalpha(static_cast<unsigned char>(t[0])) == 0) return {};
    text += t;
  }
  return text;
}

// Twice the centre of a glyph across.
int Centre2(const engine::Glyph& g) { return g.left + g.right; }

// Whether a word read, without the signs around it, is one the engine
// knows (false for signs alone).
bool KnownWord(const engine::Request& base, std::string_view text) {
  const auto sign = [](char c) { return std::ispunct(static_cast<unsigned char>(c)) != 0; };
  const auto first = std::find_if_not(text.begin(), text.end(), sign);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), sign).base();
  return first < last && engine::IsWord(base, std::string(first, last));
}

// The fewest letters to change, add or drop to make a into b.
int EditDistance(std::string_view a, std::string_view b) {
  std::vector<int> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
  for (std::size_t k = 1; k <= a.size(); ++k) {
    int diagonal = row[0];
    row[0] = static_cast<int>(k);
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const int up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[k - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// The middle of values (the upper one of an even count); reorders them.
int Middle(std::vector<int>& values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The middle advance of the letters of two words side by side, twice the
// distance between the centres of neighbours; 0 where neither has two
// letters.
int MiddleAdvance2(std::span<const engine::Glyph> before, std::span<const engine::Glyph> after) {
  std::vector<int> advances;
  for (std::size_t k = 1; k < before.size(); ++k) advances.push_back(Centre2(before[k]) - Centre2(before[k - 1]));
  for (std::size_t k = 1; k < after.size(); ++k) advances.push_back(Centre2(after[k]) - Centre2(after[k - 1]));
  return advances.empty() ? 0 : Middle(advances);
}

// Whether glyph b, the first of the word after, stands from glyph a, the
// last of the word before, no farther than a letter's advance in those
// words (7/5 of their middle advance): a word space puts two letters'
// advance between the letters around it, one and a half at least in any
// face.
bool ALetterApart(const engine::Glyph& a, const engine::Glyph& b, const std::vector<engine::Glyph>& before,
                  const std::vector<engine::Glyph>& after) {
  const int advance = MiddleAdvance2(before, after);
  return advance > 0 && 5 * (Centre2(b) - Centre2(a)) <= 7 * advance;
}

// Which side of a line another may stand on.
enum class Side { kAfter, kEither };

// The line of words nearest line i on its row (the two sharing half the
// lower one's height), no farther than twice its height, on the side asked
// (the first of the nearest); lines.size() for none. Pieces set apart
// (icons, glyphs) are not lines of words.
std::size_t NearestOnRow(const std::vector<page::TextLine>& lines,
                         const std::vector<std::vector<engine::Line>>& found, std::size_t i, Side side) {
  const page::Box& a = lines[i].box;
  std::size_t best = lines.size();
  int best_gap = 0;
  for (std::size_t j = 0; j < lines.size(); ++j) {
    const page::Box& b = lines[j].box;
    if (j == i || found[j].empty() || lines[j].apart != page::Apart::kText) continue;
    const int shared = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    if (2 * shared < std::min(a.Height(), b.Height())) continue;
    const int gap = b.left >= a.right ? b.left - a.right : side == Side::kEither ? a.left - b.right : -1;
    if (gap < 0 || gap > 2 * a.Height() || (best < lines.size() && gap >= best_gap)) continue;
    best = j;
    best_gap = gap;
  }
  return best;
}

// A number that the layout set apart at the start of a line, as it sets
// apart an icon before its label (the 6 of "6 selected" in monospaced type,
// a word space wide), reads as digits: it goes back before the words read
// just right of it on its row, no farther from them than such a space,
// about as wide as a digit is tall (a number right-aligned in a table's
// column stands farther from the next column's cell).
void JoinLoneNumbers(const page::Page& page, std::vector<std::vector<engine::Line>>& found) {
  const std::vector<page::TextLine>& lines = page.Lines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::vector<const engine::Word*> words;
    for (const engine::Line& line : found[i]) {
      for (const engine::Word& word : line.words) words.push_back(&word);
    }
    if (words.size() != 1 || words[0]->glyphs.empty() ||
        !std::all_of(words[0]->glyphs.begin(), words[0]->glyphs.end(), IsDigit)) {
      continue;
    }
    // As narrow as a digit, taller than wide by an eighth at least (a
    // monospaced one is wide at small sizes), and no drawn shape: not an
    // icon read as one (a folder reads 4, a ring 0). Measured on the ink,
    // without the pixel the line's box reaches past it on either side.
    if (lines[i].apart != page::Apart::kText) continue;
    const page::Box& a = lines[i].box;
    const std::vector<InkMark> marks = InkMarks(page, i, a.left, a.right);
    if (marks.empty()) continue;
    int top = marks.front().top, bottom = marks.front().bottom;
    for (const InkMark& m : marks) top = std::min(top, m.top), bottom = std::max(bottom, m.bottom);
    if (9 * (marks.back().right - marks.front().left) > 8 * (bottom - top)) continue;
    const std::size_t best = NearestOnRow(lines, found, i, Side::kAfter);
    if (best == lines.size() || lines[best].box.left - a.right > a.Height()) continue;
    std::vector<engine::Word>& into = found[best].front().words;
    into.insert(into.begin(), *words[0]);
    found[i].clear();
  }
}

// A number the layout parted after a separator (the hours of a time
// before their colon, set apart as a label would be from its value) joins
// the rest of it, read just right of it on its row, where the two read as
// one number (as MendNumbers joins the words of a line).
void JoinPartedNumbers(const page::Page& page, std::vector<std::vector<engine::Line>>& found) {
  const std::vector<page::TextLine>& lines = page.Lines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (found[i].empty() || found[i].back().words.empty()) continue;
    const std::vector<engine::Glyph>& end = found[i].back().words.back().glyphs;
    if (end.size() < 2 || !IsDigit(end[end.size() - 2]) || end.back().text.size() != 1 ||
        std::string_view(":.,").find(end.back().text[0]) == std::string_view::npos) {
      continue;
    }
    const std::size_t j = NearestOnRow(lines, found, i, Side::kAfter);
    if (j == lines.size() || found[j].front().words.empty() || found[j].front().words.front().glyphs.empty() ||
        !IsDigit(found[j].front().words.front().glyphs.front())) {
      continue;
    }
    std::vector<engine::Line> joined = found[i];
    std::size_t words = 0;
    for (const engine::Line& line : found[j]) {
      joined.back().words.insert(joined.back().words.end(), line.words.begin(), line.words.end());
    }
    for (const engine::Line& line : joined) words += line.words.size();
    internal::MendNumbers(joined);
    for (const engine::Line& line : joined) words -= line.words.size();
    if (words == 0) continue;
    // Its separators settled whole (the line's own ink shows only its part
    // of them: the grammar tells them then).
    internal::SettleSeparators(page, j, joined);
    // Kept by the line of words (the number's start may be a piece set
    // apart, as a $ is).
    found[j] = std::move(joined);
    found[i].clear();
  }
}

// Words of a monospaced face that the layout parted at a word space (a
// letter's cell and the blanks beside the thin letters around it, as wide
// as the gap at which a proportional face's items stand apart) join again.
// The lines of two words side by side on their row (no farther apart than
// twice their height) join where their letters show a cell: the middle
// advance of kMonospacedAdvances letters at least, from both lines, that
// (kMonospacedShare - 1) in kMonospacedShare of their letters stand a
// whole number of cells after their word's first (within an eighth of a
// cell, or a pixel: the engine may box a letter off its place, but few),
// and the letters around the gap two cells apart, within a quarter of one:
// a space between them. Items stand farther apart than that in any face;
// a proportional face's letters stand a cell apart in a number only, whose
// blanks are narrow. A label's colon parts it from its value, however
// close.
void JoinMonospacedWords(const page::Page& page, std::vector<std::vector<engine::Line>>& found) {
  const std::vector<page::TextLine>& lines = page.Lines();
  std::vector<std::size_t> by_left(lines.size());
  std::iota(by_left.begin(), by_left.end(), std::size_t{0});
  std::sort(by_left.begin(), by_left.end(), [&](std::size_t a, std::size_t b) {
    return std::tie(lines[a].box.left, a) < std::tie(lines[b].box.left, b);
  });
  const auto glyphs_of = [&](std::size_t i) {
    std::vector<std::span<const engine::Glyph>> words;
    for (const engine::Line& line : found[i]) {
      for (const engine::Word& word : line.words) words.emplace_back(word.glyphs);
    }
    return words;
  };
  // Adds the advances of the letters of each word to `to`; how many.
  const auto advances_of = [](const std::vector<std::span<const engine::Glyph>>& words, std::vector<int>& to) {
    const std::size_t had = to.size();
    for (const std::span<const engine::Glyph> word : words) {
      for (std::size_t k = 1; k < word.size(); ++k) to.push_back(Centre2(word[k]) - Centre2(word[k - 1]));
    }
    return to.size() - had;
  };
  for (const std::size_t i : by_left) {
    if (found[i].empty() || lines[i].apart != page::Apart::kText) continue;
    const auto before = glyphs_of(i);
    std::vector<int> advances;
    if (before.empty() || before.back().empty() || advances_of(before, advances) == 0) continue;
    if (before.back().back().text == ":") continue;  // a label, and its value
    const std::size_t j = NearestOnRow(lines, found, i, Side::kAfter);
    if (j == lines.size()) continue;
    const auto after = glyphs_of(j);
    if (after.empty() || after.front().empty() || advances_of(after, advances) == 0) continue;
    if (advances.size() < kMonospacedAdvances) continue;
    const int cell = Middle(advances);
    if (cell <= 0) continue;
    // Where each word's letters stand, a cell apart from its first one's
    // place; the engine may box a letter off its place, but few.
    const auto place = [&](std::span<const engine::Glyph> word) {
      std::vector<int> offsets;
      for (std::size_t k = 0; k < word.size(); ++k) offsets.push_back(Centre2(word[k]) - static_cast<int>(k) * cell);
      return Middle(offsets);
    };
    const int slack = std::max(2, cell / 8);
    std::size_t letters = 0, placed = 0;
    for (const auto* words : {&before, &after}) {
      for (const std::span<const engine::Glyph> word : *words) {
        if (word.size() < 2) continue;
        const int first = place(word);
        for (std::size_t k = 0; k < word.size(); ++k) {
          ++letters;
          if (std::abs(Centre2(word[k]) - static_cast<int>(k) * cell - first) <= slack) ++placed;
        }
      }
    }
    const int last = place(before.back()) + static_cast<int>(before.back().size() - 1) * cell;
    const int across = place(after.front()) - last;
    if (kMonospacedShare * placed < (kMonospacedShare - 1) * letters) continue;
    if (std::abs(across - 2 * cell) > std::max(3, cell / 4)) continue;
    std::vector<engine::Word> words;
    for (const engine::Line& line : found[i]) words.insert(words.end(), line.words.begin(), line.words.end());
    std::vector<engine::Word>& into = found[j].front().words;
    into.insert(into.begin(), words.begin(), words.end());
    found[i].clear();
  }
}

// A shape or a broad glyph set apart beside text is an icon, an arrow or a
// chevron, and read as nothing, unless it reads as text: then it goes back
// into the line beside it on its row, before or after that line's words.
void SettleApart(const page::Page& page, std::vector<std::vector<engine::Line>>& found) {
  const std::vector<page::TextLine>& lines = page.Lines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const page::Apart apart = lines[i].apart;
    if ((apart != page::Apart::kShape && apart != page::Apart::kGlyph) || found[i].empty()) continue;
    if (!internal::ReadsAsText(apart, found[i])) {
      found[i].clear();
      continue;
    }
    const page::Box& a = lines[i].box;
    const std::size_t best = NearestOnRow(lines, found, i, Side::kEither);
    if (best == lines.size()) continue;
    std::vector<engine::Word>& into = lines[best].box.left >= a.right ? found[best].front().words
                                                                      : found[best].back().words;
    std::vector<engine::Word> words;
    for (const engine::Line& line : found[i]) words.insert(words.end(), line.words.begin(), line.words.end());
    into.insert(lines[best].box.left >= a.right ? into.begin() : into.end(), words.begin(), words.end());
    found[i].clear();
  }
}

}  // namespace

bool internal::ShapedAsSmallL(const std::vector<std::pair<int, int>>& columns, int height) {
  int tallest = 0;
  for (const auto& [top, bottom] : columns) tallest = std::max(tallest, top >= 0 ? bottom - top : 0);
  // Firm ink may leave out a faint row at either end of a stem drawn
  // between pixels.
  if (tallest < 5 || 3 * tallest < 2 * height) return false;
  std::size_t stem = 0;
  while (columns[stem].first < 0 || columns[stem].second - columns[stem].first < tallest - std::max(1, tallest / 8)) {
    ++stem;
  }
  const int top = columns[stem].first;
  std::size_t end = stem;  // past the stem's last column
  while (end < columns.size() && columns[end].first >= 0 &&
         columns[end].second - columns[end].first >= tallest - std::max(1, tallest / 8)) {
    ++end;
  }
  // A stem two columns wide or more begins at the first of them (the
  // tail of the l's foot may leave that one shorter).
  while (stem > 0 && columns[stem - 1].first >= 0 && columns[stem - 1].first <= top + 1 &&
         2 * (columns[stem - 1].second - columns[stem - 1].first) >= tallest) {
    --stem;
  }
  const auto serif = [&](std::size_t c) {  // ink at the stem's top only
    return columns[c].first >= 0 && columns[c].first <= top + 1 && columns[c].second <= top + std::max(2, tallest / 3);
  };
  std::size_t left = stem;
  while (left > 0 && serif(left - 1)) --left;
  for (std::size_t c = stem + 1; c < columns.size(); ++c) {
    if (serif(c)) return false;
  }
  // The serif reaches a fifth of the stem's height, or, in a face whose
  // l is drawn with a short flag, at least as far as its stem is wide (a
  // capital's serif to the left of a bold stem reaches less).
  const int reach = static_cast<int>(stem - left);
  return reach >= std::max(1, tallest / 5) || (reach >= 2 && reach >= static_cast<int>(end - stem));
}

bool internal::TailedSmallL(const std::vector<std::pair<int, int>>& columns, int height) {
  const auto blank = [&](std::size_t c) { return columns[c].first < 0; };
  // The stem: the first column of a mark, as tall as the glyph but for a
  // row or two, and in larger type (fourteen rows) the column after it
  // where it is as tall. A wider stem is a bold capital's, or one with
  // its serifs inked faint. A mark before it, past a blank column, is the
  // glyph before the l, whose box the engine may have left short of its
  // ink.
  std::size_t stem = 0;
  for (; stem < columns.size(); ++stem) {
    if (blank(stem) || (stem > 0 && !blank(stem - 1))) continue;
    const int tall = columns[stem].second - columns[stem].first;
    if (tall >= 7 && tall + 2 >= height) break;
  }
  if (stem == columns.size()) return false;
  const auto [top, base] = columns[stem];
  const int tall = base - top;
  std::size_t c = stem + 1;
  if (tall >= 14 && c < columns.size() && !blank(c) && columns[c].first <= top + 1 && columns[c].second >= base - 1) {
    ++c;
  }
  // Its tail: the columns after it inked only along its bottom, fewer than
  // a quarter of its height, and then a blank one, or one of the next
  // letter that leaves the tail's last row blank (a round letter touching
  // the tail's end); a capital's foot runs twice as far, along that row,
  // and may run past the columns seen.
  const std::size_t tail_start = c;
  while (c < columns.size() && columns[c].first >= base - std::max(2, tall / 4) && columns[c].second <= base + 1) ++c;
  const int tail = static_cast<int>(c - tail_start);
  if (tail == 0 || 4 * tail >= tall || c == columns.size()) return false;
  if (!blank(c) && columns[c].second >= base) return false;
  // After it, nothing, or the next letter, whose ink rises half the stem's
  // height above its foot at least (a capital's foot, broken, stays low).
  int after = base;
  for (; c < columns.size(); ++c) {
    if (!blank(c)) after = std::min(after, columns[c].first);
  }
  return after == base || 2 * (base - after) >= tall;
}

bool internal::InkAlike(std::vector<std::pair<int, int>> a, std::vector<std::pair<int, int>> b) {
  const auto trim = [](std::vector<std::pair<int, int>>& columns) {
    while (!columns.empty() && columns.back().first < 0) columns.pop_back();
    const auto inked = std::find_if(columns.begin(), columns.end(), [](const auto& c) { return c.first >= 0; });
    columns.erase(columns.begin(), inked);
  };
  trim(a);
  trim(b);
  if (a.empty() || b.empty() || (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > 1) return false;
  if (a.size() < b.size()) std::swap(a, b);
  // The narrower laid over the wider at either end (small type drawn
  // between pixels may show a stem's edge, or its foot's faint row, in one
  // column and not the next).
  for (std::size_t shift = 0; shift <= a.size() - b.size(); ++shift) {
    bool alike = true;
    for (std::size_t c = 0; c < b.size() && alike; ++c) {
      const auto& [top, bottom] = a[c + shift];
      alike = (top < 0) == (b[c].first < 0) && std::abs(top - b[c].first) <= 1 && std::abs(bottom - b[c].second) <= 2;
    }
    if (alike) return true;
  }
  return false;
}

bool internal::ReadsAsText(page::Apart apart, const std::vector<engine::Line>& read) {
  std::string text;
  double least = 100;
  for (const engine::Line& line : read) {
    for (const engine::Word& word : line.words) {
      least = std::min<double>(least, word.confidence);
      for (const engine::Glyph& g : word.glyphs) text += g.text;
    }
  }
  if (text.empty()) return false;
  // Letters and digits of the Latin alphabet: what an icon reads as (a €,
  // a ¢, an arrow) is mostly outside it.
  const auto letter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  if (apart == page::Apart::kShape) {
    return least >= kSureWord && text.size() >= 2 && std::any_of(text.begin(), text.end(), letter) &&
           std::all_of(text.begin(), text.end(), [&](char c) { return letter(c) || std::strchr("()[]$%'.,:;!?-", c); });
  }
  if (text.find_first_not_of("vVwWyY") == std::string::npos || text.size() < 2) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
}

bool internal::ReadLine(const page::Page& page, std::size_t i, int scale, const engine::Request& base,
                        std::vector<engine::Line>& lines, std::string& why) {
  const page::Box& box = page.Lines()[i].box;
  return ReadLine(page, i, scale, box.left, box.right, base, lines, why);
}

namespace {

// A line as drawn for the engine, read into lines, its glyph boxes in the
// whole picture's pixels.
bool ReadDrawn(const page::LineImage& drawn, const engine::Request& base, std::vector<engine::Line>& lines,
               std::string& why) {
  engine::Request req = base;
  req.grey = drawn.grey.data();
  req.width = drawn.width;
  req.height = drawn.height;
  req.bytes_per_row = drawn.width;
  req.pixels_per_inch = base.pixels_per_inch * drawn.scale;
  if (!engine::Recognize(req, lines, why)) return false;
  const auto back = [&](int v, int origin, bool up) {  // enlarged pixels back to the picture's
    return origin + (up ? v + drawn.scale - 1 : v) / drawn.scale;
  };
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      for (engine::Glyph& g : word.glyphs) {
        g.left = back(g.left, drawn.left, false);
        g.right = back(g.right, drawn.left, true);
        g.top = back(g.top, drawn.top, false);
        g.bottom = back(g.bottom, drawn.top, true);
      }
    }
  }
  return true;
}

}  // namespace

bool internal::ReadLine(const page::Page& page, std::size_t i, int scale, int x0, int x1, const engine::Request& base,
                        std::vector<engine::Line>& lines, std::string& why) {
  return ReadDrawn(page.Draw(i, page.ReadingPad(i), scale, x0, x1), base, lines, why);
}

std::string internal::TextOf(const std::vector<engine::Line>& lines) {
  std::string out;
  for (const engine::Line& line : lines) {
    for (const engine::Word& word : line.words) {
      if (!out.empty()) out += ' ';
      for (const engine::Glyph& g : word.glyphs) out += g.text;
    }
  }
  return out;
}

namespace {

// A word of line i read again alone (its columns and a pixel beside them),
// enlarged `factor` times.
bool ReadWordAlone(const page::Page& page, std::size_t i, const engine::Word& word, int factor,
                   const engine::Request& base, std::vector<engine::Line>& lines, std::string& why) {
  return internal::ReadLine(page, i, factor, word.glyphs.front().left - 1, word.glyphs.back().right + 1, base, lines,
                            why);
}

// How many words of a reading of small type the engine does not know
// (letters alone between any signs, kLeastUnknown or more), once the
// letters small type runs together are settled (SettleRunTogetherLetters).
int UnknownWords(const engine::Request& base, const std::vector<engine::Line>& lines) {
  const auto count = [&](const std::vector<engine::Line>& reading) {
    int unknown = 0;
    for (const engine::Line& line : reading) {
      for (const engine::Word& word : line.words) {
        const auto [first, last] = BetweenSigns(word);
        const std::string letters = Letters(word, first, last);
        unknown += letters.size() >= kLeastUnknown && !engine::IsWord(base, letters);
      }
    }
    return unknown;
  };
  // Most readings hold none as read: only those are settled, on a copy.
  if (count(lines) == 0) return 0;
  std::vector<engine::Line> settled = lines;
  internal::SettleRunTogetherLetters(base, true, settled);
  return count(settled);
}

// Its digits and plain signs (the glyphs of one byte but letters), in
// order; with `edges` false, but for a sign that begins or ends a word
// beside a letter.
std::string DigitsAndSigns(const std::vector<engine::Line>& lines, bool edges = true) {
  std::string out;
  for (const engine::Line& line : lines) {
    for (const engine::Word& word : line.words) {
      const std::vector<engine::Glyph>& glyphs = word.glyphs;
      for (std::size_t k = 0; k < glyphs.size(); ++k) {
        const engine::Glyph& g = glyphs[k];
        if (g.text.size() != 1 || IsLetter(g)) continue;
        const bool edge = glyphs.size() > 1 && ((k == 0 && IsLetter(glyphs[1])) ||
                                                (k + 1 == glyphs.size() && IsLetter(glyphs[k - 1])));
        if (edges || !edge) out += g.text;
      }
    }
  }
  return out;
}

// Whether the glyphs of a are all in b, in the same order.
bool IsSubsequence(std::string_view a, std::string_view b) {
  std::size_t at = 0;
  for (const char c : b) at += at < a.size() && a[at] == c;
  return at == a.size();
}

std::size_t WordCount(const std::vector<engine::Line>& lines) {
  std::size_t n = 0;
  for (const engine::Line& line : lines) n += line.words.size();
  return n;
}

std::size_t Glyphs(const std::vector<engine::Line>& lines) {
  std::size_t n = 0;
  for (const engine::Line& line : lines) {
    for (const engine::Word& word : line.words) n += word.glyphs.size();
  }
  return n;
}

// Whether the engine is sure (kSureWord) of every word of reading b that
// reading a does not hold where b does, or knows it where it does not
// know a's, and reads none of a's words of digits and signs alone with
// letters.
bool SureOfWhatDiffers(const engine::Request& base, const std::vector<engine::Line>& a,
                       const std::vector<engine::Line>& b) {
  std::vector<const engine::Word*> was, now;
  for (const engine::Line& line : a) {
    for (const engine::Word& word : line.words) was.push_back(&word);
  }
  for (const engine::Line& line : b) {
    for (const engine::Word& word : line.words) now.push_back(&word);
  }
  const auto text = [](const engine::Word& w) {
    std::string out;
    for (const engine::Glyph& g : w.glyphs) out += g.text;
    return out;
  };
  for (std::size_t k = 0; k < now.size(); ++k) {
    if (k < was.size() && text(*was[k]) == text(*now[k])) continue;
    const bool now_known = k < was.size() && !KnownWord(base, text(*was[k])) && KnownWord(base, text(*now[k]));
    if (now[k]->confidence < kSureWord && !now_known) return false;
    if (k < was.size() && std::none_of(was[k]->glyphs.begin(), was[k]->glyphs.end(), IsLetter) &&
        std::any_of(now[k]->glyphs.begin(), now[k]->glyphs.end(), IsLetter)) {
      return false;
    }
  }
  return true;
}

// A line drawn with its tones deepened: each tone t of the way from its
// ink (0) to its ground (255) becomes 255 (t / 255) to the power kDeepened.
page::LineImage Deepened(page::LineImage drawn) {
  static const std::array<std::uint8_t, 256> tone = [] {
    std::array<std::uint8_t, 256> t{};
    for (std::size_t v = 0; v < t.size(); ++v) {
      t[v] = static_cast<std::uint8_t>(std::lround(255 * std::pow(static_cast<double>(v) / 255, kDeepened)));
    }
    return t;
  }();
  for (std::uint8_t& v : drawn.grey) v = tone[v];
  return drawn;
}

// The share of the strokes that line i's letters cross, down its columns
// and along its rows, that are hairlines: nowhere across them drawn more
// than two fifths of the way to the ink (a stroke a pixel wide that falls
// between two is drawn halfway in each).
double HairlineShare(const page::Page& page, std::size_t i) {
  constexpr int kGround = 230;  // a tenth of the way to the ink: ground
  constexpr int kHairline = 153;
  const page::LineImage drawn = page.Draw(i, 0, 1);
  int strokes = 0, hairlines = 0;
  const auto walk = [&](int n, int length, auto&& at) {
    for (int a = 0; a < n; ++a) {
      int darkest = 256;  // of the stroke being crossed; 256 outside one
      for (int b = 0; b <= length; ++b) {
        const int t = b < length ? at(a, b) : 255;
        if (t < kGround) {
          darkest = std::min(darkest, t);
        } else if (darkest < 256) {
          ++strokes;
          hairlines += darkest > kHairline;
          darkest = 256;
        }
      }
    }
  };
  const auto pixel = [&](int x, int y) {
    return static_cast<int>(drawn.grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(drawn.width) +
                                       static_cast<std::size_t>(x)]);
  };
  walk(drawn.width, drawn.height, pixel);
  walk(drawn.height, drawn.width, [&](int y, int x) { return pixel(x, y); });
  return strokes == 0 ? 0 : static_cast<double>(hairlines) / strokes;
}

// The words of a reading that begin with a backslash before a letter: no
// word of text, but the thick stroke of an A whose thin one the engine
// took for ground ("\uthor", "\M" in Noto Serif Display at 1 px per
// point).
int SlashedWords(const std::vector<engine::Line>& lines) {
  int slashed = 0;
  for (const engine::Line& line : lines) {
    for (const engine::Word& word : line.words) {
      slashed += word.glyphs.size() >= 2 && word.glyphs[0].text == "\\" && IsLetter(word.glyphs[1]);
    }
  }
  return slashed;
}

// Hairlines of a light or high-contrast face (the arms of an F, the bar of
// an e, a display cut's serifs, at one pixel per point) are drawn a third
// of the way to the ink or fainter, and the engine takes them for ground:
// it reads File as Tile, Edit as dit, and the thin left stroke of an A as
// a sign of its own ("\ntwerp"). Line i, read unsure, is read again drawn
// deepened (at the scale given). That reading is kept where it reads other
// words, not just in another case (small letters read bolder look like
// capitals: sow as SOW) or with a c for an e or the other way (the ink
// tells those: SettleCrossbars);
// with the same digits, and the same signs but for those it drops that
// begin or end a word beside a letter (deepened, a colon's dots or a slash
// run into the digits beside them, and a 7's thin arm reads as a 1's
// flag);
// with no fewer glyphs than those it keeps (letters that nearly touch run
// together: rn reads as m), unless it knows more of its words (ll for the
// stems of an H whose bar is lost);
// sure of each word it reads otherwise, or knowing it where the first
// reading did not;
// where it knows more of its words (a word begun by a backslash before a
// letter counting as one it does not know, however short), or as many in
// as many words, surer of them by kDeepenedMargin; and where it is Better.
bool ReadDeepened(const page::Page& page, std::size_t i, int scale, const engine::Request& base,
                  std::vector<engine::Line>& lines, std::string& why) {
  std::vector<engine::Line> again;
  if (!ReadDrawn(Deepened(page.Draw(i, page.ReadingPad(i), scale)), base, again, why)) return false;
  const auto folded = [](std::string text) {
    for (char& c : text) c = c == 'e' || c == 'E' ? 'c' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  if (folded(internal::TextOf(again)) == folded(internal::TextOf(lines))) return true;
  const std::string signs = DigitsAndSigns(lines), signs_again = DigitsAndSigns(again);
  if (DigitsAndSigns(again, false) != DigitsAndSigns(lines, false) || !IsSubsequence(signs_again, signs)) return true;
  const std::size_t dropped = signs.size() - signs_again.size();
  const int unknown = UnknownWords(base, again) + SlashedWords(again);
  const int was = UnknownWords(base, lines) + SlashedWords(lines);
  if (Glyphs(again) + dropped < Glyphs(lines) && unknown >= was) return true;
  if (!SureOfWhatDiffers(base, lines, again)) return true;
  const bool surer = unknown == was && WordCount(again) == WordCount(lines) &&
                     Sureness(again) >= Sureness(lines) + kDeepenedMargin;
  if ((unknown < was || surer) && Better(page, i, again, lines)) lines = std::move(again);
  return true;
}

// The two-letter words that stand alone in English text; the engine
// knows others, abbreviations and the parts of words (rd, st, Pa).
constexpr std::string_view kTwoLetterWords[] = {
    "ad", "ah", "am", "an", "as", "at", "be", "by", "do", "go", "he", "hi", "if", "in", "is", "it", "me",
    "my", "no", "of", "oh", "ok", "on", "or", "ox", "so", "to", "up", "us", "we",
};

// Whether text is one of those, in any case.
bool TwoLetterWord(std::string_view text) {
  return std::any_of(std::begin(kTwoLetterWords), std::end(kTwoLetterWords),
                     [&](std::string_view w) { return EqualFoldAscii(w, text); });
}

// Whether reading a reads letters where b read a number: a word of two
// figures or more and signs only, read as one of letters only that the
// engine does not know (nor, of two letters, English), in its place
// (74% as TH in small type read as it is).
bool LettersForANumber(const engine::Request& base, const std::vector<engine::Line>& a,
                       const std::vector<engine::Line>& b) {
  const std::vector<const engine::Word*> words_a = WordsOf(a), words_b = WordsOf(b);
  if (words_a.size() != words_b.size()) return false;
  for (std::size_t w = 0; w < words_a.size(); ++w) {
    const std::vector<engine::Glyph>& ga = words_a[w]->glyphs;
    const std::vector<engine::Glyph>& gb = words_b[w]->glyphs;
    const auto digits = std::count_if(gb.begin(), gb.end(), IsDigit);
    const bool number = digits >= 2 && std::none_of(gb.begin(), gb.end(), IsLetter);
    if (!number || !std::all_of(ga.begin(), ga.end(), IsLetter)) continue;
    std::string text;
    for (const engine::Glyph& g : ga) text += g.text;
    const bool known = text.size() > 2 ? engine::IsWord(base, text) : TwoLetterWord(text);
    if (!known) return true;
  }
  return false;
}

}  // namespace

bool internal::ReadPageLine(const page::Page& page, std::size_t i, const engine::Request& request,
                            std::vector<engine::Line>& lines, std::string& why) {
  // The rivals of the glyphs of a short line (an item: a title, a label, a
  // status item, which one letter read wrong names otherwise) settle the
  // engine's doubts. A long line of running text costs too much time for
  // them.
  engine::Request base = request;
  const page::Box& box = page.Lines()[i].box;
  base.rivals = box.Width() <= kItemLength * box.Height();
  const int scale = page.ReadingScale(i);
  if (!ReadLine(page, i, scale, base, lines, why)) return false;
  // The better reading is kept, but none that reads letters for a number.
  const auto also = [&](int factor) {
    std::vector<engine::Line> other;
    if (!ReadLine(page, i, factor, base, other, why)) return false;
    if (LettersForANumber(base, other, lines)) return true;
    if (Better(page, i, other, lines)) lines = std::move(other);
    return true;
  };
  if (scale > 1) {
    // As it is too, and, when the engine is unsure of both, enlarged by the
    // other factor.
    if (!also(1)) return false;
    const int other = scale == 2 ? 3 : 2;
    if (Sureness(lines) < kUnsure) {
      if (!also(other)) return false;
    } else if (const int unknown = UnknownWords(base, lines); unknown > 0) {
      // A reading with a word the engine does not know gives way to one at
      // the other enlargement that knows more of its words and is better.
      std::vector<engine::Line> again;
      if (!ReadLine(page, i, other, base, again, why)) return false;
      if (UnknownWords(base, again) < unknown && Better(page, i, again, lines)) lines = std::move(again);
    }
  } else if (Sureness(lines) < internal::kLeastWordConfidence && !also(2)) {
    // A line read as it is that would be lost, unsure of every word, is
    // read enlarged too (figures in some faces).
    return false;
  }
  // A line of hairlines only: deepened, the strokes of other faces run
  // together, and the reading costs time that mends nothing.
  if ((Sureness(lines) < kDeepenBelow || SlashedWords(lines) > 0) && HairlineShare(page, i) > kHairlined &&
      !ReadDeepened(page, i, scale, base, lines, why)) {
    return false;
  }
  if (!SettleDoubts(page, i, std::max(scale, 2) + 2, base, lines, why)) return false;
  if (!PartWideOnes(page, i, base, lines, why)) return false;
  if (!PartRunTogetherK(page, i, base, lines, why)) return false;
  if (scale > 1 && !SettleUnknownWords(page, i, base, lines, why)) return false;
  SettleRunTogetherLetters(base, scale > 1, lines);
  SettleTwoLetterWords(lines);
  JoinBrokenWords(base, lines);
  JoinKnownHalves(page, i, base, lines);
  TrustKnownWords(base, lines);
  DropLeadingSign(lines);
  DropTrailingChevron(lines);
  DropEchoedSigns(page, i, lines);
  DropEchoedBars(page, i, base, lines);
  DropEchoedDigits(page, i, lines);
  DropEchoedCase(lines);
  JoinLoneColons(base, lines);
  SettleCrossbars(page, i, base, lines);
  SettleRings(page, i, base, lines);
  SettleEights(page, i, lines);
  MendPercents(page, i, lines);
  MendCase(page, i, lines);
  MendFAfterHyphen(page, i, lines);
  MendCapitalI(page, i, lines);
  MendCapitalJ(page, i, lines);
  MendCapitalK(page, i, lines);
  MendCapitalF(page, i, lines);
  MendCapitalE(page, i, base, lines);
  MendCapitalT(page, i, base, lines);
  MendDottedI(page, i, lines);
  MendSmallL(page, i, lines);
  MendExclamationL(page, i, base, lines);
  MendKernedT(page, i, base, lines);
  MendFeet(page, i, lines);
  MendStems(page, i, lines);
  MendRn(page, i, base, lines);
  DropStemReadAsL(page, i, base, lines);
  MendDescenders(page, i, base, lines);
  MendFaintTails(page, i, base, lines);
  ReadUnreadHyphens(page, i, lines);
  ReadSeparatorsReadAsDigits(page, i, lines);
  ReadUnreadSeparators(page, i, lines);
  ReadUnreadEndColon(page, i, lines);
  MendZeros(lines);
  MendNumbers(lines);
  SettleSeparators(page, i, lines);
  PartRunTogether(page, i, base, lines);
  ReadUnreadColons(page, i, lines);
  PartTwoKnownWords(page, i, base, lines);
  return true;
}

bool internal::SettleDoubts(const page::Page& page, std::size_t i, int factor, const engine::Request& base,
                            std::vector<engine::Line>& lines, std::string& why) {
  const auto doubted = [](const engine::Glyph& g) {
    return g.rival_confidence >= kDoubt && !g.rival.empty() && !EqualFoldAscii(g.rival, g.text);
  };
  // The word read again alone, enlarged `by`: its word that shares the
  // most columns with this one settles the doubts it reads as their rivals.
  // False where the engine fails.
  const auto settle = [&](engine::Word& word, int by) {
    std::vector<engine::Line> larger;
    if (!ReadWordAlone(page, i, word, by, base, larger, why)) return false;
    const engine::Word* again = nullptr;
    int most = 0;
    for (const engine::Line& l : larger) {
      for (const engine::Word& w : l.words) {
        if (w.glyphs.empty()) continue;
        const int shared = std::min(word.glyphs.back().right, w.glyphs.back().right) -
                           std::max(word.glyphs.front().left, w.glyphs.front().left);
        if (shared > most) most = shared, again = &w;
      }
    }
    if (again == nullptr || again->glyphs.size() != word.glyphs.size() || again->confidence < word.confidence - 1) {
      return true;
    }
    for (std::size_t k = 0; k < word.glyphs.size(); ++k) {
      engine::Glyph& g = word.glyphs[k];
      const engine::Glyph& other = again->glyphs[k];
      if (!doubted(g) || other.text != g.rival || doubted(other)) continue;
      std::string text;  // the word so read
      for (const engine::Glyph& o : word.glyphs) text += &o == &g ? g.rival : o.text;
      if (!KnownWord(base, text)) continue;
      // An i read again as an l stays where its ink shows the dot.
      if (g.text == "i" && g.rival == "l") {
        const std::vector<InkMark> marks =
            InkMarks(page, i, word.glyphs.front().left - 1, word.glyphs.back().right + 1);
        if (marks.size() == word.glyphs.size() &&
            DotOverStem(page.Draw(i, 0, 1, marks[k].left, marks[k].right))) {
          continue;
        }
      }
      g.text = g.rival;
    }
    return true;
  };
  // On a line of small type, read three times larger or more, what is left
  // in doubt is read twice larger too: so large a reading may blur letters
  // that touch (Sart for Sort at one pixel per point), which twice larger
  // keeps apart.
  const int scale = page.ReadingScale(i);
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      if (std::none_of(word.glyphs.begin(), word.glyphs.end(), doubted)) continue;
      if (!settle(word, factor)) return false;
      if (scale > 2 && std::any_of(word.glyphs.begin(), word.glyphs.end(), doubted) &&
          !settle(word, 2)) {
        return false;
      }
    }
  }
  return true;
}

namespace {

// How the word is parted at a column: that column drawn blank (where the
// ink of two glyphs overlaps), or a blank column opened before it (where
// they only touch), the columns after it moved aside.
enum class Parting { kBlank, kGap };

// Reads the word of glyphs again alone, at line i's reading scale, parted
// at column cut of the page; the glyph boxes come back in the page's
// columns either way. False with a message when the engine fails or is
// cancelled.
bool ReadParted(const page::Page& page, std::size_t i, const engine::Request& base,
                const std::vector<engine::Glyph>& glyphs, int cut, Parting parting, std::vector<engine::Line>& again,
                std::string& why) {
  page::LineImage drawn =
      page.Draw(i, page.ReadingPad(i), page.ReadingScale(i), glyphs.front().left - 1, glyphs.back().right + 1);
  const std::size_t width = static_cast<std::size_t>(drawn.width);
  const std::size_t from = static_cast<std::size_t>(std::clamp((cut - drawn.left) * drawn.scale, 0, drawn.width));
  const std::size_t step = static_cast<std::size_t>(drawn.scale);
  if (parting == Parting::kBlank) {
    for (std::size_t y = 0; y < static_cast<std::size_t>(drawn.height); ++y) {
      std::fill_n(drawn.grey.begin() + static_cast<std::ptrdiff_t>(y * width + from), std::min(step, width - from),
                  std::uint8_t{255});
    }
    return ReadDrawn(drawn, base, again, why);
  }
  std::vector<std::uint8_t> opened;
  opened.reserve((width + step) * static_cast<std::size_t>(drawn.height));
  for (std::size_t y = 0; y < static_cast<std::size_t>(drawn.height); ++y) {
    const auto row = drawn.grey.begin() + static_cast<std::ptrdiff_t>(y * width);
    opened.insert(opened.end(), row, row + static_cast<std::ptrdiff_t>(from));
    opened.insert(opened.end(), step, std::uint8_t{255});
    opened.insert(opened.end(), row + static_cast<std::ptrdiff_t>(from), row + static_cast<std::ptrdiff_t>(width));
  }
  drawn.grey = std::move(opened);
  drawn.width += drawn.scale;
  if (!ReadDrawn(drawn, base, again, why)) return false;
  for (engine::Line& line : again) {
    for (engine::Word& word : line.words) {
      for (engine::Glyph& g : word.glyphs) {
        if (g.left > cut) --g.left;
        if (g.right > cut) --g.right;
      }
    }
  }
  return true;
}

}  // namespace

bool internal::PartWideOnes(const page::Page& page, std::size_t i, const engine::Request& base,
                            std::vector<engine::Line>& lines, std::string& why) {
  const auto of_a_number = [](const engine::Glyph& g) {
    return IsDigit(g) || IsSeparator(g) || g.text == ":" || g.text == "%" || g.text == "$";
  };
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      std::vector<engine::Glyph>& glyphs = word.glyphs;
      if (glyphs.empty() || !std::all_of(glyphs.begin(), glyphs.end(), of_a_number)) continue;
      const auto wide = std::find_if(glyphs.begin(), glyphs.end(), [](const engine::Glyph& g) {
        return g.text == "1" && g.right - g.left > g.bottom - g.top;
      });
      if (wide == glyphs.end() || wide->right - wide->left < 4) continue;
      // The columns of least ink in the middle half of its box, where the
      // two figures touch, fewest first: each drawn blank in turn, three at
      // most, and the word read again alone. (A 1 wider than high is no
      // reading to weigh the new one against: that one need only be sure
      // enough.)
      const page::LineImage ink = page.Draw(i, 0, 1, wide->left, wide->right);
      std::vector<std::pair<long, int>> columns;  // ink, column
      for (int x = ink.width / 4; x < ink.width - ink.width / 4; ++x) {
        long sum = 0;
        for (int y = 0; y < ink.height; ++y) {
          sum += 255 - ink.grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(ink.width) +
                                static_cast<std::size_t>(x)];
        }
        columns.emplace_back(sum, wide->left + x);
      }
      std::sort(columns.begin(), columns.end());
      columns.resize(std::min<std::size_t>(columns.size(), 3));
      for (const auto& [sum, cut] : columns) {
        std::vector<engine::Line> again;
        if (!ReadParted(page, i, base, glyphs, cut, Parting::kBlank, again, why)) return false;
        const std::vector<engine::Word*> words = WordsOf(again);
        if (words.size() != 1) continue;
        const engine::Word* parted = words[0];
        if (parted->glyphs.size() != glyphs.size() + 1 || parted->confidence < kUnsure ||
            !std::all_of(parted->glyphs.begin(), parted->glyphs.end(), of_a_number)) {
          continue;
        }
        // The 1 read as two figures, one of them a 1, the rest as it was.
        const std::size_t k = static_cast<std::size_t>(wide - glyphs.begin());
        const auto same = [](const engine::Glyph& a, const engine::Glyph& b) { return a.text == b.text; };
        const std::vector<engine::Glyph>& two = parted->glyphs;
        if (std::equal(glyphs.begin(), wide, two.begin(), same) &&
            std::equal(wide + 1, glyphs.end(), two.begin() + static_cast<std::ptrdiff_t>(k) + 2, same) &&
            (two[k].text == "1" || two[k + 1].text == "1")) {
          word = *parted;
          break;
        }
      }
    }
  }
  return true;
}

bool internal::TwoStems(const page::LineImage& ink) {
  // The columns whose firm ink reaches the top fifth of the glyph's rows,
  // as stretches: a k's arms stop at the x-height, well below.
  const int high = std::max(1, ink.height / 5);
  int stretches = 0;
  bool in = false;
  for (int x = 0; x < ink.width; ++x) {
    bool reaches = false;
    for (int y = 0; y < high && !reaches; ++y) reaches = FirmAt(ink, x, y);
    stretches += reaches && !in;
    in = reaches;
  }
  return stretches >= 2;
}

bool internal::PartRunTogetherK(const page::Page& page, std::size_t i, const engine::Request& base,
                                std::vector<engine::Line>& lines, std::string& why) {
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      std::vector<engine::Glyph>& glyphs = word.glyphs;
      const auto [first, last] = BetweenSigns(word);
      const std::string read = Letters(word, first, last);
      if (read.empty()) continue;
      const bool known = engine::IsWord(base, read);
      for (std::size_t k = first; k < last; ++k) {
        const engine::Glyph& g = glyphs[k];
        if (g.text != "k" || g.right - g.left < 3) continue;
        const page::LineImage ink = page.Draw(i, 0, 1, g.left, g.right);
        const int height = g.bottom - g.top;
        // A word known as read is looked at only where the k's box is
        // nearly as wide as high, or shows two stems.
        if (known && 5 * (g.right - g.left) < 4 * height && !TwoStems(ink)) continue;
        // The l's stem: the first columns whose firm ink runs unbroken down
        // three quarters of the k's height. A blank column is opened after
        // it, or after the column after it.
        int stem_end = -1;
        for (int x = 0; x < ink.width; ++x) {
          int run = 0, longest = 0;
          for (int y = 0; y < ink.height; ++y) {
            run = FirmAt(ink, x, y) ? run + 1 : 0;
            longest = std::max(longest, run);
          }
          if (4 * longest >= 3 * height) {
            stem_end = x + 1;
          } else if (stem_end >= 0) {
            break;
          }
        }
        if (stem_end < 0 || stem_end + 1 >= ink.width) continue;
        bool parted = false;
        for (int cut = stem_end; cut <= stem_end + 1 && !parted; ++cut) {
          std::vector<engine::Line> again;
          if (!ReadParted(page, i, base, glyphs, ink.left + cut, Parting::kGap, again, why)) return false;
          const std::vector<engine::Word*> words = WordsOf(again);
          if (words.size() != 1 || words[0]->confidence < kUnsure) continue;
          // The k read as an l, and the glyph after it (if any) as one or
          // two small letters, the rest as before: the letter after the l
          // may have been read apart already, and as another ("Coki" for
          // Cold).
          const std::vector<engine::Glyph>& two = words[0]->glyphs;
          const std::size_t after = std::min(k + 2, glyphs.size());  // the first glyph that stays
          const std::size_t tail = glyphs.size() - after;
          const auto same = [](const engine::Glyph& a, const engine::Glyph& b) { return a.text == b.text; };
          const auto small = [](const engine::Glyph& a) {
            return a.text.size() == 1 && std::islower(static_cast<unsigned char>(a.text[0])) != 0;
          };
          if (two.size() < k + 2 + tail || two.size() > after + 1 + tail ||
              !std::equal(glyphs.begin(), glyphs.begin() + static_cast<std::ptrdiff_t>(k), two.begin(), same) ||
              !std::equal(glyphs.begin() + static_cast<std::ptrdiff_t>(after), glyphs.end(),
                          two.end() - static_cast<std::ptrdiff_t>(tail), same) ||
              two[k].text != "l" ||
              !std::all_of(two.begin() + static_cast<std::ptrdiff_t>(k + 1), two.end() - static_cast<std::ptrdiff_t>(tail),
                           small) ||
              !engine::IsWord(base, Letters(*words[0], first, last + two.size() - glyphs.size()))) {
            continue;
          }
          word = *words[0];
          parted = true;
        }
        if (parted) break;
      }
    }
  }
  return true;
}

bool internal::SettleUnknownWords(const page::Page& page, std::size_t i, const engine::Request& base,
                                  std::vector<engine::Line>& lines, std::string& why) {
  const auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  // The letters of a reading between the signs around them, as [first,
  // last) glyphs; empty where anything but a letter lies between.
  const auto core = [&](const engine::Word& word, std::size_t& first, std::size_t& last) {
    std::tie(first, last) = BetweenSigns(word);
    std::string text;
    for (std::size_t k = first; k < last; ++k) text += word.glyphs[k].text;
    return std::all_of(text.begin(), text.end(), letter) ? text : std::string();
  };
  // The columns [x0, x1) read alone at every enlargement, each reading of a
  // single word a vote: the known word most readings give, nearest `read`
  // among as many, with its glyphs (none where two tie or none wins).
  // False when the engine fails or is cancelled.
  const auto vote = [&](int x0, int x1, const std::string& read, std::vector<engine::Glyph>& won) {
    std::map<std::string, int> votes;
    std::map<std::string, std::vector<engine::Glyph>> readings;  // the glyphs of each
    const auto settled = [&](int left) {  // no other reading can win any more
      int other = 0;
      for (const auto& [text, n] : votes) other = text == read ? other : std::max(other, n);
      const auto stays = votes.find(read);
      return other + left < std::max(2, stays == votes.end() ? 0 : stays->second);
    };
    won.clear();
    for (int factor = 1; factor <= kMostFactor && !settled(kMostFactor - factor + 1); ++factor) {
      std::vector<engine::Line> again;
      if (!ReadLine(page, i, factor, x0, x1, base, again, why)) return false;
      const engine::Word* only = nullptr;
      int count = 0;
      for (const engine::Line& l : again) {
        for (const engine::Word& w : l.words) {
          if (std::any_of(w.glyphs.begin(), w.glyphs.end(), [&](const engine::Glyph& g) {
                return std::any_of(g.text.begin(), g.text.end(), letter);
              })) {
            only = &w, ++count;
          }
        }
      }
      if (count != 1) continue;
      std::size_t f = 0, l = 0;
      const std::string text = core(*only, f, l);
      if (text.empty()) continue;
      if (++votes[text] == 1) {
        readings[text].assign(only->glyphs.begin() + static_cast<std::ptrdiff_t>(f),
                              only->glyphs.begin() + static_cast<std::ptrdiff_t>(l));
      }
    }
    const int stays = votes.contains(read) ? votes[read] : 0;
    const std::string* best = nullptr;
    int most = 0, nearest = 0;
    for (const auto& [text, n] : votes) {
      if (text == read || n < 2 || n < stays || !engine::IsWord(base, text)) continue;
      const int apart = EditDistance(read, text);
      if (apart > kMostEdits) continue;
      if (n > most || (n == most && apart < nearest)) {
        best = &text, most = n, nearest = apart;
      } else if (n == most && apart == nearest) {
        best = nullptr;  // two words alike: the ink does not tell
      }
    }
    if (best != nullptr) won = readings.at(*best);
    return true;
  };
  for (engine::Line& line : lines) {
    for (std::size_t w = 0; w < line.words.size(); ++w) {
      engine::Word& word = line.words[w];
      std::size_t first = 0, last = 0;
      const std::string read = core(word, first, last);
      const bool unknown = !read.empty() && !engine::IsWord(base, read);
      std::vector<engine::Glyph> won;
      if (unknown && read.size() >= kLeastUnknown) {
        if (!vote(word.glyphs.front().left - 1, word.glyphs.back().right + 1, read, won)) return false;
        if (!won.empty()) {
          // Its letters take the reading's, the signs around them stay.
          const auto at = word.glyphs.erase(word.glyphs.begin() + static_cast<std::ptrdiff_t>(first),
                                            word.glyphs.begin() + static_cast<std::ptrdiff_t>(last));
          word.glyphs.insert(at, won.begin(), won.end());
          continue;
        }
      }
      // Or the engine parted one word in two, one of them unknown, reading
      // the letters about the gap as others ("Yeste may" for Yesterday, "Ha
      // If" for Half): the two read alone together, a word the engine knows
      // that most of those readings give as one, a few letters off the two
      // run together, is the one word, where nothing but letters lies
      // between them.
      if (read.empty() || w + 1 == line.words.size() || last != word.glyphs.size()) continue;
      engine::Word& next = line.words[w + 1];
      std::size_t next_first = 0, next_last = 0;
      const std::string tail = core(next, next_first, next_last);
      if (tail.empty() || next_first != 0 || (!unknown && engine::IsWord(base, tail))) continue;
      if (read.size() + tail.size() < kLeastUnknown) continue;
      if (!vote(word.glyphs.front().left - 1, next.glyphs.back().right + 1, read + tail, won)) return false;
      if (won.empty()) continue;
      word.glyphs.erase(word.glyphs.begin() + static_cast<std::ptrdiff_t>(first), word.glyphs.end());
      word.glyphs.insert(word.glyphs.end(), won.begin(), won.end());
      word.glyphs.insert(word.glyphs.end(), next.glyphs.begin() + static_cast<std::ptrdiff_t>(next_last),
                         next.glyphs.end());
      word.confidence = std::max(word.confidence, next.confidence);
      line.words.erase(line.words.begin() + static_cast<std::ptrdiff_t>(w + 1));
    }
  }
  return true;
}

void internal::JoinBrokenWords(const engine::Request& base, std::vector<engine::Line>& lines) {
  for (engine::Line& line : lines) {
    std::vector<engine::Word>& words = line.words;
    // The blank after each word but the last.
    const auto blank = [&](std::size_t w) {
      return words[w + 1].glyphs.front().left - words[w].glyphs.back().right;
    };
    if (std::any_of(words.begin(), words.end(), [](const engine::Word& w) { return w.glyphs.empty(); })) continue;
    for (std::size_t w = 0; w + 1 < words.size(); ++w) {
      const engine::Word& a = words[w];
      const engine::Word& b = words[w + 1];
      const std::string head = Letters(a, BetweenSigns(a).first, a.glyphs.size());
      const std::string tail = Letters(b, 0, BetweenSigns(b).second);
      if (head.empty() || tail.empty()) continue;
      if (!engine::IsWord(base, head + tail) || (engine::IsWord(base, head) && engine::IsWord(base, tail))) continue;
      bool narrowest = true;
      for (std::size_t o = 0; o + 1 < words.size() && narrowest; ++o) narrowest = o == w || blank(w) < blank(o);
      if (!narrowest) continue;
      engine::Word joined = a;
      joined.confidence = std::max(a.confidence, b.confidence);
      joined.glyphs.insert(joined.glyphs.end(), b.glyphs.begin(), b.glyphs.end());
      words[w] = std::move(joined);
      words.erase(words.begin() + static_cast<std::ptrdiff_t>(w + 1));
    }
  }
}

void internal::TrustKnownWords(const engine::Request& base, std::vector<engine::Line>& lines) {
  const auto sure = [](const engine::Word& word) { return word.confidence >= kLeastWordConfidence; };
  // A number: digits, with the marks of a date, a time or an amount between
  // them or after them (a day's comma).
  const auto number = [](const engine::Word& word) {
    const std::vector<engine::Glyph>& g = word.glyphs;
    return !g.empty() && IsDigit(g.front()) && std::all_of(g.begin(), g.end(), [](const engine::Glyph& c) {
      return IsDigit(c) || c.text == "," || c.text == "." || c.text == ":" || c.text == "/" || c.text == "-";
    });
  };
  for (engine::Line& line : lines) {
    if (std::none_of(line.words.begin(), line.words.end(), sure)) continue;
    for (std::size_t w = 0; w < line.words.size(); ++w) {
      engine::Word& word = line.words[w];
      if (sure(word)) continue;
      // A number that goes on from a word the engine is sure of ("Aug 1,
      // 2024", each number read unsurely).
      if (w > 0 && sure(line.words[w - 1]) && number(word)) {
        word.confidence = kLeastWordConfidence;
        continue;
      }
      const auto [first, last] = BetweenSigns(word);
      const std::string read = Letters(word, first, last);
      if (read.size() >= kLeastUnknown && engine::IsWord(base, read)) word.confidence = kLeastWordConfidence;
    }
  }
}

void internal::SettleRunTogetherLetters(const engine::Request& base, bool small_type, std::vector<engine::Line>& lines) {
  // What the engine reads (first) for what small type may have drawn
  // (second): two letters run together into one they look like (an r and
  // an n into an m, a c or an e and an l into a d, an l and a round letter
  // into a k, an h or a b), one parted into two, and an e and a c, which its
  // crossbar alone tells apart.
  using LookAlike = std::pair<std::string_view, std::string_view>;
  static constexpr LookAlike kLookAlike[] = {
      {"m", "rn"}, {"rn", "m"}, {"d", "cl"},  {"d", "el"},  {"w", "vv"}, {"h", "li"}, {"n", "ri"}, {"k", "lo"},
      {"k", "le"}, {"k", "la"}, {"k", "lc"},  {"k", "ld"},  {"ki", "ld"}, {"kl", "ld"}, {"kd", "ld"},
      {"h", "lo"}, {"h", "le"}, {"c", "e"},   {"e", "c"},   {"q", "g"},  {"F", "E"},  {"t", "f"},  {"t", "r"},
      {"d", "al"}, {"li", "ll"}, {"b", "lo"},
  };
  // Rarer ones, tried where those give no word: an r whose arm reaches a
  // round letter after it, read with it as an m (pmblem for problem in
  // FreeSerif 11 at 1x). Tried with the others, it would make many a word
  // with an m two known ones (moming: rooming and morning).
  static constexpr LookAlike kRarerLookAlike[] = {{"m", "ro"}};
  // Two words the engine knows, each kLeastUnknown letters or more, run
  // into one as a name of a thing is (Scrollbars), which it may not know.
  const auto compound = [&](const std::string& text) {
    for (std::size_t k = kLeastUnknown; k + kLeastUnknown <= text.size(); ++k) {
      if (engine::IsWord(base, text.substr(0, k)) && engine::IsWord(base, text.substr(k))) return true;
    }
    return false;
  };
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      const auto [first, last] = BetweenSigns(word);
      const std::string read = Letters(word, first, last);
      if (read.size() < kLeastUnknown || engine::IsWord(base, read)) continue;
      // Each reading one look-alike gives: where it stands, how many
      // glyphs it takes, what it puts there; those that are words the
      // engine knows, else those that are two it knows run together (where
      // the word as read is not).
      struct Reading {
        std::size_t at, taken;
        std::string_view put;
      };
      std::map<std::string, Reading> known, compounds;
      const auto look = [&](std::span<const LookAlike> table, bool run_together) {
        for (std::size_t k = 0; k < read.size(); ++k) {
          for (const auto& [from, to] : table) {
            if (read.compare(k, from.size(), from) != 0) continue;
            std::string text = read;
            text.replace(k, from.size(), to);
            if (engine::IsWord(base, text)) {
              known.emplace(std::move(text), Reading{k, from.size(), to});
            } else if (run_together && small_type && known.empty() && read.size() >= 2 * kLeastUnknown &&
                       compound(text)) {
              compounds.emplace(std::move(text), Reading{k, from.size(), to});
            }
          }
        }
      };
      look(kLookAlike, true);
      if (known.empty()) look(kRarerLookAlike, false);
      // Else the one known word that a letter's rival, the engine's other
      // reading of it, gives.
      if (known.empty() && compounds.empty()) {
        for (std::size_t k = 0; k < read.size(); ++k) {
          const std::string& rival = word.glyphs[first + k].rival;
          if (rival.size() != 1 || std::isalpha(static_cast<unsigned char>(rival[0])) == 0 ||
              EqualFoldAscii(rival, read.substr(k, 1))) {
            continue;
          }
          std::string text = read;
          text[k] = rival[0];
          if (engine::IsWord(base, text)) known.emplace(std::move(text), Reading{k, 1, rival});
        }
      }
      if (known.empty() && compounds.size() == 1 && !compound(read)) known = std::move(compounds);
      if (known.size() != 1) continue;
      const auto [at, taken, put] = known.begin()->second;
      // The new letters share the columns of those they stand for.
      const auto begin = word.glyphs.begin() + static_cast<std::ptrdiff_t>(first + at);
      const engine::Glyph& a = *begin;
      const engine::Glyph& b = *(begin + static_cast<std::ptrdiff_t>(taken) - 1);
      std::vector<engine::Glyph> glyphs;
      for (std::size_t k = 0; k < put.size(); ++k) {
        engine::Glyph g = a;
        g.text = std::string(1, put[k]);
        g.rival.clear();
        g.rival_confidence = 0;
        g.left = a.left + static_cast<int>((b.right - a.left) * static_cast<long>(k) / static_cast<long>(put.size()));
        g.right = a.left + static_cast<int>((b.right - a.left) * static_cast<long>(k + 1) / static_cast<long>(put.size()));
        g.top = std::min(a.top, b.top);
        g.bottom = std::max(a.bottom, b.bottom);
        glyphs.push_back(std::move(g));
      }
      const auto after = word.glyphs.erase(begin, begin + static_cast<std::ptrdiff_t>(taken));
      word.glyphs.insert(after, glyphs.begin(), glyphs.end());
    }
  }
}

void internal::SettleTwoLetterWords(std::vector<engine::Line>& lines) {
  // What small type's t is read as: its crossbar lost (l, L), or its foot
  // taken for a hook (f).
  static constexpr std::string_view kLikeT[] = {"f", "l", "L"};
  const auto small_word = [](const engine::Word& w) {
    return !w.glyphs.empty() && w.glyphs.front().text.size() == 1 &&
           std::islower(static_cast<unsigned char>(w.glyphs.front().text[0])) != 0;
  };
  for (engine::Line& line : lines) {
    for (std::size_t w = 1; w + 1 < line.words.size(); ++w) {
      std::vector<engine::Glyph>& glyphs = line.words[w].glyphs;
      if (glyphs.size() != 2 || !small_word(line.words[w - 1]) || !small_word(line.words[w + 1])) continue;
      const std::string read = glyphs[0].text + glyphs[1].text;
      if (read.size() != 2 || TwoLetterWord(read)) continue;
      // The one listed word a t in the place of a letter like it gives.
      std::optional<std::size_t> at;
      int found = 0;
      for (std::size_t k = 0; k < 2; ++k) {
        if (std::find(std::begin(kLikeT), std::end(kLikeT), glyphs[k].text) == std::end(kLikeT)) continue;
        std::string text = read;
        text[k] = 't';
        if (TwoLetterWord(text)) at = k, ++found;
      }
      if (found == 1) glyphs[*at].rival = std::exchange(glyphs[*at].text, "t");
    }
  }
}

void internal::DropLeadingSign(std::vector<engine::Line>& lines) {
  // What icons read as: signs of ASCII, and a few others.
  static constexpr std::string_view kAscii = "?@#><%^=+|/\\~$";
  // Letters that are words of their own (a, I, the x of a size), in English
  // and its neighbours (y, o, e, u), or signs (the v of a chevron, the i of
  // an info button, which stand for what they show).
  static constexpr std::string_view kWordLetters = "aAIiOoyYeEuUxXvV";
  static constexpr std::array<std::string_view, 20> kOthers = {"€", "£", "¥", "¢", "→", "←", "↑",
                                                               "↓", "©", "®", "™", "°", "✓", "★",
                                                               "●", "○", "■", "▶", "▸", "⌄"};
  const auto first_line = std::find_if(lines.begin(), lines.end(),
                                       [](const engine::Line& l) { return !l.words.empty(); });
  if (first_line == lines.end() || first_line->words.size() < 2) return;
  const engine::Word& sign = first_line->words[0];
  const engine::Word& next = first_line->words[1];
  if (sign.glyphs.size() != 1 || next.glyphs.empty() || next.glyphs.front().text.empty()) return;
  const std::string& text = sign.glyphs.front().text;
  const unsigned char lead = static_cast<unsigned char>(next.glyphs.front().text[0]);
  bool icon = text.size() == 1 ? kAscii.find(text[0]) != std::string_view::npos
                               : std::find(kOthers.begin(), kOthers.end(), text) != kOthers.end();
  // Or a letter that is no word of its own (an up arrow reads as T or f, a
  // magnifier as Q) before a capital.
  icon = icon || (text.size() == 1 && std::isalpha(static_cast<unsigned char>(text[0])) != 0 &&
                  kWordLetters.find(text[0]) == std::string_view::npos && std::isupper(lead) != 0);
  // A word of letters follows (a letter of another alphabet too).
  if (icon && (std::isalpha(lead) != 0 || lead >= 0x80)) {
    first_line->words.erase(first_line->words.begin());
  }
}

void internal::DropTrailingChevron(std::vector<engine::Line>& lines) {
  // The line's small letters without ascenders or descenders: their foot
  // is the baseline, their height the x-height (the middle of each).
  static constexpr std::string_view kSmall = "acemnorsuvwxz";
  std::vector<int> feet, heights;
  for (const engine::Line& line : lines) {
    for (const engine::Word& word : line.words) {
      for (const engine::Glyph& g : word.glyphs) {
        if (g.text.size() != 1 || kSmall.find(g.text[0]) == std::string_view::npos) continue;
        feet.push_back(g.bottom);
        heights.push_back(g.bottom - g.top);
      }
    }
  }
  const auto last_line =
      std::find_if(lines.rbegin(), lines.rend(), [](const engine::Line& l) { return !l.words.empty(); });
  if (feet.size() < 3 || last_line == lines.rend() || last_line->words.size() < 2) return;
  const engine::Word& last = last_line->words.back();
  if (last.glyphs.size() != 1) return;
  const engine::Glyph& v = last.glyphs.front();
  if (v.text != "v" && v.text != "V" && v.text != "⌄" && v.text != "˅") return;
  const int foot = Middle(feet), x_height = Middle(heights);
  // A chevron floats above the baseline, lower than the small letters (by
  // a quarter at least: the engine's box of a small one takes in a faint
  // row or two around its ink).
  if (5 * (foot - v.bottom) >= x_height && 4 * (v.bottom - v.top) <= 3 * x_height) last_line->words.pop_back();
}

void internal::DropEchoedCase(std::vector<engine::Line>& lines) {
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      std::vector<engine::Glyph>& g = word.glyphs;
      for (std::size_t k = 1; k < g.size(); ++k) {
        const engine::Glyph& a = g[k - 1];
        const engine::Glyph& b = g[k];
        if (a.text.size() != 1 || b.text == a.text || !EqualFoldAscii(a.text, b.text) || a.rival != b.text ||
            b.rival != a.text) {
          continue;
        }
        // The narrower box, within the other's, is the echo.
        const auto within = [](const engine::Glyph& x, const engine::Glyph& y) {
          return std::abs(x.left - y.left) <= 1 && x.right <= y.right;
        };
        if (within(a, b)) {
          g.erase(g.begin() + static_cast<std::ptrdiff_t>(k - 1));
        } else if (within(b, a)) {
          g.erase(g.begin() + static_cast<std::ptrdiff_t>(k));
        } else {
          continue;
        }
        --k;
      }
    }
  }
}

void internal::DropEchoedDigits(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines) {
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      std::vector<engine::Glyph>& g = word.glyphs;
      // A short digit over the corner of the digit before: its box begins
      // inside that digit's, half its height at most, and the columns it
      // holds alone (between its neighbours' boxes) hold no ink.
      for (std::size_t k = 1; k < g.size(); ++k) {
        const engine::Glyph& before = g[k - 1];
        const engine::Glyph& digit = g[k];
        const int height = before.bottom - before.top;
        if (!IsDigit(before) || !IsDigit(digit) || digit.left >= before.right ||
            2 * (digit.bottom - digit.top) > height) {
          continue;
        }
        // (A box after it that begins inside the digit before's tells
        // nothing.)
        const int x1 = k + 1 < g.size() && g[k + 1].left >= before.right ? std::min(g[k + 1].left, digit.right)
                                                                          : digit.right;
        if (before.right < x1 && !InkMarks(page, i, before.right, x1).empty()) continue;
        g.erase(g.begin() + static_cast<std::ptrdiff_t>(k));
        --k;
      }
      // A round letter or a zero ending a share, read from the per cent
      // sign's lower ring: its box begins inside the sign's (68%o).
      static constexpr std::string_view kRound[] = {"o", "O", "0", "\u00b0"};
      if (g.size() >= 3 && g[g.size() - 2].text == "%" && IsDigit(g[g.size() - 3]) &&
          std::find(std::begin(kRound), std::end(kRound), g.back().text) != std::end(kRound)) {
        engine::Glyph& sign = g[g.size() - 2];
        if (g.back().left < sign.right) {
          sign.right = std::max(sign.right, g.back().right);
          g.pop_back();
        }
      }
      const std::size_t n = g.size();
      if (n < 3 || g[n - 1].text != "%" || !IsDigit(g[n - 2]) || !IsDigit(g[n - 3])) continue;
      engine::Glyph& sign = g[n - 1];
      const engine::Glyph& digit = g[n - 2];
      const engine::Glyph& before = g[n - 3];
      if (sign.left >= digit.right) continue;  // the sign's box begins inside the digit's
      // The mark of the digit before (its middle in that digit's box and not
      // in the next, no wider than it is high, as two figures run together
      // are), and the ink after it up to the digit's right edge: the ring,
      // half as tall, at the digits' top (the sign's slash may run into its
      // columns), with more of the sign's ink after it.
      const std::vector<InkMark> marks = InkMarks(page, i, g.front().left, sign.right);
      std::size_t k = marks.size();
      for (std::size_t m = 0; m < marks.size(); ++m) {
        if (MiddleIn(marks[m], before) && !MiddleIn(marks[m], digit)) k = m;
      }
      if (k + 1 >= marks.size() || marks[k + 1].right <= digit.right) continue;
      const InkMark& figure = marks[k];
      if (figure.right - figure.left > figure.bottom - figure.top) continue;
      const std::vector<InkMark> rings = InkMarks(page, i, figure.right, digit.right);
      if (rings.empty()) continue;
      InkMark ring = rings.front();
      for (const InkMark& m : rings) {
        ring.top = std::min(ring.top, m.top), ring.bottom = std::max(ring.bottom, m.bottom);
      }
      const int height = figure.bottom - figure.top;
      if (2 * (ring.bottom - ring.top) > height + 1 || ring.top > figure.top + std::max(1, height / 8)) continue;
      sign.left = std::min(sign.left, ring.left);
      g.erase(g.begin() + static_cast<std::ptrdiff_t>(n - 2));
    }
  }
}

void internal::DropEchoedSigns(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines) {
  static constexpr std::array<std::string_view, 4> kEnds = {",", ".", "'", ":"};
  static constexpr std::array<std::string_view, 6> kStarts = {"‘", "’", "'", "“", "\"", "`"};
  const auto alphanumeric = [](const engine::Glyph& letter) {
    return letter.text.size() == 1 && std::isalnum(static_cast<unsigned char>(letter.text[0])) != 0;
  };
  // Whether the mark's box lies mostly over the letter's.
  // Or, for a colon, whether its box holds some of the letter's columns
  // and half the letter's height at most: one dot's room, where a colon
  // spans two.
  const auto over = [&](const engine::Glyph& mark, const engine::Glyph& letter) {
    if (!alphanumeric(letter)) return false;
    const int shared = std::min(mark.right, letter.right) - std::max(mark.left, letter.left);
    const bool dot_high = 2 * (mark.bottom - mark.top) <= letter.bottom - letter.top;
    return 3 * shared >= 2 * (mark.right - mark.left) || (mark.text == ":" && shared > 0 && dot_high);
  };
  // Or whether a full stop's box, beside the letter's, lies over the
  // letter's ink: down every column, firm ink above the letter's middle,
  // where a dot has none (an M's right serifs, its box a pixel short),
  // but for blank columns and, after such a column, those of the serif at
  // its foot (its last two rows alone).
  const auto on_letter = [&](const engine::Glyph& mark, const engine::Glyph& letter) {
    if (mark.text != "." || mark.right <= mark.left || mark.left > letter.right || !alphanumeric(letter)) return false;
    const page::LineImage ink = page.Draw(i, 0, 1, mark.left, mark.right);
    const int middle = (letter.top + letter.bottom) / 2 - ink.top, foot = letter.bottom - 2 - ink.top;
    if (ink.width != mark.right - mark.left || middle <= 0 || middle > ink.height) return false;
    bool stem = false;
    for (int x = 0; x < ink.width; ++x) {
      int first = -1;  // the column's first row of firm ink
      for (int y = 0; y < ink.height && first < 0; ++y) first = FirmAt(ink, x, y) ? y : -1;
      if (first < 0 || (stem && first >= foot)) continue;
      if (first >= middle) return false;
      stem = true;
    }
    return stem;
  };
  for (engine::Line& line : lines) {
    for (std::size_t w = 0; w < line.words.size(); ++w) {
      std::vector<engine::Glyph>& g = line.words[w].glyphs;
      if (g.size() < 2) continue;
      // The engine's boxes of small glyphs are loose: the ink tells. A mark
      // of its own is the word's last ink before the next word (or the
      // line's end), or its first after the word before (or the line's
      // start): narrow (a third of the letter's height at most), a blank
      // column or more from the letter. An echo leaves the letter there.
      // A colon is as narrow only against its own height (its dots one
      // above the other), and its dots may be fainter than its letters: its
      // own where its ink or its faint ink shows it so. A quote is no wider
      // than high: a mark before the first letter wider than high is the
      // end of its top (a T's bar drooping to a serif, a row high, its
      // middle too faint to join them).
      const auto own_in = [&](const std::vector<InkMark>& marks, const engine::Glyph& letter, bool last, int x0,
                              int x1, bool colon) {
        if (marks.empty()) return true;  // no ink seen tells nothing
        const InkMark& m = last ? marks.back() : marks.front();
        const bool apart = marks.size() > 1 || (last ? m.left > x0 : m.right < x1);
        return apart && (colon ? 2 * (m.right - m.left) <= m.bottom - m.top && TwoDots(page, i, m.left, m.right)
                               : 3 * (m.right - m.left) <= letter.bottom - letter.top &&
                                     (last || m.right - m.left <= m.bottom - m.top));
      };
      const auto own = [&](const engine::Glyph& letter, bool last, int x0, int x1, bool colon = false) {
        x0 = std::max(x0, page.Lines()[i].box.left);
        return own_in(InkMarks(page, i, x0, x1), letter, last, x0, x1, colon) ||
               (colon && own_in(FaintMarks(page, i, x0, x1), letter, last, x0, x1, colon));
      };
      const engine::Glyph& end = g.back();
      const engine::Glyph& before_end = g[g.size() - 2];
      if (std::find(kEnds.begin(), kEnds.end(), end.text) != kEnds.end() &&
          (over(end, before_end) || on_letter(end, before_end))) {
        const int x1 = w + 1 < line.words.size() && !line.words[w + 1].glyphs.empty()
                           ? line.words[w + 1].glyphs.front().left
                           : page.Lines()[i].box.right;
        if (!own(before_end, true, before_end.left, x1, end.text == ":")) g.pop_back();
      }
      if (g.size() < 2) continue;
      const engine::Glyph& start = g.front();
      const engine::Glyph& after_start = g[1];
      if (std::find(kStarts.begin(), kStarts.end(), start.text) != kStarts.end()) {
        const int x0 = w > 0 && !line.words[w - 1].glyphs.empty() ? line.words[w - 1].glyphs.back().right
                                                                   : page.Lines()[i].box.left;
        // (Or one whose box before the letter's holds no ink at all: the
        // engine read the blank before a small first letter's faint edge.)
        const int x1 = std::min(start.right, after_start.left);
        const bool blank = start.left < x1 && InkMarks(page, i, start.left, x1).empty();
        if (blank || (over(start, after_start) && !own(after_start, false, x0, after_start.right))) {
          g.erase(g.begin());
        }
      }
    }
  }
}

void internal::DropEchoedBars(const page::Page& page, std::size_t i, const engine::Request& base,
                              std::vector<engine::Line>& lines) {
  static constexpr std::string_view kBars[] = {"I", "l", "|", "[", "]", "!"};
  const auto bar = [](const engine::Glyph& g) {
    return std::find(std::begin(kBars), std::end(kBars), g.text) != std::end(kBars);
  };
  const auto text_of = [](std::span<const engine::Glyph> glyphs) {
    std::string text;
    for (const engine::Glyph& g : glyphs) text += g.text;
    return text;
  };
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      std::vector<engine::Glyph>& g = word.glyphs;
      const auto letter_or_bar = [&](const engine::Glyph& c) { return IsLetter(c) || bar(c); };
      if (g.size() < 4 || !std::all_of(g.begin(), g.end(), letter_or_bar)) continue;
      // The word, a bar dropped at either end where its ink is the letter
      // beside it.
      std::size_t first = 0, last = g.size();
      if (bar(g.front()) && IsLetter(g[1])) {
        const std::vector<InkMark> marks = InkMarks(page, i, g.front().left, g[1].right);
        const InkMark* m = marks.empty() ? nullptr : &marks.front();
        if (m != nullptr && m->left < g.front().right && m->right > g.front().right && m->right >= g[1].left + 2) {
          first = 1;
        }
      }
      if (bar(g.back()) && IsLetter(g[g.size() - 2])) {
        const engine::Glyph& letter = g[g.size() - 2];
        const std::vector<InkMark> marks = InkMarks(page, i, letter.left, g.back().right);
        const InkMark* m = marks.empty() ? nullptr : &marks.back();
        if (m != nullptr && m->right > g.back().left && m->left < g.back().left && m->left <= letter.right - 2) {
          last = g.size() - 1;
        }
      }
      if (first == 0 && last == g.size()) continue;
      const std::span<const engine::Glyph> rest = std::span(g).subspan(first, last - first);
      // (The engine takes a word with a bracket or a bar after it for a
      // word: with a letter, I or l, it is one only if it knows it.)
      const bool letters_only = std::all_of(g.begin(), g.end(), IsLetter);
      if (rest.size() < 3 || (letters_only && engine::IsWord(base, text_of(g))) ||
          !engine::IsWord(base, text_of(rest))) {
        continue;
      }
      g.erase(g.begin() + static_cast<std::ptrdiff_t>(last), g.end());
      g.erase(g.begin(), g.begin() + static_cast<std::ptrdiff_t>(first));
    }
  }
}

namespace {

// Which marks of a number's ink are tall (a digit, a $: above the middle of
// the tallest), the others low (a separator); `plain` false where a low
// one is wider or higher than a third of the tallest's height (a dash, a
// digit drawn in two strokes, two run together).
struct NumberInk {
  std::vector<std::uint8_t> tall;
  bool plain = true;
};
NumberInk NumberInkOf(const std::vector<InkMark>& marks) {
  NumberInk ink;
  int ceiling = std::numeric_limits<int>::max(), foot = 0;
  for (const InkMark& m : marks) ceiling = std::min(ceiling, m.top), foot = std::max(foot, m.bottom);
  const int height = foot - ceiling;
  for (const InkMark& m : marks) {
    const bool tall = 2 * (m.top - ceiling) < height;
    ink.tall.push_back(tall);
    ink.plain = ink.plain && (tall || (3 * (m.right - m.left) <= height && 3 * (m.bottom - m.top) <= height));
  }
  return ink;
}

// The separators of a number read from a digit's own ink (the glyphs at
// them): the engine's box of the separator lies in its box of a digit
// beside it, and the ink shows no separator there. It holds a tall mark
// for each digit and sign, in its glyph's box, and low ones, but for those
// that are a digit's part (the foot of a serif or a figure's terminal
// drawn apart at a pixel from the rest of it: in the box of the digit
// beside it, together no wider than the widest digit), none between the
// digits on either side of the separator; and those digits stand no
// farther apart than two others with nothing between them and one pixel,
// where a full stop takes its width and a blank besides.
std::vector<std::size_t> SeparatorsWithoutInk(const std::vector<engine::Glyph>& glyphs, std::vector<InkMark> marks,
                                              NumberInk ink) {
  std::vector<std::size_t> at;  // the glyph of each tall mark
  for (std::size_t g = 0; g < glyphs.size(); ++g) {
    if (!IsSeparator(glyphs[g])) at.push_back(g);
  }
  if (!ink.plain || at.size() < 3) return {};
  int widest = 0;
  for (std::size_t k = 0; k < marks.size(); ++k) {
    if (ink.tall[k] != 0) widest = std::max(widest, marks[k].right - marks[k].left);
  }
  for (std::size_t k = 0; k < marks.size(); ++k) {
    if (ink.tall[k] != 0) continue;
    const InkMark low = marks[k];
    bool part = false;
    for (const std::size_t n : {k + 1, k - 1}) {  // the next digit, or the one before
      if (part || n >= marks.size() || ink.tall[n] == 0) continue;
      InkMark& digit = marks[n];
      const InkMark both{std::min(low.left, digit.left), std::max(low.right, digit.right), std::min(low.top, digit.top),
                         std::max(low.bottom, digit.bottom)};
      const int blank = std::max(low.left - digit.right, digit.left - low.right);
      part = blank <= 1 && both.right - both.left <= widest &&
             std::any_of(glyphs.begin(), glyphs.end(), [&](const engine::Glyph& g) {
               return IsDigit(g) && g.left <= low.left && low.right <= g.right + 1 && g.left <= digit.right &&
                      digit.left <= g.right;
             });
      if (part) digit = both;
    }
    if (!part) continue;
    marks.erase(marks.begin() + static_cast<std::ptrdiff_t>(k));
    ink.tall.erase(ink.tall.begin() + static_cast<std::ptrdiff_t>(k));
    --k;
  }
  std::vector<std::size_t> talls;
  for (std::size_t k = 0; k < marks.size(); ++k) {
    if (ink.tall[k] == 0) continue;
    if (talls.size() == at.size()) return {};
    const engine::Glyph& g = glyphs[at[talls.size()]];
    if (marks[k].right < g.left || marks[k].left > g.right) return {};
    talls.push_back(k);
  }
  if (talls.size() != at.size()) return {};
  int close = -1;
  for (std::size_t t = 1; t < talls.size(); ++t) {
    if (at[t] != at[t - 1] + 1) continue;
    if (talls[t] != talls[t - 1] + 1) return {};  // a low mark between two digits read side by side
    close = std::max(close, marks[talls[t]].left - marks[talls[t - 1]].right);
  }
  std::vector<std::size_t> without;
  for (std::size_t t = 1; t < talls.size() && close >= 0; ++t) {
    if (at[t] == at[t - 1] + 1 || talls[t] != talls[t - 1] + 1) continue;
    if (marks[talls[t]].left - marks[talls[t - 1]].right >= close + 2) continue;
    for (std::size_t g = at[t - 1] + 1; g < at[t]; ++g) {
      const auto inside = [&](const engine::Glyph& d) {
        return d.left <= glyphs[g].left && glyphs[g].right <= d.right;
      };
      if (inside(glyphs[at[t - 1]]) || inside(glyphs[at[t]])) without.push_back(g);
    }
  }
  return without;
}

}  // namespace

void internal::ReadSeparatorsReadAsDigits(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines) {
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      std::vector<engine::Glyph>& glyphs = word.glyphs;
      // A hyphen the engine doubts for a separator may be a full stop, or a
      // comma, among old-style figures (it lies low between them, "533-3").
      const auto doubted_hyphen = [](const engine::Glyph& g) {
        return g.text == "-" && (g.rival == "." || g.rival == ",");
      };
      const bool number = std::all_of(glyphs.begin(), glyphs.end(), [&](const engine::Glyph& g) {
        return IsDigit(g) || IsSeparator(g) || g.text == "$" || doubted_hyphen(g);
      });
      if (glyphs.size() < 3 || !number) continue;
      const std::vector<InkMark> marks = InkMarks(page, i, glyphs.front().left, glyphs.back().right);
      if (marks.empty()) continue;
      int ceiling = std::numeric_limits<int>::max(), foot = 0;
      for (const InkMark& m : marks) ceiling = std::min(ceiling, m.top), foot = std::max(foot, m.bottom);
      const int height = foot - ceiling;
      // The marks whose middle lies in a glyph's box.
      const auto marks_of = [&](const engine::Glyph& g) {
        std::vector<const InkMark*> in;
        for (const InkMark& m : marks) {
          if (2 * g.left <= m.left + m.right && m.left + m.right <= 2 * g.right) in.push_back(&m);
        }
        return in;
      };
      for (std::size_t g = 1; g + 1 < glyphs.size(); ++g) {
        engine::Glyph& glyph = glyphs[g];
        const bool hyphen = doubted_hyphen(glyph);
        if ((!IsDigit(glyph) && !hyphen) || !IsDigit(glyphs[g - 1]) || !IsDigit(glyphs[g + 1])) continue;
        const std::vector<const InkMark*> own = marks_of(glyph);
        if (own.size() != 1) continue;
        const InkMark& m = *own[0];
        if (3 * (m.right - m.left) > height || 2 * (m.bottom - m.top) > height) continue;
        // (A hyphen's ink is wider than high; a full stop's is not.)
        if (hyphen && m.right - m.left > m.bottom - m.top) continue;
        // The tallest mark of a digit's own; null for none taller than m.
        const auto digit_mark = [&](const engine::Glyph& digit) -> const InkMark* {
          const InkMark* tallest = nullptr;
          for (const InkMark* o : marks_of(digit)) {
            if (o->bottom - o->top > (tallest != nullptr ? tallest->bottom - tallest->top : m.bottom - m.top)) {
              tallest = o;
            }
          }
          return tallest;
        };
        const InkMark* before = digit_mark(glyphs[g - 1]);
        const InkMark* after = digit_mark(glyphs[g + 1]);
        if (before == nullptr || after == nullptr) continue;
        // Low: its top a third of the ink's height down where the engine's
        // rival is a separator, else two fifths, and plainly below the
        // digits on either side (an old-style 1 between two 6s stands at
        // the x-height, a third down).
        const std::string& rival = glyph.rival;
        const bool separator_rival = rival == "," || rival == "." || rival == ";" || rival == ":";
        const bool low = separator_rival ? 3 * (m.top - ceiling) >= height
                                         : 5 * (m.top - ceiling) >= 2 * height &&
                                               4 * (m.top - std::max(before->top, after->top)) >= height;
        if (!low) continue;
        std::size_t group = 0;
        while (g + 1 + group < glyphs.size() && IsDigit(glyphs[g + 1 + group])) ++group;
        const bool thousands = group == 3 && (g + 1 + group == glyphs.size() || IsSeparator(glyphs[g + 1 + group]));
        glyph.text = rival == "," || rival == ";" || (rival != "." && thousands) ? "," : ".";
        glyph.rival.clear();
      }
    }
  }
}

void internal::ReadUnreadSeparators(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines) {
  for (engine::Line& line : lines) {
    for (std::size_t w = 0; w < line.words.size(); ++w) {
      std::vector<engine::Glyph>& glyphs = line.words[w].glyphs;
      // Where the digits and signs stand among the glyphs read.
      std::vector<std::size_t> at;
      bool number = !glyphs.empty();
      for (std::size_t g = 0; g < glyphs.size(); ++g) {
        number = number && (IsDigit(glyphs[g]) || IsSeparator(glyphs[g]) || glyphs[g].text == "$");
        if (!IsSeparator(glyphs[g])) at.push_back(g);
      }
      if (!number || at.size() < 2) continue;
      // From the word before, where it ends in a digit: a separator may
      // stand in the gap.
      const std::vector<engine::Glyph>* previous = w > 0 ? &line.words[w - 1].glyphs : nullptr;
      const bool after_number = previous != nullptr && !previous->empty() && IsDigit(previous->back()) && at[0] == 0;
      const int x0 = after_number ? std::min(previous->back().right, glyphs.front().left) : glyphs.front().left;
      std::vector<InkMark> marks = InkMarks(page, i, x0, glyphs.back().right);
      // (The last of the word before, its box short of its ink.)
      if (!marks.empty() && marks.front().right <= glyphs.front().left && marks.front().left == x0) {
        marks.erase(marks.begin());
      }
      // The ink's marks: anything but digits, signs and separators leaves
      // the word as it was read.
      const NumberInk ink = NumberInkOf(marks);
      const auto tall = [&](const InkMark& m) { return ink.tall[static_cast<std::size_t>(&m - marks.data())] != 0; };
      std::vector<std::size_t> talls;  // the tall marks, one for each digit or sign, in its glyph's box
      bool plain = ink.plain;
      for (std::size_t k = 0; k < marks.size(); ++k) {
        if (tall(marks[k])) {
          const engine::Glyph* g = talls.size() < at.size() ? &glyphs[at[talls.size()]] : nullptr;
          plain = plain && g != nullptr && marks[k].right >= g->left && marks[k].left <= g->right;
          talls.push_back(k);
        }
      }
      if (!plain || talls.size() != at.size()) continue;
      // A separator takes room: the digits on either side of it stand
      // farther apart than any two with nothing between them.
      int close = 0;
      for (std::size_t t = 1; t < talls.size(); ++t) {
        if (talls[t] == talls[t - 1] + 1) close = std::max(close, marks[talls[t]].left - marks[talls[t - 1]].right);
      }
      // The digits' foot: the lowest of most of them.
      std::vector<int> bottoms;
      for (const std::size_t t : talls) bottoms.push_back(marks[t].bottom);
      std::nth_element(bottoms.begin(), bottoms.begin() + static_cast<std::ptrdiff_t>(bottoms.size() / 2), bottoms.end());
      const int foot = bottoms[bottoms.size() / 2];
      std::vector<std::pair<std::size_t, engine::Glyph>> unread;  // where each goes among the glyphs
      std::size_t before = 0;  // the tall marks before mark k
      for (std::size_t k = 0; k < marks.size(); ++k) {
        const InkMark& m = marks[k];
        if (tall(m)) {
          ++before;
          continue;
        }
        // One low mark alone between two digits, down to their foot, no
        // separator read there; or before the first digit, after a word
        // that ends in one.
        if (k + 1 == marks.size() || !tall(marks[k + 1]) || m.bottom < marks[k + 1].bottom) continue;
        std::size_t where = 0;
        if (before == 0) {
          if (k != 0 || !after_number) continue;
        } else {
          if (!tall(marks[k - 1]) || at[before] - at[before - 1] > 1) continue;
          // (A comma's tail below the digits' foot tells it beside digits
          // set close, where a full stop needs plainly more room than they.)
          const int room = marks[k + 1].left - marks[k - 1].right;
          if (m.bottom > foot ? room <= close : room < close + 2) continue;
          where = at[before - 1] + 1;
        }
        // A number holds one full stop at most: before one read later, or
        // before a group of three digits that ends the number, a comma;
        // else the ink tells, against the digit beside it.
        std::size_t group = 0;
        while (where + group < glyphs.size() && IsDigit(glyphs[where + group])) ++group;
        const bool grouped = group == 3 && std::none_of(glyphs.begin() + static_cast<std::ptrdiff_t>(where + group),
                                                        glyphs.end(), IsSeparator);
        const bool stop_after = std::any_of(glyphs.begin() + static_cast<std::ptrdiff_t>(where), glyphs.end(),
                                            [](const engine::Glyph& o) { return o.text == "."; });
        const bool comma = stop_after || grouped || m.bottom > marks[k + 1].bottom;
        unread.push_back({where, {comma ? "," : ".", m.left, m.top, m.right, m.bottom}});
      }
      for (auto it = unread.rbegin(); it != unread.rend(); ++it) {
        glyphs.insert(glyphs.begin() + static_cast<std::ptrdiff_t>(it->first), std::move(it->second));
      }
    }
  }
}

namespace {

// A blank between two marks of ink of a word, by the glyph it stands after
// (the last whose middle stands before it), and twice its middle column.
struct InkBlank {
  std::size_t after;
  int width;
  int middle2;
};

// The blanks inside the ink of a word of line i, but after its last glyph.
std::vector<InkBlank> InkBlanks(const page::Page& page, std::size_t i, const std::vector<engine::Glyph>& glyphs) {
  std::vector<InkBlank> blanks;
  if (glyphs.size() < 2) return blanks;
  const std::vector<InkMark> marks = InkMarks(page, i, glyphs.front().left, glyphs.back().right);
  for (std::size_t k = 1; k < marks.size(); ++k) {
    const int middle2 = marks[k - 1].right + marks[k].left;
    std::size_t after = 0;
    while (after + 1 < glyphs.size() && Centre2(glyphs[after + 1]) < middle2) ++after;
    if (after + 1 < glyphs.size()) blanks.push_back({after, marks[k].left - marks[k - 1].right, middle2});
  }
  return blanks;
}

// The narrowest word space the engine read on a line, between the boxes
// of its words' glyphs; none where it read one word. A space beside a 1
// is left out: a 1 is narrow in a figure's width, and the room it leaves
// beside its ink widens the space by a good part of a word space.
std::optional<int> NarrowestSpace(const engine::Line& line) {
  std::optional<int> narrowest;
  for (std::size_t w = 1; w < line.words.size(); ++w) {
    if (line.words[w - 1].glyphs.empty() || line.words[w].glyphs.empty()) continue;
    if (line.words[w - 1].glyphs.back().text == "1" || line.words[w].glyphs.front().text == "1") continue;
    const int space = line.words[w].glyphs.front().left - line.words[w - 1].glyphs.back().right;
    narrowest = std::min(narrowest.value_or(space), space);
  }
  return narrowest;
}

}  // namespace

void internal::PartRunTogether(const page::Page& page, std::size_t i, const engine::Request& base,
                               std::vector<engine::Line>& lines) {
  const auto alnum = [](const engine::Glyph& g) {
    return g.text.size() == 1 && std::isalnum(static_cast<unsigned char>(g.text[0])) != 0;
  };
  // The blanks between the ink of each word, by the glyph they stand after;
  // a blank beside a sign (its side bearings: 19: 55, 51, 603) or between
  // two digits may be no word space, and is only measured, but for the
  // blank after a comma between digits, twice as wide as the one before it,
  // that no group of three digits follows: a date's day and year (Sep 11,
  // 2024), not a number's groups (14,307). The blank beside a 1 inside a
  // number is not even measured: it tells nothing of how far the face sets
  // its letters apart, as a 1 is narrow in a figure's width and may stand
  // as far from the next digit as a thin word space ("10KB").
  struct Blank {
    std::size_t word, after;
    int width;
    bool space;
    bool at_number;  // beside a number: before its unit or after the word before it, a date's year
  };
  for (engine::Line& line : lines) {
    std::vector<Blank> blanks;
    for (std::size_t w = 0; w < line.words.size(); ++w) {
      const std::vector<engine::Glyph>& glyphs = line.words[w].glyphs;
      const std::vector<InkBlank> inside = InkBlanks(page, i, glyphs);
      for (std::size_t k = 0; k < inside.size(); ++k) {
        const auto [after, width, middle2] = inside[k];
        const engine::Glyph& a = glyphs[after];
        const engine::Glyph& b = glyphs[after + 1];
        if (IsDigit(a) && IsDigit(b) && (a.text == "1" || b.text == "1")) continue;
        bool listed = a.text == "," && after > 0 && IsDigit(glyphs[after - 1]) && IsDigit(b);
        if (listed) {
          std::size_t digits = 0;
          while (after + 1 + digits < glyphs.size() && IsDigit(glyphs[after + 1 + digits])) ++digits;
          listed = digits != 3;
        }
        if (listed) {
          // The blank before the comma: none where its ink runs into the digit's.
          int before = 0;
          for (std::size_t j = 0; j < k; ++j) {
            const int m2 = inside[j].middle2;
            if (m2 > Centre2(glyphs[after - 1]) && m2 < Centre2(a)) before = inside[j].width;
          }
          listed = width >= 2 * before;
        }
        // Nor the blanks beside a number's full stop or comma: a sign's side
        // bearings, which a narrow face may set as wide as its word space.
        const bool in_number = (IsSeparator(a) && IsDigit(b) && after > 0 && IsDigit(glyphs[after - 1])) ||
                               (IsSeparator(b) && IsDigit(a) && after + 2 < glyphs.size() && IsDigit(glyphs[after + 2]));
        if (in_number && !listed) continue;
        const bool space = listed || (alnum(a) && alnum(b) && !(IsDigit(a) && IsDigit(b)));
        const bool at_number = listed || (IsDigit(a) && IsLetter(b)) || (IsLetter(a) && IsDigit(b));
        blanks.push_back({w, after, width, space, at_number});
      }
    }
    if (blanks.size() < 2) continue;
    std::sort(blanks.begin(), blanks.end(), [](const Blank& a, const Blank& b) { return a.width > b.width; });
    const Blank& widest = blanks[0];
    // A face that sets a thin word space still parts a number from its
    // unit, or from the word before it (a day and a time), or a date's day
    // from its year, by plainly more than the letters and digits of each:
    // half as much again as any of them, or twice as much as most where
    // one blank is nearly as wide (a 1's side bearings, a round capital's
    // open side).
    const int most_others = blanks[1 + (blanks.size() - 1) / 2].width;
    const bool plain = widest.width >= 2 * blanks[1].width && 2 * widest.width >= page.LetterHeight();
    const bool unit = widest.at_number && widest.width > blanks[1].width &&
                      (2 * widest.width >= 3 * blanks[1].width || widest.width >= 2 * most_others) &&
                      3 * widest.width >= page.LetterHeight();
    if (!widest.space || !(plain || unit)) continue;
    // Near enough as wide as the narrowest word space the engine read.
    if (const std::optional<int> space = NarrowestSpace(line); space && 4 * widest.width < 3 * *space) continue;
    std::vector<engine::Glyph>& glyphs = line.words[widest.word].glyphs;
    std::string text;
    for (const engine::Glyph& g : glyphs) text += g.text;
    if (engine::IsWord(base, text)) continue;
    engine::Word rest{line.words[widest.word].confidence, {}};
    rest.glyphs.assign(glyphs.begin() + static_cast<std::ptrdiff_t>(widest.after + 1), glyphs.end());
    glyphs.resize(widest.after + 1);
    line.words.insert(line.words.begin() + static_cast<std::ptrdiff_t>(widest.word + 1), std::move(rest));
  }
}

namespace {

// The place in a word of letters of line i (text, its letters) of an i
// after a small letter that the engine gave an I (or a bar) for a rival,
// kDoubt or surer, where the mark of the word's ink over its box is a
// stem narrower than high with no dot over it (DotOverStem); 0 for none.
std::size_t CapitalIRunOn(const page::Page& page, std::size_t i, const engine::Word& word, const std::string& text) {
  const std::vector<engine::Glyph>& glyphs = word.glyphs;
  if (text.size() != glyphs.size()) return 0;
  for (std::size_t c = 2; c < glyphs.size(); ++c) {
    const engine::Glyph& g = glyphs[c];
    if (g.text != "i" || (g.rival != "I" && g.rival != "|") || g.rival_confidence < kDoubt ||
        std::islower(static_cast<unsigned char>(text[c - 1])) == 0) {
      continue;
    }
    const std::vector<InkMark> marks = InkMarks(page, i, g.left - 1, g.right + 1);
    const auto mark = std::find_if(marks.begin(), marks.end(), [&](const InkMark& m) { return MiddleIn(m, g); });
    if (mark == marks.end() || mark->right - mark->left >= mark->bottom - mark->top) return 0;
    return internal::DotOverStem(page.Draw(i, 0, 1, mark->left, mark->right)) ? 0 : c;
  }
  return 0;
}

}  // namespace

void internal::PartTwoKnownWords(const page::Page& page, std::size_t i, const engine::Request& base,
                                 std::vector<engine::Line>& lines) {
  for (engine::Line& line : lines) {
    for (std::size_t w = 0; w < line.words.size(); ++w) {
      std::vector<engine::Glyph>& glyphs = line.words[w].glyphs;
      std::string text = Letters(line.words[w], 0, glyphs.size());
      if (glyphs.size() < 4 || text.empty()) continue;
      // An i after a small letter that the engine doubts for an I, its ink
      // a stem with no dot over it, is an I beginning a word of its own
      // (Signin for Sign In): looked at as one where the word runs on.
      const std::size_t stem = CapitalIRunOn(page, i, line.words[w], text);
      if (stem != 0) text[stem] = 'I';
      // (The engine may know such a word, a capital after a small letter
      // inside it, as it knows its letters in any case: LogIn.)
      bool capital_inside = false;
      for (std::size_t c = 1; c < text.size(); ++c) {
        capital_inside = capital_inside || (std::isupper(static_cast<unsigned char>(text[c])) != 0 &&
                                            std::islower(static_cast<unsigned char>(text[c - 1])) != 0);
      }
      if (!capital_inside && engine::IsWord(base, text)) continue;
      // Its widest blank, plainly: a third wider than any other, twice as
      // wide as most, half the letter height, and half as wide as the
      // line's word spaces at least.
      const std::vector<InkBlank> blanks = InkBlanks(page, i, glyphs);
      if (blanks.size() < 2) continue;
      const auto widest = std::max_element(blanks.begin(), blanks.end(),
                                           [](const InkBlank& a, const InkBlank& b) { return a.width < b.width; });
      int others = 0;
      std::vector<int> widths;
      for (auto b = blanks.begin(); b != blanks.end(); ++b) {
        others = b == widest ? others : std::max(others, b->width);
        widths.push_back(b->width);
      }
      if (3 * widest->width < 4 * others) continue;
      // A face set tight at one pixel per point may leave a word space
      // little wider than the blanks between letters: the blank is then
      // enough where a capital follows a small letter right at it (Not Now,
      // Past Long), three eighths of the letter height at least.
      const bool plain = widest->width >= 2 * Middle(widths) && 2 * widest->width >= page.LetterHeight();
      if (!plain && 8 * widest->width < 3 * page.LetterHeight()) continue;
      const auto capital_after_small = [&](std::size_t c) {
        return c == widest->after + 1 && std::isupper(static_cast<unsigned char>(text[c])) != 0 &&
               std::islower(static_cast<unsigned char>(text[c - 1])) != 0;
      };
      if (const std::optional<int> space = NarrowestSpace(line); space && 2 * widest->width < *space) continue;
      // Two words the engine knows, of two letters or more each, parted
      // there: after the glyph the blank follows, or one glyph either side,
      // as the engine's boxes of small letters may lie a letter off their
      // ink; the one such way. At a blank plainly the widest, the second
      // may be the English article a (Reporta problem).
      const bool article = plain && base.languages.starts_with("eng");
      const auto known = [&](const std::string& part) { return part.size() >= 2 && engine::IsWord(base, part); };
      std::size_t cut = 0;
      int ways = 0;
      for (std::size_t c = widest->after; c <= widest->after + 2; ++c) {
        if (c < 2 || c >= glyphs.size() || (!plain && !capital_after_small(c))) continue;
        const std::string second = text.substr(c);
        if (known(text.substr(0, c)) && (known(second) || (article && second == "a"))) cut = c, ++ways;
      }
      if (ways != 1 || (stem != 0 && cut != stem)) continue;
      if (stem != 0) glyphs[stem].rival = std::exchange(glyphs[stem].text, "I");
      engine::Word rest{line.words[w].confidence, {}};
      rest.glyphs.assign(glyphs.begin() + static_cast<std::ptrdiff_t>(cut), glyphs.end());
      glyphs.resize(cut);
      line.words.insert(line.words.begin() + static_cast<std::ptrdiff_t>(w + 1), std::move(rest));
      ++w;
    }
  }
}

void internal::JoinKnownHalves(const page::Page& page, std::size_t i, const engine::Request& base,
                               std::vector<engine::Line>& lines) {
  if (!base.languages.starts_with("eng")) return;
  // A half of two letters that is no word standing alone.
  const auto part = [](const std::string& half) {
    return half.size() == 2 && !TwoLetterWord(half);
  };
  for (engine::Line& line : lines) {
    for (std::size_t w = 0; w + 1 < line.words.size(); ++w) {
      std::vector<engine::Glyph>& a = line.words[w].glyphs;
      const std::vector<engine::Glyph>& b = line.words[w + 1].glyphs;
      const std::string head = Letters(line.words[w], 0, a.size()), tail = Letters(line.words[w + 1], 0, b.size());
      if (head.size() < 2 || tail.size() < 2 || !(part(head) || part(tail))) continue;
      if (!engine::IsWord(base, head + tail)) continue;
      // The one blank in the ink of both, between them.
      std::vector<engine::Glyph> both = a;
      both.insert(both.end(), b.begin(), b.end());
      const std::vector<InkBlank> blanks = InkBlanks(page, i, both);
      const auto between = std::find_if(blanks.begin(), blanks.end(),
                                        [&](const InkBlank& k) { return k.after + 1 == a.size(); });
      if (between == blanks.end()) continue;
      // (A monospaced face sets its letters apart by as much as a tight
      // word space: there the blank may be one of several, narrower than
      // half the letter height and than twice the widest other.)
      int widest_other = 0;
      for (const InkBlank& k : blanks) widest_other = &k == &*between ? widest_other : std::max(widest_other, k.width);
      const bool spaced = 2 * between->width < page.LetterHeight() && between->width < 2 * widest_other;
      if (blanks.size() != 1 && !spaced) continue;
      line.words[w].confidence = std::max(line.words[w].confidence, line.words[w + 1].confidence);
      a = std::move(both);
      line.words.erase(line.words.begin() + static_cast<std::ptrdiff_t>(w + 1));
    }
  }
}

namespace {

// A colon fainter than its letters, left unread after the line's last
// letter: at one pixel per point a small colon's dots may be a row high
// and drawn between two columns, at less than half the contrast, and touch
// the faint edge of the letter before. A letter's faint edge is a column
// wide; the dots reach two columns past its firm ink, and the columns
// there hold faint ink in two stretches alike (one dot above the other),
// no higher than a third of the letter, the lower on the letter's foot,
// the upper above its middle, as far from each other as a dot is high at
// least; in the rows of each, the ink grows darker again past the
// letter's edge (kDarkerAgain), where the faint end of a stroke fades away
// (a monospaced t's bar and foot). None where no such dots stand there.
// (The engine's box of the letter may take them in.)
std::optional<engine::Glyph> FaintColonAfter(const page::Page& page, std::size_t i, const engine::Glyph& letter) {
  const page::Box& box = page.Lines()[i].box;
  const page::LineImage ink = page.Draw(i, 0, 1, letter.left, box.right);
  int firm = -1;  // the last column of firm ink
  for (int x = 0; x < ink.width; ++x) {
    for (int y = 0; y < ink.height; ++y) firm = FirmAt(ink, x, y) ? x : firm;
  }
  const int from = firm + 2;  // the first column past the letter's edge
  if (firm < 0 || from >= ink.width) return std::nullopt;
  const std::vector<std::pair<int, int>> faint = FaintColumns(ink);
  const std::vector<InkMark> marks =
      InkMarks(std::vector(faint.begin() + static_cast<std::ptrdiff_t>(from), faint.end()), ink.left + from);
  if (marks.size() != 1 || marks.front().left > ink.left + from + 1) return std::nullopt;
  const InkMark& m = marks.front();
  const int height = letter.bottom - letter.top;
  const std::vector<std::pair<int, int>> dots = InkStretches(ink, m.left, m.right);
  if (dots.size() != 2 || 3 * (m.right - m.left) > height) return std::nullopt;
  const auto& [upper, lower] = std::pair(dots[0], dots[1]);
  const int high = upper.second - upper.first;
  if (high != lower.second - lower.first || 3 * high > height || std::abs(lower.second - letter.bottom) > 1 ||
      2 * upper.second > letter.top + letter.bottom || lower.first - upper.second < high) {
    return std::nullopt;
  }
  const auto darkest = [&](int x, const std::pair<int, int>& rows) {
    int v = 255;
    for (int y = rows.first; y < rows.second; ++y) {
      v = std::min<int>(v, ink.grey[static_cast<std::size_t>(y - ink.top) * static_cast<std::size_t>(ink.width) +
                                    static_cast<std::size_t>(x - ink.left)]);
    }
    return v;
  };
  for (const auto& dot : dots) {
    bool darker = false;
    for (int x = ink.left + firm + 1; x < m.right && !darker; ++x) {
      darker = darkest(x, dot) + kDarkerAgain <= darkest(x - 1, dot);
    }
    if (!darker) return std::nullopt;
  }
  return engine::Glyph{":", m.left, upper.first, m.right, lower.second};
}

// A colon's two dots, the rows [top, bottom) of each, upper first.
struct ColonDots {
  std::pair<int, int> upper, lower;
  // The colon over columns [x0, x1).
  engine::Glyph Colon(int x0, int x1) const { return {":", x0, upper.first, x1, lower.second}; }
};

// The dots of a colon in column x of line i after a letter (its box; its
// word stands on row foot): two stretches of ink alike, the lower on the
// foot, the upper above the letter's middle and under the line's top (at
// one pixel per point a colon's dots are a pixel each, and the upper one
// may touch the arm of an r or a y before it, so the ink shows no mark of
// its own). None where no such dots stand.
std::optional<ColonDots> DotsInColumn(const page::Page& page, std::size_t i, int x, const engine::Glyph& letter,
                                      int foot) {
  const page::Box& box = page.Lines()[i].box;
  const std::vector<std::pair<int, int>> dots = InkStretches(page, i, x, x + 1);
  if (dots.size() != 2) return std::nullopt;
  const auto& [upper, lower] = std::pair(dots[0], dots[1]);
  const int high = upper.second - upper.first;
  if (high != lower.second - lower.first || 3 * high > foot - letter.top || upper.first <= box.top ||
      2 * upper.second > letter.top + foot || std::abs(lower.second - foot) > std::max(2, box.Height() / 8)) {
    return std::nullopt;
  }
  return ColonDots{upper, lower};
}

// Whether mark m of line i's ink, after a letter whose ink ends at
// letter_end, is a colon: narrower than half its height, nearer the letter
// than half the line's height, under the line's top, its foot on the row
// the word stands on, and two dots, one above the other (TwoDots).
bool ColonMark(const page::Page& page, std::size_t i, const InkMark& m, int letter_end, int foot) {
  const page::Box& box = page.Lines()[i].box;
  return 2 * (m.right - m.left) <= m.bottom - m.top && 2 * (m.left - letter_end) <= box.Height() && m.top > box.top &&
         std::abs(m.bottom - foot) <= std::max(2, box.Height() / 8) && TwoDots(page, i, m.left, m.right);
}

// The row a word stands on: the foot of most of its glyphs' boxes (a y's
// or a g's runs below it).
int FootOf(const std::vector<engine::Glyph>& glyphs) {
  std::vector<int> feet;
  for (const engine::Glyph& g : glyphs) feet.push_back(g.bottom);
  return Middle(feet);
}

// A colon, its dots firm, that the engine's box of the last letter of line
// i took in (the word standing on row foot), after a letter that leaves its
// lower right open (an r, a y, an f, a v, a w, a T, an F, a P, a V, a W,
// a Y; the ends of a c's or an e's bowl may stand apart from its side as a
// colon does, their strokes faint): the box's last mark of ink where that
// is a colon (ColonMark) whose last column holds its two dots alike
// (DotsInColumn), with no ink between the dots from the mark before on,
// to a sixteenth of the contrast; or the last columns of the letter's own
// mark where they hold the dots alone, no wider than a dot is high and a
// column, the lower dot standing apart from the letter: the upper one may
// touch an r's arm. None where the box holds no such dots.
std::optional<engine::Glyph> ColonInTheBox(const page::Page& page, std::size_t i, const engine::Glyph& letter,
                                           int foot) {
  if (letter.text.size() != 1 || std::string_view("rvwyfTFPVWY").find(letter.text[0]) == std::string_view::npos) {
    return std::nullopt;
  }
  const std::vector<InkMark> own = InkMarks(page, i, letter.left, letter.right + 1);
  if (own.empty()) return std::nullopt;
  const InkMark& m = own.back();
  const int x = m.right - 1;
  const std::optional<ColonDots> dots = DotsInColumn(page, i, x, letter, foot);
  if (!dots) return std::nullopt;
  const auto& [upper, lower] = *dots;
  if (own.size() >= 2 && ColonMark(page, i, m, own[own.size() - 2].right, foot)) {
    const std::vector<std::pair<int, int>> faint =
        InkStretches(page, i, own[own.size() - 2].right, m.right, kSixteenthInk);
    if (std::none_of(faint.begin(), faint.end(), [&](const std::pair<int, int>& s) {
          return s.first < lower.first && s.second > upper.second;
        })) {
      return engine::Glyph{":", m.left, m.top, m.right, m.bottom};
    }
  }
  const std::vector<std::pair<int, int>> column = {upper, lower};
  int x0 = x;  // the colon's first column
  while (x0 - 1 > m.left && InkStretches(page, i, x0 - 1, x0) == column) --x0;
  if (x0 - m.left < 3 || x - x0 > upper.second - upper.first) return std::nullopt;
  for (const auto& [top, bottom] : InkStretches(page, i, x0 - 1, x0)) {
    if (top <= lower.second && bottom >= lower.first) return std::nullopt;
  }
  return dots->Colon(x0, x + 1);
}

}  // namespace

void internal::ReadUnreadEndColon(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines) {
  const engine::Glyph* g = LastGlyph(lines);
  if (g == nullptr) return;
  std::vector<engine::Glyph>& glyphs = lines.back().words.back().glyphs;
  const page::Box& box = page.Lines()[i].box;
  if (g->text == "." && g->rival == ":" && glyphs.size() >= 2 && IsLetter(glyphs[glyphs.size() - 2])) {
    // A full stop the engine doubts for a colon after a letter is one
    // where the last column of ink holds two dots alike, the lower on the
    // letter's foot, the upper above its middle and under the line's top:
    // at one pixel per point a colon's dots are a pixel each, and the upper
    // one may touch the arm of an r before it, so the ink shows no mark of
    // its own.
    const engine::Glyph& letter = glyphs[glyphs.size() - 2];
    const std::vector<InkMark> marks = InkMarks(page, i, g->left, box.right);
    if (marks.empty()) return;
    const int x = marks.back().right - 1;
    if (const std::optional<ColonDots> dots = DotsInColumn(page, i, x, letter, FootOf(glyphs))) {
      glyphs.back() = dots->Colon(x, x + 1);
    }
    return;
  }
  if (!IsLetter(*g)) return;
  const engine::Glyph last = glyphs.back();
  // (The letter's ink may reach past the engine's box of it: the stem of a
  // d beside the bowl the engine boxed.)
  const std::vector<InkMark> marks = InkMarks(page, i, last.right + 1, box.right);
  int letter_end = last.right;  // the letter's ink, marks touching its box and each other
  for (std::size_t k = 0; k + 1 < marks.size(); ++k) {
    if (marks[k].left > letter_end + 1) return;
    letter_end = marks[k].right;
  }
  if (marks.empty()) {
    // (The engine's box of the letter may take in the colon.)
    std::optional<engine::Glyph> colon = FaintColonAfter(page, i, last);
    if (!colon) colon = ColonInTheBox(page, i, last, FootOf(glyphs));
    if (colon) {
      glyphs.back().right = std::min(last.right, colon->left);
      glyphs.push_back(*colon);
    }
    return;
  }
  const InkMark& m = marks.back();
  if (ColonMark(page, i, m, letter_end, FootOf(glyphs))) {
    glyphs.push_back({":", m.left, m.top, m.right, m.bottom});
    return;
  }
  // (Or the letter's own ink runs on past its box, and takes in the colon
  // there: an r's stem and arm the engine's box left out.)
  if (marks.size() != 1 || m.left > last.right + 1) return;
  engine::Glyph letter = last;
  letter.right = m.right - 1;
  if (const std::optional<engine::Glyph> colon = ColonInTheBox(page, i, letter, FootOf(glyphs))) {
    glyphs.push_back(*colon);
  }
}

void internal::ReadAlignedColons(const page::Page& page, std::vector<std::vector<engine::Line>>& found) {
  const std::vector<page::TextLine>& lines = page.Lines();
  std::vector<int> colon_ends;  // where the lines read ending in a colon end
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const engine::Glyph* last = LastGlyph(found[i]);
    if (last != nullptr && last->text == ":") colon_ends.push_back(lines[i].box.right);
  }
  if (colon_ends.empty()) return;
  std::sort(colon_ends.begin(), colon_ends.end());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    engine::Glyph* last = LastGlyph(found[i]);
    if (last == nullptr || !IsLetter(*last)) continue;
    const page::Box& box = lines[i].box;
    const auto near = std::lower_bound(colon_ends.begin(), colon_ends.end(), box.right - 1);
    if (near == colon_ends.end() || *near > box.right + 1) continue;
    const std::vector<InkMark> marks = InkMarks(page, i, (last->left + last->right) / 2, box.right);
    if (marks.size() < 2 || marks.back().left <= marks[marks.size() - 2].right) continue;
    const InkMark& m = marks.back();
    const std::vector<std::pair<int, int>> dots = InkStretches(page, i, m.left, m.right);
    if (dots.size() != 2) continue;
    const auto& [upper, lower] = std::pair(dots[0], dots[1]);
    std::vector<int> feet;
    for (const engine::Glyph& g : found[i].back().words.back().glyphs) feet.push_back(g.bottom);
    const int foot = Middle(feet);
    if (2 * (m.right - m.left) > lower.second - upper.first || upper.first <= box.top ||
        upper.second - upper.first != lower.second - lower.first ||
        std::abs(lower.second - foot) > std::max(2, box.Height() / 8)) {
      continue;
    }
    last->right = std::min(last->right, marks[marks.size() - 2].right);
    found[i].back().words.back().glyphs.push_back({":", m.left, upper.first, m.right, lower.second});
  }
}

void internal::ReadUnreadColons(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines) {
  // Reads the colon into a word of three to five digits; or, where
  // `between` is not 0, between the glyph before it and the one at it (the
  // two of a time's minutes and the two of its seconds, or its hours and
  // minutes), where `alone` a mark of its own.
  const auto read_colon = [&](std::vector<engine::Glyph>& glyphs, std::size_t between, bool alone = false) {
    const int x0 = glyphs.front().left, x1 = glyphs.back().right;
    const page::LineImage ink = page.Draw(i, 0, 1, x0, x1);
    const std::vector<InkMark> all = InkMarks(FaintColumns(ink), ink.left);
    if (all.empty()) return;
    // The runs of ink down column x.
    const auto runs_at = [&](int x) {
      std::vector<std::pair<int, int>> runs;
      for (int y = 0; y < ink.height; ++y) {
        if (!FaintAt(ink, x - ink.left, y)) continue;
        if (!runs.empty() && runs.back().second == y) {
          runs.back().second = y + 1;
        } else {
          runs.emplace_back(y, y + 1);
        }
      }
      return runs;
    };
    // Whether a column's runs are dots alone (or nothing), beside digits
    // `height` rows high: a quarter of that high at most; and a colon's
    // two, alike, one on the foot and the other below the top, above the
    // middle.
    using Runs = std::vector<std::pair<int, int>>;
    const auto dotted = [](const Runs& runs, int height) {
      const int dot = std::max(2, height / 4);
      return runs.size() <= 2 &&
             std::all_of(runs.begin(), runs.end(), [&](const auto& r) { return r.second - r.first <= dot; });
    };
    // Whether a mark is narrow, dots alone down every column.
    const auto dots_alone = [&](const InkMark& m, int height) {
      bool dots = 3 * (m.right - m.left) <= height;
      for (int x = m.left; dots && x < m.right; ++x) dots = dotted(runs_at(x), height);
      return dots;
    };
    // The digits' top and foot: those of most marks, but for those of
    // dots alone against the tallest (a colon's, whose upper dot would
    // pull the top down among old-style figures of two heights).
    int tallest = 0;
    for (const InkMark& m : all) tallest = std::max(tallest, m.bottom - m.top);
    std::vector<int> tops, bottoms;
    for (const InkMark& m : all) {
      if (!dots_alone(m, tallest)) tops.push_back(m.top), bottoms.push_back(m.bottom);
    }
    if (tops.empty()) return;
    const int top = Middle(tops), foot = Middle(bottoms), height = foot - top;
    if (height < 6) return;
    const int least_room = height <= kSmallDigits ? 1 : 2;
    // (Below the top by `clear` rows: two where the dots may be a 2's
    // top and foot, one where they are a mark of their own, as an
    // old-style figures' colon stands up to their x-height.)
    const auto colon = [&](const Runs& runs, int clear = 2) {
      if (runs.size() != 2 || !dotted(runs, height)) return false;
      const auto& [upper, lower] = std::pair(runs[0], runs[1]);
      return std::abs((upper.second - upper.first) - (lower.second - lower.first)) <= 1 && upper.first >= top + clear &&
             2 * (upper.second - top) <= height + 2 && std::abs(lower.second - foot) <= 1;
    };
    // There, a column of the colon's dots (small figures touch: a mark
    // may hold a figure and a dot).
    if (between != 0) {
      const engine::Glyph& after = glyphs[between];
      bool found = false;
      for (int x = std::max(x0, glyphs[between - 1].right - 2); !found && x < std::min(x1, after.left + 3); ++x) {
        const auto mark =
            std::find_if(all.begin(), all.end(), [&](const InkMark& m) { return m.left <= x && x < m.right; });
        found = colon(runs_at(x), 1) && (!alone || (mark != all.end() && dots_alone(*mark, tallest)));
      }
      if (found) {
        glyphs.insert(glyphs.begin() + static_cast<std::ptrdiff_t>(between),
                      {":", after.left, after.top, after.left, after.bottom});
      }
      return;
    }
    // The marks of the digits, a colon's own set aside: narrow, dots
    // alone down every column.
    std::vector<InkMark> digits;
    std::vector<std::size_t> colons;  // where a colon's mark stands among the digits'
    const InkMark* colon_mark = nullptr;
    for (const InkMark& m : all) {
      bool dots = 3 * (m.right - m.left) <= height, seen = false;
      for (int x = m.left; dots && x < m.right; ++x) {
        const Runs runs = runs_at(x);
        dots = dotted(runs, height);
        seen = seen || colon(runs, 1);
      }
      if (dots && seen) {
        colons.push_back(digits.size());
        colon_mark = &m;
      } else {
        digits.push_back(m);
      }
    }
    // A colon read as a digit ("2116" for 2:16): its own mark before the
    // last two digits' marks, its middle in the box of the glyph the
    // digits before it leave, and every other glyph has its digit.
    if (colons.size() == 1 && colons.front() > 0 && digits.size() + 1 == glyphs.size() &&
        colons.front() + 2 == digits.size()) {
      engine::Glyph& read = glyphs[colons.front()];
      if (MiddleIn(*colon_mark, read)) {
        read.text = ":";
        read.rival.clear();
      }
      return;
    }
    if (glyphs.size() > 4) return;
    const std::size_t at = glyphs.size() - 2;
    if (digits.size() != glyphs.size() || colons.size() > 1 || (colons.size() == 1 && colons.front() != at)) return;
    // A mark of dots alone that the faintest ink joins to the digit after
    // it, no column between them blank, is that digit's own, but in small
    // type, whose colon touches the digits' halos: the ball ends of a
    // display face's 3, its hairlines too faint to join them to it as
    // firmly.
    if (colons.size() == 1 && height > kSmallDigits) {
      bool blank = false;
      for (int x = colon_mark->right; !blank && x < digits[at].left; ++x) {
        blank = true;
        for (int y = 0; blank && y < ink.height; ++y) blank = !InkAt(ink, x - ink.left, y, kSixteenthInk);
      }
      if (!blank) return;
    }
    bool found = colons.size() == 1;
    // Or the first columns of the digit after it, a dot touching it,
    // which stands wider than the others by the colon's room
    // (kSmallDigits). In a face whose figures differ in width it may
    // stand no wider: then its first column is a colon whose upper dot
    // touches nothing of the column after it, where a digit's first
    // column runs on into the next, all of it.
    std::vector<int> widths;
    for (std::size_t k = 0; k < digits.size(); ++k) {
      if (k != at) widths.push_back(digits[k].right - digits[k].left);
    }
    const InkMark& next = digits[at];
    const int room = next.right - next.left - Middle(widths);
    const auto apart = [&](int x, std::pair<int, int> run) {
      for (int y = std::max(0, run.first - 1); y < std::min(ink.height, run.second + 1); ++y) {
        if (FaintAt(ink, x + 1 - ink.left, y)) return false;
      }
      return true;
    };
    // Whether the upper dot, from column x on, ends within a dot's width,
    // clear of any ink in the rows just above and below it, as it does in
    // all but small type, where it may touch the digit after: the ball
    // that ends a 2's upper stroke runs on into the stroke.
    const auto dot_alone = [&](int x, std::pair<int, int> run) {
      const int widest = run.second - run.first + 1;
      for (int c = x; c < std::min(x + widest + 1, ink.left + ink.width); ++c) {
        bool inked = false;
        for (int y = std::max(0, run.first - 1); y < std::min(ink.height, run.second + 1); ++y) {
          const bool here = FaintAt(ink, c - ink.left, y);
          if (here && (y < run.first || y >= run.second)) return false;
          inked = inked || here;
        }
        if (!inked) return true;
      }
      return false;
    };
    for (int x = next.left; !found && x < next.left + std::max(room, 1) && x + 1 < next.right; ++x) {
      const Runs runs = runs_at(x);
      if (!dotted(runs, height)) break;
      found = colon(runs) && (height <= kSmallDigits || dot_alone(x, runs[0])) &&
              (room >= least_room || apart(x, runs[0]));
    }
    if (!found) return;
    const engine::Glyph& after = glyphs[at];
    glyphs.insert(glyphs.begin() + static_cast<std::ptrdiff_t>(at), {":", after.left, after.top, after.left, after.bottom});
  };
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      std::vector<engine::Glyph>& glyphs = word.glyphs;
      const bool digits = std::all_of(glyphs.begin(), glyphs.end(), IsDigit);
      if (digits && glyphs.size() >= 3 && glyphs.size() <= 5) {
        read_colon(glyphs, 0);
        const auto colon = [](const engine::Glyph& g) { return g.text == ":"; };
        if (glyphs.size() != 5 || std::any_of(glyphs.begin(), glyphs.end(), colon)) continue;
      }
      // A time of hours, minutes and seconds whose two colons the engine
      // left unread ("05749" for 0:57:49 in small type): both are read,
      // each a mark of its own (a 3's ends stand as a colon's dots do), or
      // neither.
      if (digits && (glyphs.size() == 5 || glyphs.size() == 6)) {
        std::vector<engine::Glyph> time = glyphs;
        const std::size_t n = time.size();
        read_colon(time, n - 2, true);
        if (time.size() == n) continue;
        read_colon(time, n - 4, true);
        if (time.size() == n + 2) glyphs = std::move(time);
        continue;
      }
      // A time of hours, minutes and seconds whose second colon the engine
      // left unread ("2:2629" for 2:26:29 in small type).
      const std::size_t n = glyphs.size();
      if (n < 6 || n > 7 || glyphs[n - 5].text != ":" ||
          !std::all_of(glyphs.begin(), glyphs.end() - 5, IsDigit) ||
          !std::all_of(glyphs.end() - 4, glyphs.end(), IsDigit)) {
        continue;
      }
      std::vector<engine::Glyph> seconds(glyphs.end() - 4, glyphs.end());
      read_colon(seconds, 2);
      if (seconds.size() == 4) continue;
      glyphs.resize(n - 4);
      glyphs.insert(glyphs.end(), seconds.begin(), seconds.end());
    }
  }
}

void internal::MendNumbers(std::vector<engine::Line>& lines) {
  const auto separator = [](const engine::Glyph& g) { return g.text == "," || g.text == ":" || g.text == "."; };
  for (engine::Line& line : lines) {
    for (std::size_t w = 1; w < line.words.size(); ++w) {
      std::vector<engine::Glyph>& before = line.words[w - 1].glyphs;
      const std::vector<engine::Glyph>& after = line.words[w].glyphs;
      if (before.empty() || after.empty()) continue;
      // The separator ends the word before (19, 732), begins the word after
      // (19 ,732), or stands alone between them (19 , 732); the digits on
      // either side of it, without it.
      const engine::Glyph* mark = nullptr;
      std::span<const engine::Glyph> left(before), right(after);
      std::size_t joined = 1;  // words after that join the word before
      if (before.size() >= 2 && separator(before.back())) {
        mark = &before.back();
        left = left.first(left.size() - 1);
      } else if (after.size() >= 2 && separator(after.front())) {
        mark = &after.front();
        right = right.subspan(1);
      } else if (after.size() == 1 && separator(after.front()) && w + 1 < line.words.size()) {
        mark = &after.front();
        right = line.words[w + 1].glyphs;
        joined = 2;
      }
      if (mark == nullptr || right.empty() || !IsDigit(left.back()) || !IsDigit(right.front())) continue;
      // A separator of a number or a time in a monospaced face fills a
      // letter's cell, its ink anywhere in it (at its left in some faces),
      // and a face with wide figures sets its separators apart alike: the
      // digits on either side stand two advances apart (12/5 at most),
      // where a word space beside the separator would put three.
      // Figures share one advance, as wide as a figure at least (few of them
      // measure it ill: the engine's boxes may lie a pixel or two off their
      // ink), and the digit before the separator stands an advance after
      // the glyph before it at least, where the engine's box of a narrow one
      // (a 1, a 3) may lie left of its ink.
      std::vector<int> widths;
      for (const auto* side : {&left, &right}) {
        for (const engine::Glyph& g : *side) {
          if (IsDigit(g)) widths.push_back(2 * (g.right - g.left));
        }
      }
      const int advance = std::max(MiddleAdvance2(left, right), Middle(widths));
      int digit = Centre2(left.back());
      if (left.size() >= 2) digit = std::max(digit, Centre2(left[left.size() - 2]) + advance);
      if (advance == 0 || 5 * (Centre2(right.front()) - digit) > 12 * advance) continue;
      // What a separator parts inside a number: the hours of a time, a
      // group of three digits after a comma (not the year of a date, nor
      // the next of a list), the decimals after a full stop, or after a
      // comma the engine read for it where an amount's thousands were
      // parted before (SettleSeparators reads it from the ink then).
      std::size_t digits = 0;
      while (digits < right.size() && IsDigit(right[digits])) ++digits;
      const bool amount = left.front().text == "$" && std::any_of(left.begin(), left.end(), IsSeparator);
      if (mark->text == "," && digits != 3 && !(amount && digits == 2 && digits == right.size())) continue;
      for (std::size_t k = w; k < w + joined; ++k) {
        before.insert(before.end(), line.words[k].glyphs.begin(), line.words[k].glyphs.end());
      }
      line.words.erase(line.words.begin() + static_cast<std::ptrdiff_t>(w),
                       line.words.begin() + static_cast<std::ptrdiff_t>(w + joined));
      --w;
    }
  }
}

namespace {

// The stems in a stretch of a line as drawn: the longest run of firm ink
// down each column, [top, bottom) in the image's rows; the baseline, where
// most runs two thirds as tall as the tallest end; and the x-height, the
// height of a small letter's stem there, the tallest run ending on the
// baseline shorter than the tallest by an eighth (0 where none is).
struct Stems {
  std::vector<std::pair<int, int>> runs;
  int tallest = 0, baseline = 0, x_height = 0;
};
Stems StemsOf(const page::LineImage& ink) {
  Stems stems;
  stems.runs.assign(static_cast<std::size_t>(ink.width), {0, 0});
  for (int x = 0; x < ink.width; ++x) {
    auto& longest = stems.runs[static_cast<std::size_t>(x)];
    for (int y = 0, from = 0; y <= ink.height; ++y) {
      if (y < ink.height && FirmAt(ink, x, y)) continue;
      if (y - from > longest.second - longest.first) longest = {from, y};
      from = y + 1;
    }
    stems.tallest = std::max(stems.tallest, longest.second - longest.first);
  }
  std::map<int, int> feet;
  for (const auto& [top, bottom] : stems.runs) {
    if (bottom > top && 3 * (bottom - top) >= 2 * stems.tallest) ++feet[bottom];
  }
  if (feet.empty()) return stems;
  stems.baseline =
      std::max_element(feet.begin(), feet.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
          ->first;
  for (const auto& [top, bottom] : stems.runs) {
    if (std::abs(bottom - stems.baseline) <= 1 && 8 * (bottom - top) < 7 * stems.tallest) {
      stems.x_height = std::max(stems.x_height, bottom - top);
    }
  }
  return stems;
}

}  // namespace

void internal::ReadUnreadHyphens(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines) {
  // Small letters whose right side is a stem the x-height tall, which
  // measures it.
  const auto stemmed = [](const engine::Glyph& g) {
    return g.text.size() == 1 && std::string_view("aimnu").find(g.text[0]) != std::string_view::npos;
  };
  const auto upper = [](const engine::Glyph& g) {
    return g.text.size() == 1 && std::isupper(static_cast<unsigned char>(g.text[0])) != 0;
  };
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      std::vector<engine::Glyph>& glyphs = word.glyphs;
      for (std::size_t k = 0; k + 1 < glyphs.size(); ++k) {
        if (!stemmed(glyphs[k]) || !upper(glyphs[k + 1])) continue;
        // The ink from the small letter to the capital's stem, a little
        // past the engine's box of it, which may end before the stem.
        const int x0 = std::min(glyphs[k].left, glyphs[k + 1].left);
        const int x1 = glyphs[k + 1].right + std::max(2, page.LetterHeight() / 2 + 1);
        const page::LineImage ink = page.Draw(i, 0, 1, x0, x1);
        const Stems stems = StemsOf(ink);
        const int baseline = stems.baseline, x_height = stems.x_height;
        if (x_height < 4) continue;
        const int x_top = baseline - x_height;
        // Columns whose ink below the x-height (the foot's serifs aside) is
        // one thin band about its middle, and none else; the last run of
        // them before the capital's stem (a run of ink from above the
        // x-height to the foot), blank columns alone on either side of it.
        // A capital's arms and serifs may stand above it; its crossbar (H)
        // stands after its stem, and the end of an e's crossbar is one with
        // its bowl.
        const int band = std::max(2, (x_height + 2) / 4), foot = std::max(1, x_height / 5);
        int run = 0, run_end = 0;
        bool stem = false, blank = false;  // blank: the column before holds no ink below the x-height
        for (int x = 0; x < ink.width; ++x) {
          const auto [top, bottom] = stems.runs[static_cast<std::size_t>(x)];
          if (top < x_top && bottom >= baseline) {
            stem = true;
            break;
          }
          int first = -1, last = -1;
          for (int y = std::max(0, x_top + 1); y < baseline - foot; ++y) {
            if (!FirmAt(ink, x, y)) continue;
            if (first < 0) first = y;
            last = y;
          }
          const int middle2 = first + last - 2 * x_top;  // twice the band's middle, from the x-height
          const bool empty = first < 0;
          // (Ink in the lowest quarter alone is a serif's flare above the
          // foot: the capital's, before its stem.)
          if (!empty && 4 * (baseline - first) <= x_height) continue;
          const bool thin =
              !empty && last - first < band && 10 * middle2 >= 5 * x_height && 10 * middle2 <= 15 * x_height;
          if (thin && run > 0 && run_end == x) {
            ++run, ++run_end;
          } else if (thin && blank) {
            run = 1, run_end = x + 1;
          } else if (!empty) {
            run = 0;
          }
          blank = empty;
        }
        if (!stem || run < std::max(2, (x_height + 2) / 3)) continue;
        const int right = ink.left + run_end, left = right - run;
        glyphs.insert(glyphs.begin() + static_cast<std::ptrdiff_t>(k + 1),
                      {"-", left, glyphs[k].top, right, glyphs[k].bottom});
        ++k;
      }
    }
  }
}

void internal::MendZeros(std::vector<engine::Line>& lines) {
  static constexpr std::string_view kNumberSigns = ".,:%$+-/";
  // (A monospaced face's zero with a dot inside reads as an @.)
  const auto o = [](const engine::Glyph& g) { return g.text == "O" || g.text == "o" || g.text == "@"; };
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      const auto number = [&](const engine::Glyph& g) {
        return IsDigit(g) || o(g) || (g.text.size() == 1 && kNumberSigns.find(g.text[0]) != std::string_view::npos);
      };
      if (std::none_of(word.glyphs.begin(), word.glyphs.end(), o) ||
          !std::all_of(word.glyphs.begin(), word.glyphs.end(), number)) {
        continue;
      }
      // Each O follows a digit (or another such O), or a sign before a
      // digit.
      bool zeros = true;
      for (std::size_t k = 0; k < word.glyphs.size() && zeros; ++k) {
        if (!o(word.glyphs[k])) continue;
        const engine::Glyph* before = k > 0 ? &word.glyphs[k - 1] : nullptr;
        const engine::Glyph* after = k + 1 < word.glyphs.size() ? &word.glyphs[k + 1] : nullptr;
        zeros = before != nullptr &&
                (IsDigit(*before) || o(*before) || (after != nullptr && IsDigit(*after) && IsDigit(word.glyphs[0])));
      }
      if (!zeros) continue;
      for (engine::Glyph& g : word.glyphs) {
        if (o(g)) g.text = "0";
      }
    }
    // A closing bracket after a digit, with no opening bracket before it
    // on the line, is a 1 whose flag and foot small serif type blurs into
    // a bracket's arms (4] for 41).
    bool opened = false;
    for (engine::Word& word : line.words) {
      for (std::size_t k = 0; k < word.glyphs.size(); ++k) {
        engine::Glyph& g = word.glyphs[k];
        if (g.text == "[") opened = true;
        if (g.text == "]" && !opened && k > 0 && IsDigit(word.glyphs[k - 1])) g.text = "1";
      }
    }
    // A share: the letters shaped like digits before a per cent sign (an
    // old-style 1 and 2 stand as high as small letters, an i and a z).
    static constexpr std::pair<std::string_view, std::string_view> kDigitLike[] = {
        {"O", "0"}, {"o", "0"}, {"I", "1"}, {"l", "1"}, {"i", "1"}, {"Z", "2"}, {"z", "2"},
        {"A", "4"}, {"S", "5"}, {"G", "6"}, {"T", "7"}, {"B", "8"},
    };
    // The digit a glyph is shaped like; empty for none.
    const auto digit_of = [](const engine::Glyph& g) {
      for (const auto& [letter, digit] : kDigitLike) {
        if (g.text == letter) return digit;
      }
      return std::string_view();
    };
    const auto digit_like = [&](const engine::Glyph& g) { return !digit_of(g).empty(); };
    // And a size: those after a digit, before a unit in the word after or
    // run into it ("6llKB").
    static constexpr std::string_view kSizeUnits[] = {"KB", "kB", "MB", "GB", "TB"};
    const auto unit = [](std::span<const engine::Glyph> glyphs) {
      std::string text;
      for (const engine::Glyph& g : glyphs) text += g.text;
      return std::find(std::begin(kSizeUnits), std::end(kSizeUnits), text) != std::end(kSizeUnits);
    };
    for (std::size_t w = 0; w < line.words.size(); ++w) {
      std::vector<engine::Glyph>& glyphs = line.words[w].glyphs;
      if (glyphs.size() < 2) continue;
      std::span<engine::Glyph> figures;
      if (glyphs.back().text == "%" && glyphs.size() <= 6) {
        figures = std::span(glyphs).first(glyphs.size() - 1);
      } else if (IsDigit(glyphs.front())) {
        if (w + 1 < line.words.size() && unit(line.words[w + 1].glyphs)) {
          figures = glyphs;
        } else if (glyphs.size() > 2 && unit(std::span(glyphs).last(2))) {
          figures = std::span(glyphs).first(glyphs.size() - 2);
        }
      }
      if (figures.empty() || std::none_of(figures.begin(), figures.end(), digit_like) ||
          !std::all_of(figures.begin(), figures.end(),
                       [&](const engine::Glyph& g) { return IsDigit(g) || digit_like(g) || g.text == "."; }) ||
          figures.front().text == "." || figures.back().text == ".") {
        continue;
      }
      for (engine::Glyph& g : figures) {
        if (const std::string_view digit = digit_of(g); !digit.empty()) g.text = digit;
      }
    }
    // A number's first figure read as an S or a $, the engine's rival a 5:
    // the rest of the word is figures (two at least) and their separators,
    // and a $ is no taller than they are, where its stroke would reach
    // above or below them ("S89", "$80.0" for 589 and 580.0).
    for (engine::Word& word : line.words) {
      std::vector<engine::Glyph>& glyphs = word.glyphs;
      if (glyphs.size() < 3) continue;
      const bool s_or_dollar = glyphs[0].text == "S" || glyphs[0].text == "$";
      const bool rival_dollar = glyphs[0].text == "S" && glyphs[0].rival == "$";
      if (!s_or_dollar || (glyphs[0].rival != "5" && !rival_dollar)) continue;
      const auto rest = std::span(glyphs).subspan(1);
      if (!IsDigit(rest.front()) || std::count_if(rest.begin(), rest.end(), IsDigit) < 2 ||
          !std::all_of(rest.begin(), rest.end(), [](const engine::Glyph& g) { return IsDigit(g) || IsSeparator(g); })) {
        continue;
      }
      const auto taller = [&](const engine::Glyph& g) {
        return IsDigit(g) && g.top <= glyphs[0].top && g.bottom >= glyphs[0].bottom;
      };
      if ((glyphs[0].text == "$" || rival_dollar) && std::none_of(rest.begin(), rest.end(), taller)) continue;
      glyphs[0].rival = std::exchange(glyphs[0].text, "5");
    }
    // A section sign read for a number's first 5 in small type ("§79.1",
    // "§:59" for 579.1 and 5:59): before figures (two at least) and their
    // separators or a time's colons (and a unit run into them), one of
    // those among them or the engine's rival a 5.
    const auto separator = [](const engine::Glyph& g) { return IsSeparator(g) || g.text == ":"; };
    for (engine::Word& word : line.words) {
      std::vector<engine::Glyph>& glyphs = word.glyphs;
      if (glyphs.size() < 3 || glyphs[0].text != "\u00a7") continue;
      auto rest = std::span(glyphs).subspan(1);
      if (rest.size() > 2 && unit(rest.last(2))) rest = rest.first(rest.size() - 2);
      if (std::count_if(rest.begin(), rest.end(), IsDigit) < 2 ||
          !std::all_of(rest.begin(), rest.end(), [&](const engine::Glyph& g) { return IsDigit(g) || separator(g); })) {
        continue;
      }
      if (glyphs[0].rival != "5" && std::none_of(rest.begin(), rest.end(), separator)) continue;
      glyphs[0].rival = std::exchange(glyphs[0].text, "5");
    }
  }
}

void internal::JoinLoneColons(const engine::Request& base, std::vector<engine::Line>& lines) {
  // French sets a space before a colon; the other languages read here do
  // not.
  if (base.languages.find("fra") != std::string::npos) return;
  for (engine::Line& line : lines) {
    for (std::size_t w = 1; w < line.words.size(); ++w) {
      std::vector<engine::Glyph>& before = line.words[w - 1].glyphs;
      const std::vector<engine::Glyph>& colon = line.words[w].glyphs;
      if (colon.size() != 1 || colon[0].text != ":" || before.empty() || before.back().text.size() != 1 ||
          std::isalpha(static_cast<unsigned char>(before.back().text[0])) == 0) {
        continue;
      }
      before.push_back(colon[0]);
      line.words.erase(line.words.begin() + static_cast<std::ptrdiff_t>(w));
      --w;
    }
  }
}

void internal::SettleSeparators(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines) {
  // The separators of a number (digits and separators, a $ before them);
  // none for another word.
  const auto separators = [](const std::vector<engine::Glyph>& glyphs) {
    std::vector<std::size_t> seps;
    if (glyphs.empty() || IsSeparator(glyphs.front()) || IsSeparator(glyphs.back())) return seps;
    for (std::size_t g = 0; g < glyphs.size(); ++g) {
      if (!IsDigit(glyphs[g]) && !IsSeparator(glyphs[g]) && !(g == 0 && glyphs[g].text == "$")) return decltype(seps)();
      if (IsSeparator(glyphs[g])) seps.push_back(g);
    }
    return seps;
  };
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      std::vector<engine::Glyph>& glyphs = word.glyphs;
      std::vector<std::size_t> seps = separators(glyphs);
      if (seps.empty()) continue;
      const std::vector<InkMark> marks = InkMarks(page, i, glyphs.front().left, glyphs.back().right);
      const NumberInk ink = NumberInkOf(marks);
      // First those read from a serif's foot or a figure's terminal go (a
      // number neither begins nor ends with one, so its ink stays).
      if (const std::vector<std::size_t> without = SeparatorsWithoutInk(glyphs, marks, ink); !without.empty()) {
        for (auto g = without.rbegin(); g != without.rend(); ++g) {
          glyphs.erase(glyphs.begin() + static_cast<std::ptrdiff_t>(*g));
        }
        seps = separators(glyphs);
        if (seps.empty()) continue;
      }
      // The separators' marks, low ones between two tall ones, as many as
      // were read, and the digits and signs as many tall ones.
      std::vector<std::size_t> lows;
      for (std::size_t k = 0; k < marks.size(); ++k) {
        if (ink.tall[k] != 0) continue;
        if (k == 0 || k + 1 == marks.size() || ink.tall[k - 1] == 0 || ink.tall[k + 1] == 0) break;
        lows.push_back(k);
      }
      const bool inked = ink.plain && lows.size() == seps.size() && marks.size() == glyphs.size();
      // A comma reaches below the digits beside it.
      const auto descends = [&](std::size_t s) {
        if (!inked) return false;
        const std::size_t k = lows[s];
        return marks[k].bottom > std::max(marks[k - 1].bottom, marks[k + 1].bottom);
      };
      // The digits after the last separator, to the number's end: a group
      // of three follows a thousands' separator.
      const std::size_t group = glyphs.size() - seps.back() - 1;
      if (seps.size() >= 2) {
        // An amount's separators read alike before its cents: the last is
        // the decimal one and the others part the thousands, so they are
        // not alike. The one that reaches lower is the comma, else (or
        // where the ink does not tell) the decimal is a full stop, as a
        // dollar amount's is. (Other numbers of several separators alike,
        // an address of four numbers, a version, are as written.)
        if (glyphs[0].text != "$" || group != 2 ||
            std::any_of(seps.begin(), seps.end(),
                        [&](std::size_t g) { return glyphs[g].text != glyphs[seps[0]].text; })) {
          continue;
        }
        bool decimal_comma = descends(seps.size() - 1);
        for (std::size_t k = 0; k + 1 < seps.size(); ++k) decimal_comma = decimal_comma && !descends(k);
        for (std::size_t k = 0; k < seps.size(); ++k) {
          glyphs[seps[k]].text = (k + 1 == seps.size()) == decimal_comma ? "," : ".";
        }
        continue;
      }
      // A full stop the engine doubts for a comma, before a group of three
      // after one to three figures (not a zero alone), is a thousands'
      // comma whose tail small type leaves out (64.868 in Quattrocento at
      // 1x).
      engine::Glyph& sep = glyphs[seps[0]];
      const std::size_t lead = seps[0] - (glyphs[0].text == "$" ? 1 : 0);
      if (sep.text == "." && sep.rival == "," && group == 3 && lead >= 1 && lead <= 3 &&
          !(lead == 1 && glyphs[seps[0] - 1].text == "0")) {
        sep.rival = std::exchange(sep.text, ",");
      } else if (!inked) {
        continue;
      } else if (sep.text == "," && group != 3 && !descends(0)) {
        sep.text = ".";  // before decimals, level with the digits
      } else if (sep.text == "." && group == 3 && descends(0)) {
        sep.text = ",";  // before a group of three, reaching below them
      }
    }
  }
}

namespace {

// The column of the picture where the ink of each of the words of line i
// begins, or -1 where that is not sure. The engine's box of a glyph may lie
// a letter off its ink: the first word begins at the line's first ink, and
// the others stand apart by the line's widest gaps, one fewer than its
// words, where those are plainly wider than the rest, each word after its
// own, and no farther than `near` from the box of its first glyph (else
// the gap is one inside a word, after a faint letter at one pixel per
// point).
std::vector<int> WordStarts(const page::Page& page, std::size_t i, const std::vector<engine::Word*>& words, int near) {
  const page::Box& box = page.Lines()[i].box;
  const std::vector<InkMark> marks = InkMarks(page, i, box.left, box.right);
  std::vector<int> starts(words.size(), -1);
  if (marks.empty() || words.empty()) return starts;
  starts[0] = marks.front().left;
  if (words.size() == 1 || marks.size() < words.size()) return starts;
  const std::size_t spaces = words.size() - 1;
  std::vector<std::size_t> order(marks.size() - 1);  // the gaps before marks 1 on, widest first
  std::iota(order.begin(), order.end(), std::size_t{1});
  const auto gap = [&](std::size_t k) { return marks[k].left - marks[k - 1].right; };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return gap(a) > gap(b); });
  if (order.size() > spaces && gap(order[spaces - 1]) == gap(order[spaces])) return starts;
  order.resize(spaces);
  std::sort(order.begin(), order.end());
  for (std::size_t w = 1; w < words.size(); ++w) {
    const int left = marks[order[w - 1]].left;
    if (std::abs(left - words[w]->glyphs.front().left) <= near) starts[w] = left;
  }
  return starts;
}

}  // namespace

void internal::MendExclamationL(const page::Page& page, std::size_t i, const engine::Request& base,
                                std::vector<engine::Line>& lines) {
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      std::vector<engine::Glyph>& glyphs = word.glyphs;
      if (glyphs.size() < 3 || glyphs.back().text != "!") continue;
      const std::string letters = Letters(word, 0, glyphs.size() - 1);
      if (letters.empty() || !KnownWord(base, letters + "l")) continue;
      // The engine's boxes of the last glyphs may lie off their ink: the
      // mark is the word's last stretch of inked columns.
      const engine::Glyph& mark = glyphs.back();
      const std::vector<InkMark> marks = InkMarks(page, i, glyphs[glyphs.size() - 2].left, mark.right + 1);
      if (marks.empty()) continue;
      const InkMark& m = marks.back();
      if (3 * (m.right - m.left) > m.bottom - m.top) continue;
      // Its rows of firm ink, top to bottom, run on down to its foot (a
      // dot's blank may hold the faint halos of both at one pixel per
      // point, and a small dot may be faint itself).
      const std::vector<std::pair<int, int>> firm = InkStretches(page, i, m.left, m.right, kFirmInk);
      if (firm.size() == 1 && firm.front().second >= m.bottom - 1) glyphs.back().text = "l";
    }
  }
}

void internal::MendKernedT(const page::Page& page, std::size_t i, const engine::Request& base,
                           std::vector<engine::Line>& lines) {
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      for (std::size_t k = 0; k < word.glyphs.size(); ++k) {
        const engine::Glyph& g = word.glyphs[k];
        if (g.text != "W" || g.right - g.left < 4) continue;
        std::string text;  // the word with a T and a w
        for (const engine::Glyph& o : word.glyphs) text += &o == &g ? "Tw" : o.text;
        if (!KnownWord(base, text)) continue;
        const page::LineImage ink = page.Draw(i, 0, 1, g.left, g.right);
        // The first row of firm ink down each column (-1 for none), and the
        // rows of the glyph's.
        std::vector<int> first(static_cast<std::size_t>(ink.width), -1);
        int top = ink.height, foot = -1;
        for (int x = 0; x < ink.width; ++x) {
          for (int y = 0; y < ink.height; ++y) {
            if (!FirmAt(ink, x, y)) continue;
            if (first[static_cast<std::size_t>(x)] < 0) first[static_cast<std::size_t>(x)] = y;
            top = std::min(top, y), foot = std::max(foot, y);
          }
        }
        const auto inked = [&](int x) { return first[static_cast<std::size_t>(x)] >= 0; };
        const int height = foot - top + 1;
        if (height < 6) continue;
        // Inked from the top to the foot (but for its last row, as the w's
        // may reach a row lower), a third of the contrast counting: at one
        // pixel per point a stem may fall between two columns.
        const auto unbroken = [&](int x) {
          for (int y = top; y < foot; ++y) {
            if (!FaintAt(ink, x, y)) return false;
          }
          return true;
        };
        // Inked at the top, blank from the middle down to the last quarter
        // (a serif's T drops the ends of its bar, and its stem's foot
        // reaches out along the foot).
        const auto of_a_bar = [&](int x) {
          if (!inked(x) || first[static_cast<std::size_t>(x)] > top + 1) return false;
          for (int y = top + height / 2; y < foot + 1 - height / 4; ++y) {
            if (FirmAt(ink, x, y)) return false;
          }
          return true;
        };
        int x = 0;
        while (x < ink.width && !inked(x)) ++x;
        const int bar = x;
        while (x < ink.width && !unbroken(x) && of_a_bar(x)) ++x;
        if (x - bar < 2 || x == ink.width || !unbroken(x)) continue;
        const int stem = x;
        while (x < ink.width && unbroken(x)) ++x;
        const int after = x;
        while (x < ink.width && !inked(x)) ++x;
        if (x == ink.width) continue;
        // The T's bar reaches as far right of its stem as left of it.
        engine::Glyph t = g, w = g;
        t.text = "T", w.text = "w";
        t.rival.clear(), w.rival.clear();
        t.rival_confidence = w.rival_confidence = 0;
        t.right = std::min(g.right, ink.left + after + (stem - bar));
        w.left = ink.left + after;
        word.glyphs[k] = std::move(t);
        word.glyphs.insert(word.glyphs.begin() + static_cast<std::ptrdiff_t>(k) + 1, std::move(w));
      }
    }
  }
}

void internal::MendSmallL(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines) {
  const auto lower = [](const engine::Glyph& g) {
    return g.text.size() == 1 && std::islower(static_cast<unsigned char>(g.text[0])) != 0;
  };
  // The engine's box of a small glyph may hold only part of it: its ink is
  // what lies between its neighbours (either may be missing).
  const auto between = [&](const engine::Glyph* prev, const engine::Glyph& g, const engine::Glyph* next) {
    const int x0 = prev != nullptr && prev->right < g.left + 1 ? prev->right : g.left;
    const int x1 = next != nullptr && next->left > g.right - 1 ? next->left : g.right;
    return std::pair(x0, x1);
  };
  const auto ink_between = [&](const engine::Glyph* prev, const engine::Glyph& g, const engine::Glyph* next) {
    const auto [x0, x1] = between(prev, g, next);
    return page.InkColumns(i, x0, x1);
  };
  for (engine::Line& line : lines) {
    for (std::size_t w = 0; w < line.words.size(); ++w) {
      std::vector<engine::Glyph>& glyphs = line.words[w].glyphs;
      const engine::Glyph* last = w > 0 && !line.words[w - 1].glyphs.empty() ? &line.words[w - 1].glyphs.back() : nullptr;
      for (std::size_t g = 0; g < glyphs.size(); ++g) {
        engine::Glyph& l = glyphs[g];
        if (l.text != "L") continue;
        const engine::Glyph* before = g > 0 ? &glyphs[g - 1] : last;
        const engine::Glyph* after = g + 1 < glyphs.size() ? &glyphs[g + 1] : nullptr;
        // The next letter that is no L: a small one shows a word of small
        // letters (Illustrations), where a capital shows one of capitals;
        // none, after a capital, a word such as All (whose ink tells).
        std::size_t next = g + 1;
        while (next < glyphs.size() && glyphs[next].text == "L") ++next;
        const bool small_after = next < glyphs.size() && lower(glyphs[next]);
        const bool ends = next == glyphs.size();
        if (g > 0 ? !lower(*before) && !(IsLetter(*before) && (small_after || ends)) : !small_after) continue;
        const std::vector<std::pair<int, int>> ink = ink_between(before, l, after);
        // Or it is drawn as the l before it is ("All" in a face whose l
        // ends in a foot to the right).
        const bool twin = g > 0 && before->text == "l" &&
                          internal::InkAlike(ink_between(g > 1 ? &glyphs[g - 2] : last, *before, &l), ink);
        // Its faint ink, read once it is needed.
        std::optional<std::vector<std::pair<int, int>>> faint_ink;
        const auto faint = [&]() -> const std::vector<std::pair<int, int>>& {
          if (!faint_ink) {
            const auto [x0, x1] = between(before, l, after);
            faint_ink = FaintColumns(page, i, x0, x1);
          }
          return *faint_ink;
        };
        // Where its firm ink shows no stem, a stem drawn between two columns
        // of pixels, its faint ink tells (Hack 11 at 1x, drawn smooth).
        const auto shaped = [&] {
          const int height = l.bottom - l.top;
          int tallest = 0;
          for (const auto& [top, bottom] : ink) tallest = std::max(tallest, top >= 0 ? bottom - top : 0);
          return internal::ShapedAsSmallL(ink, height) ||
                 (3 * tallest < 2 * height && internal::ShapedAsSmallL(faint(), height));
        };
        // (A tail is looked at up to the next glyph's end, where the next
        // letter may touch it, and half the l's height past its box at
        // least, which the engine may leave short of the tail.)
        const auto tailed = [&] {
          const auto [x0, x1] = between(before, l, after);
          const int end = std::max({x1 + (l.bottom - l.top) / 2, after != nullptr ? after->right : x1});
          return internal::TailedSmallL(FaintColumns(page, i, x0, end), l.bottom - l.top);
        };
        if (!twin && !shaped() && !tailed()) continue;
        l.text[0] = 'l';
        // First of a word parted from small letters no farther than one
        // letter from the next: the engine took the wide side bearings of a
        // monospaced l for a word space (Pub Lish).
        if (g > 0 || last == nullptr || !lower(*last)) continue;
        if (!ALetterApart(*last, l, line.words[w - 1].glyphs, glyphs)) continue;
        std::vector<engine::Glyph>& into = line.words[w - 1].glyphs;
        into.insert(into.end(), glyphs.begin(), glyphs.end());
        line.words.erase(line.words.begin() + static_cast<std::ptrdiff_t>(w));
        --w;
        break;  // the joined word is walked again from its start
      }
    }
  }
}

namespace {

// The marks of ink of a word whose glyphs' boxes span [left, right) of line
// i (its columns, from box.left on): those columns, and the rest of any
// mark the boxes cut at either end.
std::vector<InkMark> WordMarks(const std::vector<std::pair<int, int>>& columns, const page::Box& box, int left,
                               int right) {
  const auto inked = [&](int x) { return columns[static_cast<std::size_t>(x - box.left)].first >= 0; };
  int x0 = std::clamp(left, box.left, box.right);
  int x1 = std::clamp(right, x0, box.right);
  while (x0 > box.left && inked(x0 - 1)) --x0;
  while (x1 < box.right && inked(x1)) ++x1;
  return InkMarks(std::vector(columns.begin() + (x0 - box.left), columns.begin() + (x1 - box.left)), x0);
}

}  // namespace

// The fewest rows a glyph's ink spans for its shape to tell an O from a
// D: in fewer, an O's curve may run the glyph's height in one column.
constexpr int kLeastStemmed = 8;

void internal::MendStems(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines) {
  const page::Box& box = page.Lines()[i].box;
  std::vector<std::pair<int, int>> columns;  // the line's, from box.left on; read once it is needed
  const auto span = [&](int x) {
    const auto [top, bottom] = columns[static_cast<std::size_t>(x - box.left)];
    return top < 0 ? 0 : bottom - top;
  };
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      std::vector<engine::Glyph>& glyphs = word.glyphs;
      if (std::none_of(glyphs.begin(), glyphs.end(), [](const engine::Glyph& g) { return g.text == "O"; })) continue;
      if (columns.empty()) columns = page.InkColumns(i, box.left, box.right);
      const std::vector<InkMark> marks = WordMarks(columns, box, glyphs.front().left, glyphs.back().right);
      if (marks.size() != glyphs.size()) continue;
      for (std::size_t g = 0; g < glyphs.size(); ++g) {
        const InkMark& m = marks[g];
        const int height = m.bottom - m.top;
        // A whole letter (half as wide as high at least: a piece of an O
        // the engine's boxes cut off is narrower), of enough rows.
        if (glyphs[g].text != "O" || 2 * (m.right - m.left) < height || height < kLeastStemmed) continue;
        // Its right side: the last column inked over half its height (a
        // faint edge may stand after it).
        int right = m.right - 1;
        while (right > m.left && 2 * span(right) < height) --right;
        if (span(m.left) == height && right - m.left >= 2 && span(right) <= height - 2) glyphs[g].text = "D";
      }
    }
  }
}

void internal::MendRn(const page::Page& page, std::size_t i, const engine::Request& base,
                      std::vector<engine::Line>& lines) {
  const page::Box& box = page.Lines()[i].box;
  std::vector<std::pair<int, int>> columns;  // the line's, from box.left on; read once it is needed
  const auto column = [&](int x) { return columns[static_cast<std::size_t>(x - box.left)]; };
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      std::vector<engine::Glyph>& glyphs = word.glyphs;
      const auto [first, last] = BetweenSigns(word);
      const std::string letters = Letters(word, first, last);
      if (letters.find('m') == std::string::npos || KnownWord(base, letters)) continue;
      if (columns.empty()) columns = page.InkColumns(i, box.left, box.right);
      // The letters' ink: a mark for each letter, and one more.
      const std::vector<InkMark> marks = WordMarks(columns, box, glyphs[first].left, glyphs[last - 1].right);
      if (marks.size() != letters.size() + 1) continue;
      for (std::size_t k = 0; k < letters.size(); ++k) {
        if (letters[k] != 'm') continue;
        // The m's place holds two marks: an r, a stem with an arm at its
        // top, narrower than the n after it, two stems of its height.
        const InkMark& r = marks[k];
        const InkMark& n = marks[k + 1];
        const int height = n.bottom - n.top;
        // A stem: a column of three quarters of the n's height, at a mark's
        // edge or the column inside it (the edge may be faint at 2x).
        const auto stem = [&](int x, int inside) {
          for (const int c : {x, x + inside}) {
            const auto [top, bottom] = column(c);
            if (top >= 0 && 4 * (bottom - top) >= 3 * height) return true;
          }
          return false;
        };
        const auto [arm_top, arm_bottom] = column(r.right - 1);
        if (height < 4 || r.right - r.left < 2 || r.right - r.left >= n.right - n.left || !stem(r.left, 1) ||
            !stem(n.left, 1) || !stem(n.right - 1, -1) || 2 * (arm_bottom - arm_top) > height ||
            2 * (arm_top - n.top) > height) {
          continue;
        }
        std::string text = letters;  // the word so read
        text.replace(k, 1, "rn");
        if (!KnownWord(base, text)) continue;
        engine::Glyph& m = glyphs[first + k];
        engine::Glyph second = m;
        m.text = "r", m.right = n.left, m.rival.clear();
        second.text = "n", second.left = n.left, second.rival.clear();
        glyphs.insert(glyphs.begin() + static_cast<std::ptrdiff_t>(first + k + 1), second);
        break;
      }
    }
  }
}

void internal::DropStemReadAsL(const page::Page& page, std::size_t i, const engine::Request& base,
                               std::vector<engine::Line>& lines) {
  const page::Box& box = page.Lines()[i].box;
  std::vector<std::pair<int, int>> columns;  // the line's, from box.left on; read once it is needed
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      std::vector<engine::Glyph>& glyphs = word.glyphs;
      const std::string letters = Letters(word, 0, glyphs.size());
      const std::size_t a = letters.find("al");
      if (a == std::string::npos) continue;
      std::size_t end = a + 1;  // the run of l's after the a: [a + 1, end)
      while (end < letters.size() && letters[end] == 'l') ++end;
      if (columns.empty()) columns = page.InkColumns(i, box.left, box.right);
      // The marks from the a's on to the run's end: those whose middle
      // lies past the middle of the a's box (a capital before it rises
      // too). The a's top is the lowest among them, the small letters'
      // height; the stems rise a quarter of that above it.
      const int from = (glyphs[a].left + glyphs[a].right) / 2;
      std::vector<InkMark> marks = WordMarks(columns, box, from, glyphs[end - 1].right);
      std::erase_if(marks, [&](const InkMark& m) { return m.left + m.right < 2 * from; });
      if (marks.empty()) continue;
      int small_top = marks[0].top, foot = marks[0].bottom;
      for (const InkMark& m : marks) small_top = std::max(small_top, m.top), foot = std::max(foot, m.bottom);
      const int rise = std::max(1, (foot - small_top) / 4);
      const auto stems = std::count_if(marks.begin(), marks.end(),
                                       [&](const InkMark& m) { return m.top <= small_top - rise; });
      if (stems + 1 != static_cast<std::ptrdiff_t>(end - a - 1)) continue;
      // (The engine knows some words of three l's running, which no word
      // has: "alll".)
      if (end - a - 1 < 3 && KnownWord(base, letters)) continue;
      std::string text = letters;  // the word with one l fewer
      text.erase(a + 1, 1);
      if (!KnownWord(base, text)) continue;
      glyphs[a].right = std::max(glyphs[a].right, glyphs[a + 1].right);
      glyphs.erase(glyphs.begin() + static_cast<std::ptrdiff_t>(a + 1));
    }
  }
}

void internal::MendDescenders(const page::Page& page, std::size_t i, const engine::Request& base,
                              std::vector<engine::Line>& lines) {
  const page::Box& box = page.Lines()[i].box;
  std::vector<std::pair<int, int>> columns;  // the line's, from box.left on; read once it is needed
  int x_height = -1, baseline = -1;
  // The glyphs looked at, by the letter k each reads: an o (a p or a q
  // whose stem runs below the line), and an a or an o the engine doubts
  // for a d or a b (whose stem rises above it).
  const auto below = [](char k) { return k == 'o'; };
  const auto above = [](char k, const engine::Glyph& g) {
    return (k == 'a' || k == 'o') && (g.rival == "d" || g.rival == "b");
  };
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      const auto [first, last] = BetweenSigns(word);
      const std::string letters = Letters(word, first, last);
      bool any = false;
      for (std::size_t k = 0; k < letters.size(); ++k) {
        any = any || below(letters[k]) || above(letters[k], word.glyphs[first + k]);
      }
      if (!any) continue;
      if (columns.empty()) {
        columns = page.InkColumns(i, box.left, box.right);
        const std::optional<std::pair<int, int>> commonest = CommonestTopAndFoot(columns);
        if (!commonest) return;
        std::tie(x_height, baseline) = *commonest;
      }
      const std::vector<InkMark> marks =
          WordMarks(columns, box, word.glyphs[first].left, word.glyphs[last - 1].right);
      for (std::size_t k = 0; k < letters.size(); ++k) {
        engine::Glyph& o = word.glyphs[first + k];
        const bool down = below(letters[k]), up = above(letters[k], o);
        if (!down && !up) continue;
        // Its ink: the mark of the word's ink whose middle lies in its box
        // (the engine's box may lie a few columns off, and leave out the
        // stem), no wider than twice the box, as letters run together are;
        // for a riser, else the one that shares most of its columns (a
        // colon's dots may run into a d's stem).
        auto mark = std::find_if(marks.begin(), marks.end(), [&](const InkMark& m) { return MiddleIn(m, o); });
        if (mark == marks.end() && up) {
          const auto shared = [&](const InkMark& m) { return std::min(m.right, o.right) - std::max(m.left, o.left); };
          mark = std::max_element(marks.begin(), marks.end(),
                                  [&](const InkMark& a, const InkMark& b) { return shared(a) < shared(b); });
        }
        if (mark == marks.end() || mark->right - mark->left > 2 * (o.right - o.left)) continue;
        const int x0 = mark->left, x1 = mark->right;
        const int width = x1 - x0;
        if (width < 3) continue;
        // The letter its stem shows, below the line or above it: the
        // columns whose ink runs past the baseline (or above the x-height),
        // at the glyph's left (p, b) or its right (q, d), with any serif at
        // its end half its width at most, reaching a quarter of the bowl's
        // height past the line (the bowl from the glyph's top below it, from
        // the x-height above); none where there is no such stem.
        const auto stem_letter = [&](bool below_line) -> char {
          int farthest = 0, bowl_top = below_line ? baseline : x_height;
          std::vector<int> stem;  // columns past the line
          for (int x = x0; x < x1; ++x) {
            const auto [top, bottom] = columns[static_cast<std::size_t>(x - box.left)];
            if (top < 0) continue;
            if (below_line) bowl_top = std::min(bowl_top, top);
            const int past = below_line ? bottom - baseline : x_height - top;
            if (past > 1) stem.push_back(x), farthest = std::max(farthest, past);
          }
          const int bowl = baseline - bowl_top;
          if (stem.empty() || bowl < 4 || 4 * farthest < bowl || 2 * static_cast<int>(stem.size()) > width + 1) {
            return 0;
          }
          const bool left = 2 * (stem.back() - x0) < width, right = 2 * (stem.front() - x0) >= width;
          if (left == right) return 0;
          return below_line ? (left ? 'p' : 'q') : (left ? 'b' : 'd');
        };
        // (Above, only the letter the engine doubted it for.)
        const char below_it = down ? stem_letter(true) : 0;
        const char shown = below_it != 0 ? below_it : up ? stem_letter(false) : 0;
        if (shown == 0 || (below_it == 0 && o.rival[0] != shown)) continue;
        std::string text = letters;
        text[k] = shown;
        if (!KnownWord(base, text)) continue;
        o.text = std::string(1, text[k]);
        o.rival.clear();
        break;
      }
    }
  }
}

bool internal::TailUnderAV(const page::LineImage& tones, int x0, int x1, int x_height) {
  // Each row's ink, a sixteenth of the contrast counting: its one stretch
  // [left, right), none where it has none, or more than one.
  const auto stretch = [&](int y) -> std::optional<std::pair<int, int>> {
    int left = -1, right = -1, stretches = 0;
    for (int x = 0; x < tones.width; ++x) {
      if (!InkAt(tones, x, y, kSixteenthInk)) continue;
      if (right != x) ++stretches, left = x;
      right = x + 1;
    }
    if (stretches != 1) return std::nullopt;
    return std::pair(left, right);
  };
  // The rows [0, rows) that show it.
  std::optional<std::pair<int, int>> first, last;
  int rows = 0;
  for (; rows < tones.height; ++rows) {
    const std::optional<std::pair<int, int>> ink = stretch(rows);
    // (Ink that reaches the columns either side of the glyph's is a rule
    // under the word or the ground's shading, not a tail.)
    if (!ink || ink->first == 0 || ink->second == tones.width || ink->second - ink->first >= x1 - x0) break;
    if (rows == 0) first = ink;
    last = ink;
  }
  if (!first || rows < 2 || 4 * rows < x_height) return false;
  // From under the v (its point may lie off the middle of its box, where
  // one of its arms is a hairline), down to the left.
  return first->first >= x0 - tones.left && first->second <= x1 - tones.left && last->first <= first->first;
}

void internal::MendFaintTails(const page::Page& page, std::size_t i, const engine::Request& base,
                              std::vector<engine::Line>& lines) {
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      const auto [first, last] = BetweenSigns(word);
      std::string letters = Letters(word, first, last);
      if (letters.find('v') == std::string::npos) continue;
      const int foot = FootOf(word.glyphs);  // the row the word stands on
      for (std::size_t k = 0; k < letters.size(); ++k) {
        engine::Glyph& v = word.glyphs[first + k];
        if (letters[k] != 'v') continue;
        // Under that row, the v's columns and two either side, as deep as
        // the letter is high.
        const int x_height = foot - v.top;
        if (x_height < 4 ||
            !TailUnderAV(page.Tones(i, {v.left - 2, foot, v.right + 2, foot + x_height}), v.left, v.right, x_height)) {
          continue;
        }
        std::string text = letters;  // the word so read
        text[k] = 'y';
        if (!KnownWord(base, text)) continue;
        letters = std::move(text);
        v.rival = std::exchange(v.text, "y");
      }
    }
  }
}

namespace {

// The blank pixels (no ink: as light as `blank` or lighter, a third of the
// contrast by default) a glyph's ink closes in, four ways, apart from
// those the picture's edge reaches: each stretch of them, and the stretch
// of each pixel (0 for the edge's, -1 for ink; stretch k is
// extents[k - 1]).
struct Holes {
  struct Extent {
    int count = 0, top = 0, bottom = 0, left = 0, right = 0;
  };
  std::vector<int> region;
  std::vector<Extent> extents;
};
Holes HolesOf(const page::LineImage& ink, int blank = kFaintInk) {
  const int width = ink.width, height = ink.height;
  const auto index = [&](int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
  };
  const auto at = [&](int x, int y) { return ink.grey[index(x, y)]; };
  Holes holes;
  holes.region.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), -1);
  std::vector<int>& region = holes.region;
  std::vector<std::pair<int, int>> todo;
  const auto fill = [&](int x0, int y0, int id) {
    Holes::Extent e{0, y0, y0 + 1, x0, x0 + 1};
    todo.assign(1, {x0, y0});
    region[index(x0, y0)] = id;
    while (!todo.empty()) {
      const auto [x, y] = todo.back();
      todo.pop_back();
      ++e.count, e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y + 1);
      e.left = std::min(e.left, x), e.right = std::max(e.right, x + 1);
      for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        const int nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= width || ny >= height || region[index(nx, ny)] >= 0) continue;
        if (at(nx, ny) < blank) continue;
        region[index(nx, ny)] = id;
        todo.emplace_back(nx, ny);
      }
    }
    return e;
  };
  // The edge's first, then the holes.
  for (const bool edges : {true, false}) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const bool edge = x == 0 || y == 0 || x + 1 == width || y + 1 == height;
        if (edge != edges || region[index(x, y)] >= 0 || at(x, y) < blank) continue;
        const Holes::Extent e = fill(x, y, edges ? 0 : static_cast<int>(holes.extents.size()) + 1);
        if (!edges) holes.extents.push_back(e);
      }
    }
  }
  return holes;
}

// The rows [top, bottom) of a glyph's firm ink (or ink darker than level);
// none for none.
std::optional<std::pair<int, int>> FirmRows(const page::LineImage& ink, int level = kFirmInk) {
  int top = -1, bottom = -1;
  for (int y = 0; y < ink.height; ++y) {
    for (int x = 0; x < ink.width; ++x) {
      if (InkAt(ink, x, y, level)) {
        top = top < 0 ? y : top, bottom = y + 1;
        break;
      }
    }
  }
  if (top < 0) return std::nullopt;
  return std::pair(top, bottom);
}

// How far a glyph's firm ink (or ink darker than level) runs across each
// of its rows of such ink, from its first inked column to its last; none
// where it spans fewer than `least` rows.
struct FirmWidths {
  int top = 0, bottom = 0, widest = 0;
  std::vector<int> widths;  // by row, from top
  int At(int y) const { return widths[static_cast<std::size_t>(y - top)]; }
};
std::optional<FirmWidths> FirmWidthsOf(const page::LineImage& ink, int least, int level = kFirmInk) {
  const std::optional<std::pair<int, int>> rows = FirmRows(ink, level);
  if (!rows || rows->second - rows->first < least) return std::nullopt;
  FirmWidths w;
  std::tie(w.top, w.bottom) = *rows;
  for (int y = w.top; y < w.bottom; ++y) {
    int left = ink.width, right = -1;
    for (int x = 0; x < ink.width; ++x) {
      if (InkAt(ink, x, y, level)) left = std::min(left, x), right = x;
    }
    w.widths.push_back(right - left + 1);
    w.widest = std::max(w.widest, w.widths.back());
  }
  return w;
}

// The rows and columns of a glyph's ink darker than level, drawn dark on
// white (an empty box, its right before its left, where it holds none).
page::Box InkExtent(const page::LineImage& ink, int level) {
  page::Box box{ink.width, ink.height, 0, 0};
  for (int y = 0; y < ink.height; ++y) {
    for (int x = 0; x < ink.width; ++x) {
      if (!InkAt(ink, x, y, level)) continue;
      box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y + 1);
      box.left = std::min(box.left, x), box.right = std::max(box.right, x + 1);
    }
  }
  return box;
}

}  // namespace

bool internal::OpenInTheMiddle(const page::LineImage& ink, int level, bool plainly) {
  const auto at = [&](int x, int y) {
    return ink.grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(ink.width) + static_cast<std::size_t>(x)];
  };
  const auto [left, top, right, bottom] = InkExtent(ink, level);
  const int height = bottom - top, width = right - left;
  if (height < 4 || width < 3) return false;
  // The rows of its middle (their centres four to six tenths down), right
  // of its centre (of the middle column too, where its stroke's faint edge
  // may lie): no ink there, an eighth of the contrast counting (a bar a
  // pixel high drawn between two rows is faint in both). Where two columns
  // or more lie right of the centre, the last may hold faint ink, as a small
  // c's upper end curls down; an e's bar shows in the columns before it.
  // And an upper end with a ball (a serif face's c) may hang into those
  // rows: ink under firm ink, parted from the glyph's left side by a blank
  // pixel in its row, as an e's bar, running unbroken, is not.
  const int from = left + (width + 1) / 2;
  for (int y = top; y < bottom; ++y) {
    const int centre = 10 * (y - top) + 5;
    if (centre < 4 * height || centre > 6 * height) continue;
    for (int x = from; x < right; ++x) {
      if (at(x, y) >= (x + 1 == right && right - from >= 2 && !plainly ? 128 : 224)) continue;
      if (plainly) return false;
      bool parted = false;
      for (int k = from - 1; k < x && !parted; ++k) parted = at(k, y) >= 224;
      if (!parted || y == top || at(x, y - 1) >= kFirmInk) return false;
    }
  }
  return true;
}

bool internal::ClosesAnEye(const page::LineImage& ink) {
  const std::optional<std::pair<int, int>> rows = FirmRows(ink);
  if (!rows) return false;
  const Holes holes = HolesOf(ink);
  return std::any_of(holes.extents.begin(), holes.extents.end(), [&](const Holes::Extent& e) {
    return e.count >= 2 && 2 * e.bottom <= rows->first + rows->second;
  });
}

bool internal::BarredHigh(const page::LineImage& ink) {
  const std::optional<std::pair<int, int>> rows = FirmRows(ink);
  if (!rows) return false;
  const auto [top, bottom] = *rows;
  const int height = bottom - top;
  if (height < 4 || height > 8) return false;
  const auto inked = [&](int x, int y) {  // an eighth of the contrast
    return ink.grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(ink.width) + static_cast<std::size_t>(x)] < 224;
  };
  int right = -1;  // the glyph's last column of firm ink
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < ink.width; ++x) {
      if (FirmAt(ink, x, y)) right = std::max(right, x);
    }
  }
  if (right < 2) return false;
  // The rows from its middle to the one above its foot leave that column
  // open (the e's mouth), and a row of its upper half under the top one
  // runs unbroken from its left side to firm ink in it.
  for (int y = top + (height + 1) / 2; y < bottom - 1; ++y) {
    if (FirmAt(ink, right, y)) return false;
  }
  for (int y = top + 1; 2 * (y - top) < height; ++y) {
    if (!FirmAt(ink, right, y)) continue;
    int x = right;
    while (x > 0 && inked(x - 1, y)) --x;
    bool left_side = true;  // nothing inked left of the run in that row
    for (int k = 0; k < x; ++k) left_side = left_side && !inked(k, y);
    if (left_side && right - x >= 2) return true;
  }
  return false;
}

namespace {

// Whether a glyph's ink, drawn dark on white, runs unbroken from its left
// column to its right in a row of its middle half (centred a quarter to
// three quarters down its faint ink): an e's bar, however high it stands.
// A c's top and foot lie outside those rows.
bool BarAcross(const page::LineImage& ink) {
  const auto [left, top, right, bottom] = InkExtent(ink, kFaintInk);
  const int height = bottom - top;
  for (int y = top; y < bottom; ++y) {
    const int centre = 4 * (y - top) + 2;
    if (centre < height || centre > 3 * height) continue;
    int x = left;
    while (x < right && FaintAt(ink, x, y)) ++x;
    if (x == right) return true;
  }
  return false;
}

}  // namespace

void internal::SettleCrossbars(const page::Page& page, std::size_t i, const engine::Request& base,
                               std::vector<engine::Line>& lines) {
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      // The word's last letter.
      const auto [first, last] = BetweenSigns(word);
      if (first == last) continue;
      engine::Glyph& g = word.glyphs[last - 1];
      if (g.text != "e" || g.right - g.left < 2) continue;
      std::string text;  // the word with a c
      for (const engine::Glyph& o : word.glyphs) text += &o == &g ? "c" : o.text;
      if (!KnownWord(base, text)) continue;
      // (The engine may give the c its stroke, a cent sign.)
      const bool doubted = g.rival == "c" || g.rival == "\u00a2";
      // The engine's box of a small glyph may take in the letter before it:
      // the glyph's own ink begins with the last stretch of inked columns in
      // its box two columns wide or more (its bowl; its ends may stand
      // apart by a faint column) and runs to the box's last ink.
      const std::vector<InkMark> marks = InkMarks(page, i, g.left, g.right);
      if (marks.empty()) continue;
      const auto bowl =
          std::find_if(marks.rbegin(), marks.rend(), [](const InkMark& m) { return m.right - m.left >= 2; });
      const int x0 = bowl != marks.rend() ? bowl->left : marks.front().left;
      // At one pixel per point a c's firm ink may be its side alone, one
      // column or two, its ends faint: then its ink is the faint mark that
      // side begins.
      const auto faint_c = [&] {
        if (marks.back().right - marks.back().left > 2) return false;
        const std::vector<InkMark> faint = FaintMarks(page, i, marks.back().left, g.right);
        return !faint.empty() && faint.front().right - faint.front().left >= 3 &&
               OpenInTheMiddle(page.Draw(i, 0, 1, faint.front().left, faint.front().right), kFaintInk);
      };
      // A small e's bar set high, the engine's c in little doubt, stays too.
      const auto a_c = [&](int from) {
        const page::LineImage glyph = page.Draw(i, 0, 1, from, marks.back().right);
        const bool open = doubted ? OpenInTheMiddle(glyph) || faint_c()
                                  : OpenInTheMiddle(glyph, kFirmInk, true) &&
                                        OpenInTheMiddle(glyph, kFaintInk, true) && !BarAcross(glyph);
        return open && !ClosesAnEye(glyph) && !((!doubted || g.rival_confidence < kUnsure) && BarredHigh(glyph));
      };
      // Where its top is faint, a c's side and its upper end's ball stand
      // apart in its firm ink (URW Bookman at one pixel per point): the ink
      // is then both, where the faint ink joins them, or where they stand
      // two columns apart at most and the second is a c's two ends alone,
      // its middle rows blank (its arcs, lighter than faint, join neither
      // to the other: light on dark; not an e after the stem of a u).
      const auto ends = [&] {
        const page::LineImage ink = page.Draw(i, 0, 1, bowl->left, bowl->right);
        const auto [left, top, right, bottom] = InkExtent(ink, kFaintInk);
        const int height = bottom - top;
        if (height < 4) return false;
        for (int y = top; y < bottom; ++y) {
          const int centre = 10 * (y - top) + 5;
          if (centre < 4 * height || centre > 6 * height) continue;
          for (int x = left; x < right; ++x) {
            if (FaintAt(ink, x, y)) return false;
          }
        }
        return true;
      };
      const auto joined = [&] {
        if (bowl == marks.rend() || bowl + 1 == marks.rend()) return false;
        const InkMark& side = *(bowl + 1);
        const bool apart = bowl->left - side.right <= 2 && ends();
        return (apart || FaintMarks(page, i, side.left, bowl->right).size() == 1) && a_c(side.left);
      };
      if (a_c(x0) || (doubted && joined())) g.rival = std::exchange(g.text, "c");
    }
  }
}

namespace {

// A glyph's bowl: the rows of its ink (half its contrast or more), the
// largest stretch of blank its ink closes in (its hole), and the outer
// columns of its ink (faint counting) either side of the hole in the
// hole's middle row. None for ink under four rows high or closing no hole.
struct Bowl {
  int top = 0, bottom = 0;
  Holes::Extent hole;
  int middle = 0, left = 0, right = 0;
};
std::optional<Bowl> BowlOf(const page::LineImage& ink) {
  const int width = ink.width;
  const auto index = [&](int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
  };
  const std::optional<std::pair<int, int>> rows = FirmRows(ink);
  if (!rows || rows->second - rows->first < 4) return std::nullopt;
  Bowl bowl;
  std::tie(bowl.top, bowl.bottom) = *rows;
  const Holes holes = HolesOf(ink);
  const auto hole = std::max_element(holes.extents.begin(), holes.extents.end(),
                                     [](const Holes::Extent& a, const Holes::Extent& b) { return a.count < b.count; });
  if (hole == holes.extents.end()) return std::nullopt;
  const int id = static_cast<int>(hole - holes.extents.begin()) + 1;
  bowl.hole = *hole;
  bowl.middle = (hole->top + hole->bottom) / 2;
  const int y = bowl.middle;
  // The hole's own pixels in that row (it may be no convex shape).
  int& left = bowl.left;
  int& right = bowl.right;
  for (left = hole->left; left < hole->right && holes.region[index(left, y)] != id;) ++left;
  for (right = hole->right - 1; right >= left && holes.region[index(right, y)] != id;) --right;
  if (right < left) return std::nullopt;
  while (right + 1 < width && FaintAt(ink, right + 1, y)) ++right;
  while (left > 0 && FaintAt(ink, left - 1, y)) --left;
  return bowl;
}

}  // namespace

bool internal::ARing(const page::LineImage& ink) {
  const std::optional<Bowl> bowl = BowlOf(ink);
  if (!bowl) return false;
  // The hole spans every row but the ring's top and bottom strokes (a
  // quarter of its height each at most), where an a's bowl closes its lower
  // half only.
  const int stroke = (bowl->bottom - bowl->top) / 4;
  if (bowl->hole.top > bowl->top + stroke || bowl->hole.bottom < bowl->bottom - stroke) return false;
  // Its right side's outer column is round at the glyph's top and foot,
  // where a single storey's stem fills them.
  if (FirmAt(ink, bowl->right, bowl->top) || FirmAt(ink, bowl->right, bowl->bottom - 1)) return false;
  // And no stem runs down it, however faint (a single storey's at one
  // pixel per point, beside its bowl): ink from the middle to the foot,
  // where the left side's outer column is blank.
  for (int y = bowl->middle; y < bowl->bottom; ++y) {
    if (!FaintAt(ink, bowl->right, y)) return true;
  }
  return FaintAt(ink, bowl->left, bowl->bottom - 1);
}

bool internal::AStemAtTheFoot(const page::LineImage& ink) {
  const std::optional<Bowl> bowl = BowlOf(ink);
  if (!bowl || bowl->bottom - bowl->top < 6) return false;
  // The right side's outer column is ink from the bowl's middle down, and
  // firm ink at its foot, where the left side's is blank.
  for (int y = bowl->middle; y < bowl->bottom; ++y) {
    if (!FaintAt(ink, bowl->right, y)) return false;
  }
  return FirmAt(ink, bowl->right, bowl->bottom - 1) && !FaintAt(ink, bowl->left, bowl->bottom - 1);
}

bool internal::TwoBowls(const page::LineImage& ink) {
  const Holes holes = HolesOf(ink, 128);
  for (const Holes::Extent& upper : holes.extents) {
    for (const Holes::Extent& lower : holes.extents) {
      if (upper.bottom < lower.top && upper.left < lower.right && lower.left < upper.right) return true;
    }
  }
  return false;
}

bool internal::ClosesUpperBowl(const page::LineImage& ink) {
  const Holes holes = HolesOf(ink, 128);
  return std::any_of(holes.extents.begin(), holes.extents.end(),
                     [&](const Holes::Extent& e) { return 2 * e.top < ink.height; });
}

bool internal::DotInARing(const page::LineImage& ink, bool faint) {
  const Holes holes = HolesOf(ink, faint ? kFaintInk : kFirmInk);
  if (holes.extents.size() != 1) return false;
  const Holes::Extent& hole = holes.extents[0];
  const int width = ink.width;
  const auto index = [&](int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
  };
  // Ink inside the hole's extent whose row and column the hole holds on
  // either side of it: not the ring's own stroke.
  for (int y = hole.top; y < hole.bottom; ++y) {
    for (int x = hole.left; x < hole.right; ++x) {
      if (ink.grey[index(x, y)] >= 128) continue;
      const auto in_hole = [&](int dx, int dy) {
        for (int nx = x + dx, ny = y + dy; nx >= hole.left && nx < hole.right && ny >= hole.top && ny < hole.bottom;
             nx += dx, ny += dy) {
          if (holes.region[index(nx, ny)] == 1) return true;
        }
        return false;
      };
      if (in_hole(-1, 0) && in_hole(1, 0) && in_hole(0, -1) && in_hole(0, 1)) return true;
    }
  }
  return false;
}

bool internal::NoWaist(const page::LineImage& ink, bool faint) {
  // (Below seven rows an 8's waist is as wide as its bowls.)
  const std::optional<FirmWidths> rows = FirmWidthsOf(ink, 7, faint ? kFaintInk : kFirmInk);
  if (!rows) return false;
  // Its middle row (or two) and the row on either side.
  const int middle = (rows->top + rows->bottom) / 2;
  const int first = (rows->bottom - rows->top) % 2 == 0 ? middle - 2 : middle - 1;
  for (int y = first; y <= middle + 1; ++y) {
    if (rows->At(y) < rows->widest) return false;
  }
  return true;
}

bool internal::ZeroRing(const page::LineImage& ink) {
  // (Below nine rows a 6's hook and a 9's tail close on their bowls in
  // faint ink.)
  const std::optional<std::pair<int, int>> rows = FirmRows(ink, kFaintInk);
  if (!rows || rows->second - rows->first < 9) return false;
  const auto [top, bottom] = *rows;
  const int third = (bottom - top) / 3;
  const Holes holes = HolesOf(ink, kFaintInk);
  const auto any = [&](auto&& hole) { return std::any_of(holes.extents.begin(), holes.extents.end(), hole); };
  return any([&](const Holes::Extent& e) { return e.top < top + third; }) &&
         any([&](const Holes::Extent& e) { return e.bottom > bottom - third; }) && NoWaist(ink, true);
}

bool internal::NoCrossbar(const page::LineImage& ink) {
  const std::optional<FirmWidths> rows = FirmWidthsOf(ink, 7);
  if (!rows) return false;
  const int height = rows->bottom - rows->top;
  // Below a 1's flag and above its foot, only its stem, where a 4's
  // crossbar runs across three fifths of its widest row at least.
  for (int y = rows->top + 2 * height / 5; y < rows->top + 17 * height / 20; ++y) {
    if (5 * rows->At(y) >= 3 * rows->widest) return false;
  }
  return true;
}

bool internal::DotOverStem(const page::LineImage& ink) {
  // How much ink each row holds, how many of its pixels are faint ink at
  // least, and the rows that hold any (a quarter of a pixel's at least).
  std::vector<int> rows(static_cast<std::size_t>(ink.height), 0), widths(rows.size(), 0);
  int first = -1, last = -1;
  for (int y = 0; y < ink.height; ++y) {
    const std::uint8_t* row = ink.grey.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(ink.width);
    int& sum = rows[static_cast<std::size_t>(y)];
    for (int x = 0; x < ink.width; ++x) {
      sum += 255 - row[x];
      widths[static_cast<std::size_t>(y)] += FaintAt(ink, x, y) ? 1 : 0;
    }
    if (sum >= 64) {
      if (first < 0) first = y;
      last = y;
    }
  }
  if (first < 0 || last - first < 4) return false;
  // The stem: the lower middle of the rows of the lower half (a serif's
  // foot, heavier and wider, is a few of them, and half of a short I's).
  // The dot stands over the upper half, no wider than the stem and a pixel
  // either side (a slab serif is wider).
  const auto lower = [&](const std::vector<int>& of) {
    std::vector<int> half(of.begin() + (first + last + 1) / 2, of.begin() + last + 1);
    const auto middle = half.begin() + static_cast<std::ptrdiff_t>((half.size() - 1) / 2);
    std::nth_element(half.begin(), middle, half.end());
    return *middle;
  };
  const int stem = lower(rows), stem_width = lower(widths);
  int above = 0;
  for (int y = first + 1; 2 * y <= first + last; ++y) {
    const std::size_t at = static_cast<std::size_t>(y);
    if (widths[at - 1] > stem_width + 2) return false;
    above = std::max(above, rows[at - 1]);
    if (4 * rows[at] < 3 * std::min(above, stem)) return true;
  }
  return false;
}

void internal::MendCapitalI(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines) {
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      std::vector<engine::Glyph>& glyphs = word.glyphs;
      if (glyphs.size() < 3 || glyphs.front().text != "i" || glyphs.front().rival != "I" ||
          glyphs.front().rival_confidence < kDoubt || Letters(word, 0, glyphs.size()).empty()) {
        continue;
      }
      // The first mark of the word's ink, over the glyph's box: a letter
      // alone, narrower than high (a stem, with its serifs).
      const std::vector<InkMark> marks = InkMarks(page, i, glyphs.front().left - 1, glyphs.back().right + 1);
      if (marks.size() < 2) continue;
      const InkMark& stem = marks.front();
      if (stem.left > glyphs.front().right || stem.right - stem.left > stem.bottom - stem.top) continue;
      if (!DotOverStem(page.Draw(i, 0, 1, stem.left, stem.right))) glyphs.front().text = "I";
    }
  }
}

namespace {

// Whether a mark of ink of a line as drawn is an i's: one stem, a stretch
// of columns whose firm ink runs half as tall as the tallest run at least
// (an l touching an i shows two), and over it, two rows above its top at
// least, the dot (DotOverStem): ink no wider than the stem and a column
// either side (an a's bowl or a serif's top runs into the stem, or reaches
// past it).
bool DottedStem(const page::LineImage& ink) {
  const Stems stems = StemsOf(ink);
  const auto tall = [&](int x) {
    const auto [top, bottom] = stems.runs[static_cast<std::size_t>(x)];
    return 2 * (bottom - top) >= stems.tallest;
  };
  int stretches = 0, stem_left = 0, stem_right = 0, stem_top = ink.height;
  for (int x = 0; x < ink.width; ++x) {
    if (!tall(x)) continue;
    if (x == 0 || !tall(x - 1)) ++stretches, stem_left = x;
    stem_right = x + 1;
    stem_top = std::min(stem_top, stems.runs[static_cast<std::size_t>(x)].first);
  }
  if (stretches != 1) return false;
  bool dot = false;
  for (int y = 0; y + 2 <= stem_top; ++y) {
    for (int x = 0; x < ink.width; ++x) {
      if (!FaintAt(ink, x, y)) continue;
      if (x + 1 < stem_left || x > stem_right) return false;
      dot = true;
    }
  }
  return dot && internal::DotOverStem(ink);
}

}  // namespace

void internal::MendDottedI(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines) {
  // Letters of stems alone, none with a dot, that an i may be read as.
  constexpr std::string_view kUndotted = "ILUl";
  const auto undotted = [&](const engine::Glyph& g) {
    return g.text.size() == 1 && kUndotted.find(g.text[0]) != std::string_view::npos;
  };
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      std::vector<engine::Glyph>& glyphs = word.glyphs;
      if (std::none_of(glyphs.begin(), glyphs.end(), undotted)) continue;
      // The word's marks of ink, and which of them are an i's: narrower
      // than high, nearly as high as the tallest, and dotted. Nothing is
      // mended where the word has no more of them than glyphs read as i or
      // j (the engine's boxes of small letters may lie a letter off their
      // ink, an l's over the i's of a word read right: hill).
      const page::LineImage ink = page.Draw(i, 0, 1, glyphs.front().left - 1, glyphs.back().right + 1);
      const std::vector<InkMark> marks = InkMarks(FaintColumns(ink), ink.left);
      int tallest = 0;
      for (const InkMark& m : marks) tallest = std::max(tallest, m.bottom - m.top);
      std::vector<bool> dotted(marks.size(), false);
      for (std::size_t k = 0; k < marks.size(); ++k) {
        const InkMark& m = marks[k];
        const int height = m.bottom - m.top;
        dotted[k] = m.right - m.left <= height && 4 * height >= 3 * tallest &&
                    DottedStem(page.Draw(i, 0, 1, m.left, m.right));
      }
      const auto dotted_letter = [](const engine::Glyph& g) { return g.text == "i" || g.text == "j"; };
      const auto read_dotted = std::count_if(glyphs.begin(), glyphs.end(), dotted_letter);
      if (std::count(dotted.begin(), dotted.end(), true) <= read_dotted) continue;
      // Each dotted mark's glyphs, [first, last), become one i where all are
      // undotted: the glyph of the same place where the word shows a mark
      // for each, else those whose middles stand over the mark where their
      // boxes span it and no more. Mended from the end, so that a mend
      // leaves the glyphs before it where they were.
      const bool one_each = marks.size() == glyphs.size();
      for (std::size_t k = marks.size(); k-- > 0;) {
        if (!dotted[k]) continue;
        const InkMark& m = marks[k];
        std::size_t first = k, last = k + 1;
        if (!one_each) {
          first = 0;
          while (first < glyphs.size() && Centre2(glyphs[first]) < 2 * m.left) ++first;
          last = first;
          while (last < glyphs.size() && Centre2(glyphs[last]) < 2 * m.right) ++last;
          const int width = m.right - m.left;
          if (first == last || 4 * std::abs(glyphs[first].left - m.left) > width ||
              4 * std::abs(m.right - glyphs[last - 1].right) > width) {
            continue;
          }
        }
        if (!std::all_of(glyphs.begin() + static_cast<std::ptrdiff_t>(first),
                         glyphs.begin() + static_cast<std::ptrdiff_t>(last), undotted)) {
          continue;
        }
        engine::Glyph mended = glyphs[first];
        mended.text = "i";
        mended.rival.clear();
        mended.rival_confidence = 0;
        mended.left = m.left;
        mended.right = m.right;
        for (std::size_t g = first; g < last; ++g) {
          mended.top = std::min(mended.top, glyphs[g].top);
          mended.bottom = std::max(mended.bottom, glyphs[g].bottom);
        }
        glyphs.erase(glyphs.begin() + static_cast<std::ptrdiff_t>(first + 1),
                     glyphs.begin() + static_cast<std::ptrdiff_t>(last));
        glyphs[first] = std::move(mended);
      }
    }
  }
}

bool internal::StemUnderTheTop(const page::LineImage& ink) {
  // The extent of the glyph's ink, faint counting, and each row's longest
  // stretch of it.
  int top = -1, bottom = -1, left = ink.width, right = 0;
  std::vector<std::pair<int, int>> stretches(static_cast<std::size_t>(ink.height), {0, 0});
  for (int y = 0; y < ink.height; ++y) {
    for (int x = 0, from = 0; x < ink.width; ++x) {
      if (!FaintAt(ink, x, y)) {
        from = x + 1;
        continue;
      }
      auto& [l, r] = stretches[static_cast<std::size_t>(y)];
      if (x + 1 - from > r - l) l = from, r = x + 1;
      top = top < 0 ? y : top, bottom = y + 1;
      left = std::min(left, x), right = std::max(right, x + 1);
    }
  }
  if (top < 0 || bottom - top < 6 || right - left < 3) return true;
  const int middle = (top + bottom) / 2;
  const auto wide = [&](int y) {
    const auto [l, r] = stretches[static_cast<std::size_t>(y)];
    return 5 * (r - l) >= 2 * (right - left);
  };
  // The top bar: the first rows above the middle that run across two
  // fifths of the ink's width (a flag's thin tip may stand over it).
  int y = top;
  while (y < middle && !wide(y)) ++y;
  if (y == middle) return true;
  while (y < middle && wide(y)) ++y;
  // Under it, down to the next row that runs across (a 5's bowl, a 3's
  // middle stroke), a 5's stem runs on from the bar's left end, a column
  // either way from row to row as it slants, a fifth of the contrast
  // counting (a hairline stem drawn smooth is fainter than the rest), or a
  // tenth where it is darker than the columns either side (the hairline of
  // a display face, an eighth of the way to the ink, against the halo a
  // stroke fades in), where a 3's upper curve leaves its left side open
  // below its terminal.
  const auto tone = [&](int x, int row) {
    return x < 0 || x >= ink.width
               ? 255
               : ink.grey[static_cast<std::size_t>(row) * static_cast<std::size_t>(ink.width) +
                          static_cast<std::size_t>(x)];
  };
  const auto stem = [&](int x, int row) {
    const int t = tone(x, row);
    return t < kFifthInk || (t < 230 && t < tone(x - 1, row) && t < tone(x + 1, row));
  };
  // The stem reaches the bowl too where, after a row of the stem alone,
  // the ink runs on right from it three columns or more (the engine's box
  // may take in the sign before the 5, which widens what a row must run
  // across; a 3's terminal may run so in the row under its bar).
  // So it does, after two rows of the stem alone, where the bowl's top,
  // too faint to run across, leaves from the stem's own column (not from
  // the next, as a 3's upper curve leaves its terminal) over half the
  // bar's length, a tenth of the contrast counting.
  const auto [bar_left, bar_right] = stretches[static_cast<std::size_t>(y - 1)];
  int x = bar_left;
  int stem_rows = 0;
  const auto bowl_top = [&](int from, int row) {
    int run = 0;
    while (from + run < ink.width && tone(from + run, row) < 230) ++run;
    return 2 * run >= bar_right - bar_left;
  };
  for (; y < middle && !wide(y); ++y) {
    const std::array<int, 3> near{x - 1, x, x + 1};
    const auto next = std::ranges::find_if(near, [&](int c) { return stem(c, y); });
    if (next == near.end()) return stem_rows >= 2 && (bowl_top(x - 1, y) || bowl_top(x, y));
    x = *next;
    int run = 0;
    while (stem(x + run, y)) ++run;
    if (run >= 3 && stem_rows > 0) return true;
    stem_rows += run < 3;
  }
  return true;
}

namespace {

// The glyph's mark among marks of ink around it: the one that shares the
// most columns with the engine's box of it (which may lie a pixel or more
// off its ink); none where none does.
std::optional<InkMark> MarkOf(const std::vector<InkMark>& marks, const engine::Glyph& g) {
  std::optional<InkMark> own;
  int most = 0;
  for (const InkMark& m : marks) {
    const int shared = std::min(m.right, g.right) - std::max(m.left, g.left);
    if (shared > most) most = shared, own = m;
  }
  return own;
}

// The ink of a glyph alone: its mark, where it lies within a pixel of the
// box; else nothing (its ink runs into a neighbour's).
page::LineImage OwnInk(const page::Page& page, std::size_t i, const engine::Glyph& g) {
  const std::optional<InkMark> own = MarkOf(InkMarks(page, i, g.left - 1, g.right + 1), g);
  if (!own || own->left < g.left - 1 || own->right > g.right + 1) return {};
  return page.Draw(i, 0, 1, own->left, own->right);
}

}  // namespace

void internal::MendPercents(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines) {
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      std::vector<engine::Glyph>& glyphs = word.glyphs;
      for (std::size_t k = 1; k < glyphs.size(); ++k) {
        engine::Glyph& g = glyphs[k];
        if (!IsDigit(glyphs[k - 1])) continue;
        // (Or a degree sign whose box the engine drew down to the digit's
        // foot: it saw more than one small ring high up.)
        const bool zero = (g.text == "0" || g.text == "o" || g.text == "O") && g.rival == "%" &&
                          g.rival_confidence >= kDoubt;
        const bool degree = g.text == "°" && g.bottom >= glyphs[k - 1].bottom - 1;
        if (!zero && !degree) continue;
        // Its ink in two rings, each the marks of its box running over the
        // same rows (a pixel either way: a ring's top and foot may be too
        // faint to join its sides), the second lower and to the right of the
        // first, no wider than high.
        std::vector<InkMark> rings;
        for (const InkMark& m : InkMarks(page, i, g.left, g.right)) {
          if (!rings.empty() && std::abs(rings.back().top - m.top) <= 1 &&
              std::abs(rings.back().bottom - m.bottom) <= 1) {
            rings.back() = {rings.back().left, m.right, std::min(rings.back().top, m.top),
                            std::max(rings.back().bottom, m.bottom)};
          } else {
            rings.push_back(m);
          }
        }
        if (rings.size() != 2) continue;
        const InkMark& upper = rings[0];
        const InkMark& lower = rings[1];
        const auto round = [](const InkMark& m) { return m.right - m.left <= m.bottom - m.top + 1; };
        if (round(upper) && round(lower) && upper.top < lower.top && upper.bottom < lower.bottom &&
            upper.right <= lower.left + 1) {
          g.rival = std::exchange(g.text, "%");
        }
      }
    }
  }
}

namespace {

// Whether the engine doubts a 6 or a 9 as it doubts a small dotted or
// slashed zero: a 0 or an 8 its rival, and unsure of it. (Small round
// figures of other faces read so too, but the engine gives those a weak
// rival, or none.)
bool ZeroRival(const engine::Glyph& g) {
  return (g.text == "6" || g.text == "9") && (g.rival == "0" || g.rival == "8") && g.rival_confidence >= kDoubt;
}

}  // namespace

void internal::SettleEights(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines) {
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      // The word's marks of ink, found once, where a glyph needs them.
      std::optional<std::vector<InkMark>> marks;
      for (std::size_t k = 0; k < word.glyphs.size(); ++k) {
        engine::Glyph& g = word.glyphs[k];
        if (g.right <= g.left) continue;
        // Its ink: the engine's box of it and a pixel either side.
        const auto boxed = [&] { return page.Draw(i, 0, 1, g.left - 1, g.right + 1); };
        if (ZeroRival(g) && ZeroRing(OwnInk(page, i, g))) {
          g.rival = std::exchange(g.text, "0");
        } else if ((g.text == "6" || g.text == "5" || g.text == "$") && g.rival == "8") {
          if (TwoBowls(boxed())) g.rival = std::exchange(g.text, "8");
        } else if (g.text == "8" && g.rival == "0") {
          const page::LineImage own = OwnInk(page, i, g);
          if (DotInARing(boxed()) || NoWaist(own) || ZeroRing(own)) g.rival = std::exchange(g.text, "0");
        } else if (g.text == "6" && g.rival == "0") {
          // (A 6's one hole is its bowl, nothing inside; a small zero's
          // ring may close only in its faint ink.)
          if (DotInARing(boxed(), true)) g.rival = std::exchange(g.text, "0");
        } else if (g.text == "4" && g.rival == "1") {
          // (Its own mark spans half the box at least: a small 4's
          // diagonal may stand apart from its stem.)
          const page::LineImage ink = OwnInk(page, i, g);
          if (2 * ink.width >= g.right - g.left && NoCrossbar(ink)) g.rival = std::exchange(g.text, "1");
        } else if (g.text == "7") {
          // A 7 closes no bowl: one in the upper half of its ink is a 9's,
          // whose tail runs straight down (Comfortaa at 1x). Its ink is its
          // place's among the word's marks (and a column either side, where
          // a faint edge of it may lie), where those are one for each
          // glyph: the engine's boxes of small figures overlap, and a 7's
          // may take in the 8 before it or the ring of a per cent sign.
          if (!marks) marks = InkMarks(page, i, word.glyphs.front().left - 1, word.glyphs.back().right + 1);
          if (marks->size() == word.glyphs.size() &&
              ClosesUpperBowl(page.Draw(i, 0, 1, (*marks)[k].left - 1, (*marks)[k].right + 1))) {
            g.rival = std::exchange(g.text, "9");
          }
        } else if (g.text == "5" && g.rival == "3") {
          // The engine's box of it may take in the digit before it, or
          // leave out its first column (a faint stem), which is looked at
          // where the box before ends short of it.
          const int left = k > 0 && IsDigit(word.glyphs[k - 1])
                               ? std::clamp(word.glyphs[k - 1].right, g.left - 1, g.right - 1)
                               : g.left - 1;
          const page::Box glyph{left, 0, g.right, page.Lines()[i].box.bottom};
          if (!StemUnderTheTop(page.Tones(i, glyph))) g.rival = std::exchange(g.text, "3");
        }
      }
    }
  }
}

bool internal::ArmAtTheTop(const page::LineImage& tones) {
  // Ink a fifth of the contrast counting: a display face's hairline arm
  // is faint, and the layout may have taken it for its ground.
  const auto inked = [&](int x, int y) { return InkAt(tones, x, y, kFifthInk); };
  const std::optional<std::pair<int, int>> rows = InkedRows(tones, kFifthInk);
  if (!rows || rows->second - rows->first < 6) return false;
  const auto [top, bottom] = *rows;
  // Its stem: a column of its left third (not so where the engine's box
  // lies off the letter).
  bool stemmed = false;
  for (int x = 0; 3 * x < tones.width && !stemmed; ++x) stemmed = StemAt(tones, x, kFifthInk, *rows);
  if (!stemmed) return false;
  // The columns of its top third, over the x-height of letters beside it
  // that the box may take in.
  int left = tones.width, right = 0;
  for (int y = top; y < top + (bottom - top) / 3; ++y) {
    for (int x = 0; x < tones.width; ++x) {
      if (inked(x, y)) left = std::min(left, x), right = std::max(right, x + 1);
    }
  }
  if (right - left < 3) return false;
  // Down its top fifth, a row whose ink breaks in two, the second stretch
  // in the right half of those columns.
  const int middle = (left + right + 1) / 2;
  for (int y = top; y < top + std::max(1, (bottom - top) / 5); ++y) {
    int x = left;
    while (x < right && !inked(x, y)) ++x;
    while (x < right && inked(x, y)) ++x;
    while (x < right && !inked(x, y)) ++x;
    if (x < right && x >= middle) return true;
  }
  return false;
}

void internal::MendCapitalK(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines) {
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      std::vector<engine::Glyph>& glyphs = word.glyphs;
      for (std::size_t k = 0; k < glyphs.size(); ++k) {
        engine::Glyph& g = glyphs[k];
        const engine::Glyph* before = k > 0 ? &glyphs[k - 1] : nullptr;
        const engine::Glyph* after = k + 1 < glyphs.size() ? &glyphs[k + 1] : nullptr;
        if (g.text != "k" || (before != nullptr && !IsDigit(*before) &&
                              std::isupper(static_cast<unsigned char>(before->text[0])) == 0)) {
          continue;
        }
        // Its columns, not into the box of a glyph beside it that rises
        // into its top fifth (an i's dot, an ascender, a figure; the boxes
        // of a kerned pair overlap), where that box begins or ends inside
        // its own (the engine may give the next glyph a box over both).
        const auto rises = [&](const engine::Glyph* b) {
          return b != nullptr && 5 * (b->top - g.top) < g.bottom - g.top;
        };
        const int x0 = rises(before) && before->right < g.right ? std::max(g.left, before->right) : g.left;
        const int x1 = rises(after) && after->left > g.left ? std::min(g.right, after->left) : g.right;
        if (x1 - x0 < 3) continue;
        // (Its rows, and one over and under them for the edge of a stroke.)
        if (ArmAtTheTop(page.Tones(i, {x0, g.top - 1, x1, g.bottom + 1}))) g.rival = std::exchange(g.text, "K");
      }
    }
  }
}

namespace {

// The rows of a capital's stroke ink (darker than level), six or more,
// and its stem: the first stretch of columns in its left half inked down
// four fifths of those rows, [left, right).
struct CapitalStem {
  int top = 0, bottom = 0;
  int left = 0, right = 0;
};

std::optional<CapitalStem> CapitalStemOf(const page::LineImage& tones, int level) {
  const std::optional<std::pair<int, int>> rows = InkedRows(tones, level);
  if (!rows || rows->second - rows->first < 6) return std::nullopt;
  const auto stem = [&](int x) { return StemAt(tones, x, level, *rows); };
  int left = 0;
  while (2 * left < tones.width && !stem(left)) ++left;
  if (2 * left >= tones.width) return std::nullopt;
  int right = left + 1;
  while (right < tones.width && stem(right)) ++right;
  return CapitalStem{rows->first, rows->second, left, right};
}

}  // namespace

bool internal::ArmsOfAnF(const page::LineImage& tones) {
  // Its stem and any stroke a bowl, a leg or a foot would show: a fifth of
  // the contrast. Its arms, which a display face draws as hairlines the
  // layout may take for ground: a sixteenth.
  constexpr int kStroke = kFifthInk, kArm = kSixteenthInk;
  const auto inked = [&](int x, int y, int level) { return x >= 0 && x < tones.width && InkAt(tones, x, y, level); };
  const std::optional<CapitalStem> found = CapitalStemOf(tones, kStroke);
  if (!found) return false;
  const auto [top, bottom, s0, s1] = *found;
  const int high = bottom - top;
  // The rows [from, to) over which ink runs on from the stem's edge.
  const auto arm_rows = [&](int from, int to) {
    int y = from;
    while (y < to && !(inked(s1, y, kArm) && inked(s1 + 1, y, kArm))) ++y;
    int end = y;
    while (end < to && inked(s1, end, kArm) && inked(s1 + 1, end, kArm)) ++end;
    return std::pair(y, end);
  };
  // Its top arm: from the stem, along its top row or the next, a third of
  // its height at least; left of the stem, no ink past a serif's reach in
  // those rows (a T's bar reaches as far either way).
  const auto [arm, arm_bottom] = arm_rows(top, top + 2);
  int arm_end = s1;
  while (arm < top + 2 && inked(arm_end, arm, kArm)) ++arm_end;
  const int left = s0 - 2 - high / 8;
  if (arm >= top + 2 || 3 * (arm_end - s1) < high || inked(left, top, kStroke) || inked(left, top + 1, kStroke)) {
    return false;
  }
  // Its middle arm: rows of its middle third whose ink runs on from the
  // stem two columns at least.
  const auto [middle, middle_bottom] = arm_rows(top + high / 3, top + (2 * high + 2) / 3);
  if (middle >= top + (2 * high + 2) / 3) return false;
  // Its foot, a serif or a stroke as high as a sixth of it. Over it, under
  // the middle arm, right of the stem: nothing but the serif of the middle
  // arm and the next glyph, whose first column inked down half those rows
  // ends the F's (the dot of an i beside it may touch the top arm's end).
  // An R's leg and a B's bowl meet the stem there.
  const int foot = bottom - std::max(1, high / 6);
  const auto next_glyph = [&](int x) {
    int rows = 0;
    for (int y = middle_bottom; y < foot; ++y) rows += inked(x, y, kStroke);
    return 2 * rows >= std::max(1, foot - middle_bottom);
  };
  int right = s1 + 1;
  while (right < tones.width && !next_glyph(right)) ++right;
  if (3 * (right - s1) < high) return false;
  // Between the arms, a row of no stroke beyond the stem's edge, and no
  // hairline at its edge either (a gradient's ground, faintly dark over
  // the rows of a T's bar, is no middle arm): the top arm's serif ends
  // short of the middle arm, where a P's bowl runs down to it. Along the
  // foot, no stroke but within a serif's reach of the stem and of the
  // next glyph (their serifs): an E's foot runs on.
  const auto clear = [&](int y, int from, int to) {
    for (int x = from; x < to; ++x) {
      if (inked(x, y, kStroke)) return false;
    }
    return true;
  };
  bool parted = false;
  for (int y = arm_bottom; y < middle && !parted; ++y) parted = clear(y, s1 + 1, right) && !inked(s1 + 1, y, kArm);
  if (!parted) return false;
  const int serif = std::max(1, high / 5);
  for (int y = foot; y < bottom; ++y) {
    if (!clear(y, s1 + 1 + serif, right - serif)) return false;
  }
  return true;
}

bool internal::ArmsOfAnE(const page::LineImage& tones) {
  // As for an F: its stem a fifth of the contrast, its arms (a display
  // face's hairlines, or a light face's strokes between two rows of
  // pixels) a sixteenth.
  constexpr int kStroke = kFifthInk, kArm = kSixteenthInk;
  const auto inked = [&](int x, int y, int level) { return x >= 0 && x < tones.width && InkAt(tones, x, y, level); };
  const std::optional<CapitalStem> found = CapitalStemOf(tones, kStroke);
  if (!found) return false;
  const auto [top, bottom, s0, s1] = *found;
  const int high = bottom - top;
  // The longest run of ink from the stem's edge along rows [from, to),
  // and the row it runs along.
  const auto arm = [&](int from, int to) {
    std::pair<int, int> longest{0, from};  // length, row
    for (int y = from; y < to; ++y) {
      int x = s1;
      while (inked(x, y, kArm)) ++x;
      longest = std::max(longest, std::pair(x - s1, y));
    }
    return longest;
  };
  // Its top arm, along its top two rows, a third of its height at least;
  // its middle arm, in its middle third, two columns at least; its foot,
  // along its last two rows, two thirds of the top arm at least (an F's
  // serif reaches a fifth of its height).
  const auto [top_arm, top_row] = arm(top, top + 2);
  const auto [middle_arm, middle_row] = arm(top + high / 3, top + (2 * high + 2) / 3);
  const auto [foot, foot_row] = arm(bottom - 2, bottom);
  if (3 * top_arm < high || middle_arm < 2 || 3 * foot < 2 * top_arm || 5 * foot <= high) return false;
  // Between the arms, a row clear of ink right of the stem's edge as far
  // as the top arm reaches: a B's bowls and a P's close there.
  const auto clear = [&](int y) {
    for (int x = s1 + 1; x < s1 + top_arm; ++x) {
      if (inked(x, y, kStroke)) return false;
    }
    return true;
  };
  const auto parted = [&](int from, int to) {
    for (int y = from; y < to; ++y) {
      if (clear(y)) return true;
    }
    return false;
  };
  return parted(top_row + 1, middle_row) && parted(middle_row + 1, foot_row);
}

void internal::MendCapitalE(const page::Page& page, std::size_t i, const engine::Request& base,
                            std::vector<engine::Line>& lines) {
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      if (word.glyphs.size() < 2) continue;
      engine::Glyph& g = word.glyphs.front();
      const std::string& next = word.glyphs[1].text;
      if ((g.text != "F" && g.text != "L") || next.empty() || std::islower(static_cast<unsigned char>(next[0])) == 0) {
        continue;
      }
      std::string text = "E";
      for (std::size_t k = 1; k < word.glyphs.size(); ++k) text += word.glyphs[k].text;
      if (!KnownWord(base, text)) continue;
      // Its columns as for an F (MendCapitalF).
      const int x0 = g.left - 1, x1 = g.left + (g.bottom - g.top) + 1;
      if (ArmsOfAnE(page.Tones(i, {x0, g.top - 1, x1, g.bottom + 1}))) g.rival = std::exchange(g.text, "E");
    }
  }
}

void internal::MendCapitalF(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines) {
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      if (word.glyphs.size() < 2) continue;
      engine::Glyph& g = word.glyphs.front();
      // A P's bowl and a T's left bar are ink the check sees; a V's, an
      // r's or an l's strokes may lie where an F's do, and these are looked
      // at only where the engine gives an F for a rival too, or, for an l
      // or an I, a T (it saw a bar at the top).
      const std::string& next = word.glyphs[1].text;
      const bool bowl_or_bar = (g.text == "P" || g.text == "T") && !next.empty() &&
                               std::islower(static_cast<unsigned char>(next[0])) != 0;
      const bool stem = g.text == "l" || g.text == "I";
      const bool doubted = g.rival_confidence >= kDoubt &&
                           ((g.rival == "F" && (g.text == "V" || g.text == "r" || stem)) ||
                            ((g.rival == "T" || g.rival == "L") && stem));
      if (!bowl_or_bar && !doubted) continue;
      // Its columns from one before the engine's box, as many as it is
      // high: the box may hold its stem alone, and the next glyph's its
      // arms' ends. (Its rows, and one over and under them.)
      const int x0 = g.left - 1, x1 = g.left + (g.bottom - g.top) + 1;
      if (ArmsOfAnF(page.Tones(i, {x0, g.top - 1, x1, g.bottom + 1}))) g.rival = std::exchange(g.text, "F");
    }
  }
}

bool internal::BarOfAT(const page::LineImage& tones) {
  // Its stem and any stroke below the bar: a fifth of the contrast. Its
  // bar, a display face's hairline: a sixteenth.
  constexpr int kStroke = kFifthInk, kBar = kSixteenthInk;
  const auto inked = [&](int x, int y, int level) {
    return x >= 0 && x < tones.width && y >= 0 && y < tones.height && InkAt(tones, x, y, level);
  };
  const std::optional<std::pair<int, int>> rows = InkedRows(tones, kStroke);
  if (!rows || rows->second - rows->first < 6) return false;
  const auto [top, bottom] = *rows;
  const int high = bottom - top;
  // Its stem: the first stretch of columns inked down its rows, [s0, s1).
  int s0 = 0;
  while (s0 < tones.width && !StemAt(tones, s0, kStroke, *rows)) ++s0;
  if (s0 == tones.width) return false;
  int s1 = s0 + 1;
  while (s1 < tones.width && StemAt(tones, s1, kStroke, *rows)) ++s1;
  // The stretch of ink a row holds around the stem, [from, to).
  const auto around = [&](int y, int level) {
    int from = s0, to = s1;
    while (inked(from - 1, y, level)) --from;
    while (inked(to, y, level)) ++to;
    return std::pair(from, to);
  };
  // Its bar, along the row over its stroke's top, that top or the next:
  // out from the stem either way a quarter of its height at least (an l's
  // serif reaches one way, an I's both a little).
  const int reach = std::max(2, high / 4);
  int b0 = s0, b1 = s1;
  for (int y = top - 1; y < top + 2; ++y) {
    const auto [from, to] = around(y, kBar);
    if (to - from > b1 - b0) b0 = from, b1 = to;
  }
  if (s0 - b0 < reach || b1 - s1 < reach) return false;
  // Under the bar's own rows (with its faint edge: two at one pixel per
  // point, more in larger type) and down to its foot (a sixth of it),
  // nothing beside the stem but a serif's reach (an E's or an F's arms, a
  // P's bowl); along its foot's last two rows, as faint counting as along
  // the bar, no wider than the bar less a column either side (a serif I's
  // feet are as wide as its head).
  const int serif = std::max(1, high / 5);
  for (int y = top + 2 + high / 8; y < bottom - std::max(1, high / 6); ++y) {
    const auto [from, to] = around(y, kStroke);
    if (s0 - from > serif || to - s1 > serif) return false;
  }
  int foot = 0;
  for (int y = bottom - 2; y < bottom; ++y) {
    const auto [from, to] = around(y, kBar);
    foot = std::max(foot, to - from);
  }
  return foot + 2 <= b1 - b0;
}

void internal::MendCapitalT(const page::Page& page, std::size_t i, const engine::Request& base,
                            std::vector<engine::Line>& lines) {
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      std::vector<engine::Glyph>& glyphs = word.glyphs;
      if (glyphs.size() < 2 || (glyphs[0].text != "l" && glyphs[0].text != "I") || glyphs[1].text.empty() ||
          std::islower(static_cast<unsigned char>(glyphs[1].text[0])) == 0) {
        continue;
      }
      engine::Glyph& g = glyphs[0];
      std::string text = "T";  // the word with a T
      for (std::size_t k = 1; k < glyphs.size(); ++k) text += glyphs[k].text;
      if (!KnownWord(base, text)) continue;
      // Its columns from half its height before the engine's box to half
      // its height past it (the box may hold its stem alone, and a kerned
      // small letter reach under its bar: only ink joined to the stem
      // counts). (Its rows, and one over and under them.)
      const int high = g.bottom - g.top;
      const int x0 = g.left - high / 2, x1 = g.right + high / 2;
      if (BarOfAT(page.Tones(i, {x0, g.top - 1, x1, g.bottom + 1}))) g.rival = std::exchange(g.text, "T");
    }
  }
}

void internal::MendCapitalJ(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines) {
  std::optional<int> x_top;  // the line's x-height, measured once it is needed
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      std::vector<engine::Glyph>& glyphs = word.glyphs;
      if (glyphs.size() < 3 || Letters(word, 0, glyphs.size()).empty()) continue;
      for (std::size_t k = 1; k < glyphs.size(); ++k) {
        engine::Glyph& j = glyphs[k];
        if (j.text != "j" || j.rival != "J" || j.right <= j.left ||
            std::islower(static_cast<unsigned char>(glyphs[k - 1].text[0])) == 0) {
          continue;
        }
        if (!x_top) {
          const page::Box& box = page.Lines()[i].box;
          const std::optional<std::pair<int, int>> commonest =
              CommonestTopAndFoot(page.InkColumns(i, box.left, box.right));
          x_top = commonest ? commonest->first : -1;
        }
        // Its ink is looked for in its box and two columns either side (the
        // engine's box of a small glyph may lie off its ink), but not in the
        // box of a letter beside it that rises more than two rows above the
        // x-height too (the box of a small letter may reach a row or two
        // over it).
        const auto rises = [&](const engine::Glyph& g) { return g.top < *x_top - 2; };
        const engine::Glyph& before = glyphs[k - 1];
        const engine::Glyph* after = k + 1 < glyphs.size() ? &glyphs[k + 1] : nullptr;
        const int x0 = rises(before) ? std::max(j.left - 2, before.right) : j.left - 2;
        const int x1 = after != nullptr && rises(*after) ? std::min(j.right + 2, after->left) : j.right + 2;
        if (x1 <= x0) continue;
        const page::LineImage ink = page.Draw(i, 0, 1, x0, x1);
        // Its ink above the x-height: one stretch of columns (an l's stem
        // beside a j's dot fills those rows, a column apart, and in small
        // type the dot may be faint), and down them one stretch of rows on
        // to the x-height, where a j's dot stands apart from its stem by a
        // row of no firm ink and a J's stem runs unbroken.
        const auto firm_in_column = [&](int x) {
          for (int y = 0; y < ink.height && ink.top + y < *x_top; ++y) {
            if (FirmAt(ink, x, y)) return true;
          }
          return false;
        };
        int stretches = 0;
        for (int x = 0; x < ink.width; ++x) stretches += firm_in_column(x) && (x == 0 || !firm_in_column(x - 1));
        if (stretches != 1) continue;
        const std::vector<std::pair<int, int>> rows = InkStretches(page, i, x0, x1, kFirmInk);
        if (!rows.empty() && rows.front().first + 2 <= *x_top && rows.front().second >= *x_top) {
          j.rival = std::exchange(j.text, "J");
        }
      }
    }
  }
}

void internal::SettleRings(const page::Page& page, std::size_t i, const engine::Request& base,
                           std::vector<engine::Line>& lines) {
  for (engine::Line& line : lines) {
    for (engine::Word& word : line.words) {
      for (engine::Glyph& g : word.glyphs) {
        const bool a = g.text == "a" && g.rival == "o", o = g.text == "o" && g.rival == "a";
        if ((!a && !o) || g.right <= g.left || word.glyphs.size() < kLeastUnknown) continue;
        const std::optional<InkMark> own = MarkOf(InkMarks(page, i, g.left - 3, g.right + 3), g);
        if (!own) continue;
        const page::LineImage ink = page.Draw(i, 0, 1, own->left - 1, own->right + 1);
        if (a && !ARing(ink)) continue;
        // A stem at the foot is the glyph's own where its mark is one
        // letter's: within a pixel of the box, no wider than a bowl.
        const bool one_letter = own->left >= g.left - 1 && own->right <= g.right + 1 &&
                                own->right - own->left <= own->bottom - own->top + 2;
        if (o && (!one_letter || !AStemAtTheFoot(ink))) continue;
        const std::string other = g.rival;
        std::string text;  // the word with the other letter
        for (const engine::Glyph& each : word.glyphs) text += &each == &g ? other : each.text;
        if (KnownWord(base, text)) g.rival = std::exchange(g.text, other);
      }
    }
  }
}

void internal::MendCase(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines) {
  // Letters whose capital is their small letter made larger.
  constexpr std::string_view kEither = "cosuvwxz";
  // The line's words, in order, and whether each begins with one of them.
  const std::vector<engine::Word*> words = WordsOf(lines);
  const auto either = [&](const engine::Word& word) {
    const std::string& first = word.glyphs.front().text;
    return word.glyphs.size() >= 2 && first.size() == 1 && kEither.find(first[0]) != std::string_view::npos;
  };
  // A capital of those inside a word, after a letter (AS... for As…).
  const auto either_capital = [&](const engine::Glyph& g) {
    return g.text.size() == 1 && std::isupper(static_cast<unsigned char>(g.text[0])) != 0 &&
           kEither.find(static_cast<char>(std::tolower(static_cast<unsigned char>(g.text[0])))) != std::string_view::npos;
  };
  const auto inner_capital = [&](const engine::Word& word) {
    for (std::size_t k = 1; k < word.glyphs.size(); ++k) {
      if (either_capital(word.glyphs[k]) && IsLetter(word.glyphs[k - 1])) return true;
    }
    return false;
  };
  if (std::none_of(words.begin(), words.end(),
                   [&](const engine::Word* w) { return either(*w) || inner_capital(*w); })) {
    return;
  }
  // Most columns of a line of small letters run from the x-height down to
  // the baseline: the commonest top and bottom of its columns of ink.
  const page::Box& box = page.Lines()[i].box;
  const std::vector<std::pair<int, int>> columns = page.InkColumns(i, box.left, box.right);
  const std::optional<std::pair<int, int>> commonest = CommonestTopAndFoot(columns);
  if (!commonest) return;
  const int x_top = commonest->first, x_height = commonest->second - x_top;
  if (x_height < 3) return;
  // A line of those letters alone (a status item's US) shows no x-height
  // of its own: there its letters are capitals where they stand a capital
  // height over the page's letters (a quarter to three fifths taller).
  const auto only_either = [&] {
    bool any = false;
    for (const engine::Word* w : words) {
      for (const engine::Glyph& g : w->glyphs) {
        if (!IsLetter(g)) continue;
        if (kEither.find(g.text[0]) == std::string_view::npos) return false;
        any = true;
      }
    }
    return any;
  };
  if (const int page_height = page.LetterHeight(); page_height > 0 && only_either()) {
    for (engine::Word* word : words) {
      for (engine::Glyph& g : word->glyphs) {
        if (!IsLetter(g)) continue;
        int top = -1, foot = -1;
        for (int x = std::max(g.left, box.left); x < std::min(g.right, box.right); ++x) {
          const auto [t, b] = columns[static_cast<std::size_t>(x - box.left)];
          if (t < 0) continue;
          top = top < 0 ? t : std::min(top, t);
          foot = std::max(foot, b);
        }
        const int height = foot - top;
        if (top >= 0 && 4 * height >= 5 * page_height && 5 * height <= 8 * page_height) {
          g.text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(g.text[0])));
        }
      }
    }
    return;
  }
  // The highest top of the line's other round small letters (a c e o s),
  // seen inside their boxes: they overshoot the x-height alike. A column
  // standing over it by more than a sixth of the x-height (a pixel at
  // least) is a letter's beside, an l's that the engine's box took in.
  const int overshoot = std::max(1, x_height / 6);
  int round_top = -1;
  for (const engine::Word* w : words) {
    for (const engine::Glyph& g : w->glyphs) {
      if ((&g == &w->glyphs.front() && either(*w)) || g.text.size() != 1 ||
          std::string_view("aceos").find(g.text[0]) == std::string_view::npos) {
        continue;
      }
      for (int x = std::max(g.left + 1, box.left); x < std::min(g.right - 1, box.right); ++x) {
        const int t = columns[static_cast<std::size_t>(x - box.left)].first;
        if (t >= 0 && t >= x_top - overshoot) round_top = round_top < 0 ? t : std::min(round_top, t);
      }
    }
  }
  const std::vector<int> starts = WordStarts(page, i, words, x_height);
  for (std::size_t w = 0; w < words.size(); ++w) {
    engine::Word& word = *words[w];
    if (!either(word) || starts[w] < 0) continue;
    const std::size_t from = static_cast<std::size_t>(starts[w] - box.left);
    // The top of the letter: its first columns, half an x-height of them.
    int top = x_top;
    const std::size_t end = std::min(columns.size(), from + static_cast<std::size_t>(std::max(2, x_height / 2)));
    for (std::size_t c = from; c < end; ++c) {
      if (columns[c].first >= 0) top = std::min(top, columns[c].first);
    }
    // A round letter may overshoot the x-height by a pixel, as the line's
    // other round small letters do; a flat one does not, but inside a line,
    // where the engine reads most capitals right, a pixel (which a serif
    // may darken above the x-height) is not enough.
    char& first = word.glyphs.front().text[0];
    const bool round = std::string_view("cos").find(first) != std::string_view::npos;
    const int rise = x_top - top, least = (3 * x_height + 10) / 20;
    const bool capital = round_top >= 0 && round ? top < round_top && rise >= std::max(1, least)
                                                 : rise >= std::max(round || w > 0 ? 2 : 1, least);
    if (capital) first = static_cast<char>(std::toupper(static_cast<unsigned char>(first)));
  }
  // A capital of those inside a word, after a letter, is its small letter
  // where its ink stands no higher than the x-height (a pixel above it, as
  // a round letter overshoots it and a serif may darken it), plainly below
  // the word's tallest ink: small type may read As… as AS... The word's
  // marks of ink must be one for each glyph, as the engine's boxes of such
  // a word may lie a glyph off its ink.
  const int least = std::max(2, (3 * x_height + 10) / 20);
  for (engine::Word* word : words) {
    if (!inner_capital(*word)) continue;
    std::vector<engine::Glyph>& glyphs = word->glyphs;
    const std::vector<InkMark> marks = InkMarks(page, i, glyphs.front().left, glyphs.back().right);
    if (marks.size() != glyphs.size()) continue;
    int tallest = marks.front().top;
    for (const InkMark& m : marks) tallest = std::min(tallest, m.top);
    for (std::size_t k = 1; k < glyphs.size(); ++k) {
      if (!either_capital(glyphs[k]) || !IsLetter(glyphs[k - 1])) continue;
      if (x_top - marks[k].top <= 1 && marks[k].top - tallest >= least) {
        char& letter = glyphs[k].text[0];
        letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
      }
    }
  }
}

void internal::MendFeet(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines) {
  const auto small = [](const engine::Glyph& g) {
    return g.text.size() == 1 && std::islower(static_cast<unsigned char>(g.text[0])) != 0;
  };
  // The words that begin with an l before small letters.
  const std::vector<engine::Word*> words = WordsOf(lines);
  const auto in_question = [&](const engine::Word& word) {
    return word.glyphs.size() >= 2 && word.glyphs[0].text == "l" &&
           std::all_of(word.glyphs.begin() + 1, word.glyphs.end(), small);
  };
  if (std::none_of(words.begin(), words.end(), [&](const engine::Word* w) { return in_question(*w); })) return;
  const page::Box& box = page.Lines()[i].box;
  const int height = box.Height();
  const std::vector<int> starts = WordStarts(page, i, words, height / 2);
  for (std::size_t w = 0; w < words.size(); ++w) {
    if (!in_question(*words[w]) || starts[w] < 0) continue;
    // The letter's columns of ink, faint ones too: a foot a pixel high
    // drawn between two rows is faint.
    const page::LineImage ink = page.Draw(i, 0, 1, starts[w], std::min(box.right, starts[w] + height));
    const std::vector<std::pair<int, int>> columns = FaintColumns(ink);
    const auto tall = [&](std::size_t c) { return columns[c].first >= 0 ? columns[c].second - columns[c].first : 0; };
    // The stem: the letter's first columns of ink, as tall as its tallest
    // but for an eighth.
    int stem = 0;
    for (std::size_t k = 0; k < std::min<std::size_t>(3, columns.size()); ++k) stem = std::max(stem, tall(k));
    if (stem < 5) continue;
    // (Inked across its middle row: a serif face's columns beside the stem
    // may run from a serif at its top to one at its foot.)
    const auto upright = [&](std::size_t k) {
      return tall(k) >= stem - std::max(1, stem / 8) &&
             FaintAt(ink, static_cast<int>(k), (columns[k].first + columns[k].second) / 2);
    };
    std::size_t left = 0;
    while (left < columns.size() && !upright(left)) ++left;
    std::size_t c = left;
    while (c < columns.size() && upright(c)) ++c;
    if (c == columns.size()) continue;
    // Its foot: the columns beside it inked only along its bottom, a
    // quarter of its height, down to its foot (and along the stem's top
    // two rows, where a serif face's capital has a serif that way). A
    // capital's runs to the right, farther than its stem is wide and twice
    // as far as any serif to the left; a monospaced l's bar runs as far
    // either way, or its stem and serif are as wide.
    const int base = columns[c - 1].second, foot_top = base - std::max(2, stem / 4);
    const auto low = [&](std::size_t k) {
      if (columns[k].second < base || columns[k].second > base + 1) return false;
      if (columns[k].first >= foot_top) return true;
      for (int y = columns[c - 1].first + 2; y < foot_top; ++y) {
        if (FaintAt(ink, static_cast<int>(k), y)) return false;
      }
      return true;
    };
    std::size_t foot = c;
    while (foot < columns.size() && low(foot)) ++foot;
    std::size_t back = left;
    while (back > 0 && low(back - 1)) --back;
    const int reach = static_cast<int>(foot - c);
    if (3 * reach >= std::max(6, stem) && reach > static_cast<int>(c - left) &&
        reach >= 2 * static_cast<int>(left - back) &&
        !internal::ShapedAsSmallL(columns, stem)) {
      words[w]->glyphs[0].text = "L";
    }
  }
}

std::optional<bool> internal::CapitalF(const page::LineImage& ink) {
  // The letter's mark: its first stretch of inked columns (with what runs
  // into it), and the rows that mark spans.
  const std::vector<std::pair<int, int>> columns = FaintColumns(ink);
  int c0 = 0;
  while (c0 < ink.width && columns[static_cast<std::size_t>(c0)].first < 0) ++c0;
  int c1 = c0, top = ink.height, bottom = 0;
  for (; c1 < ink.width && columns[static_cast<std::size_t>(c1)].first >= 0; ++c1) {
    top = std::min(top, columns[static_cast<std::size_t>(c1)].first);
    bottom = std::max(bottom, columns[static_cast<std::size_t>(c1)].second);
  }
  const int height = bottom - top;
  if (c0 == c1 || height < 7) return std::nullopt;
  // Its first columns, a third of its height: the letter's stem, the
  // column of the longest run of firm ink there, and its top.
  const int window = std::min(c1, c0 + std::max(2, height / 3) + 1);
  const Stems stems = StemsOf(ink);
  int stem = c0, letter_top = ink.height;
  for (int x = c0; x < window; ++x) {
    const auto [run_top, run_bottom] = stems.runs[static_cast<std::size_t>(x)];
    const auto [best_top, best_bottom] = stems.runs[static_cast<std::size_t>(stem)];
    if (run_bottom - run_top > best_bottom - best_top) stem = x;
    letter_top = std::min(letter_top, columns[static_cast<std::size_t>(x)].first);
  }
  // How far below the top the first column and the stem begin: an F's bar
  // runs from its top left corner, along the stem's top; an f's hook
  // curls right from its stem, below the top, and its crossbar reaches
  // left of the stem at the x-height.
  const int left_row = columns[static_cast<std::size_t>(c0)].first - letter_top;
  int stem_row = 0;
  while (letter_top + stem_row < ink.height && !FirmAt(ink, stem, letter_top + stem_row)) ++stem_row;
  if (left_row == 0 && stem_row == 0) return true;
  if (left_row >= 2 && 20 * left_row <= 9 * height) return false;
  return std::nullopt;
}

void internal::MendFAfterHyphen(const page::Page& page, std::size_t i, std::vector<engine::Line>& lines) {
  const auto f = [](const engine::Glyph& g) { return g.text == "f" || g.text == "F"; };
  const page::Box& box = page.Lines()[i].box;
  for (engine::Word* word : WordsOf(lines)) {
    std::vector<engine::Glyph>& glyphs = word->glyphs;
    std::vector<InkMark> marks;  // the word's, drawn once it has such a letter
    for (std::size_t k = 1; k + 1 < glyphs.size(); ++k) {
      if (glyphs[k].text != "-" || !f(glyphs[k + 1])) continue;
      if (marks.empty()) {
        const page::LineImage ink = page.Draw(i, 0, 1, glyphs.front().left - 1, glyphs.back().right + 1);
        marks = InkMarks(FaintColumns(ink), ink.left);
      }
      // The hyphen's mark: the one its box shares the most columns with,
      // wider than high and a third as high as the word's tallest at most
      // (not run into a letter); the letter begins the next (and the
      // letter after it may run into it).
      std::size_t hyphen = marks.size();
      int most = 0, tallest = 0;
      for (std::size_t m = 0; m < marks.size(); ++m) {
        const int shared = std::min(marks[m].right, glyphs[k].right) - std::max(marks[m].left, glyphs[k].left);
        if (shared > most) most = shared, hyphen = m;
        tallest = std::max(tallest, marks[m].bottom - marks[m].top);
      }
      if (hyphen + 1 >= marks.size()) continue;
      const InkMark& dash = marks[hyphen];
      if (dash.bottom - dash.top > dash.right - dash.left || 3 * (dash.bottom - dash.top) > tallest) continue;
      const int from = marks[hyphen + 1].left;
      const page::LineImage letter = page.Draw(i, 0, 1, from, std::min(box.right, from + box.Height()));
      if (const std::optional<bool> capital = CapitalF(letter)) glyphs[k + 1].text = *capital ? "F" : "f";
    }
  }
}

std::string engine::DataPath() {
  if (const char* env = std::getenv("TESSDATA_PREFIX"); env != nullptr && *env != '\0') return env;
  for (const char* dir : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                          "/usr/share/tessdata"}) {
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::path(dir) / "eng.traineddata", ec)) return dir;
  }
  return "/usr/share/tesseract-ocr/5/tessdata";
}

std::optional<NormalizedRect> RecognizedText::BoundingBoxForRange(std::size_t start, std::size_t length) const {
  if (length == 0 || start >= string_.size() || length > string_.size() - start) return std::nullopt;
  const std::size_t end = start + length;
  std::optional<NormalizedRect> box;
  const Glyph* before = nullptr;
  const Glyph* after = nullptr;
  for (const Glyph& g : glyphs_) {
    if (g.end <= start) {
      before = &g;
    } else if (g.start >= end) {
      if (after == nullptr) after = &g;
    } else {
      box = box ? Union(*box, g.box) : g.box;
    }
  }
  if (box) return box;
  if (before == nullptr || after == nullptr) return std::nullopt;
  // Blanks alone: the gap between the characters on either side.
  const double x0 = before->box.x + before->box.width;
  const double y0 = std::min(before->box.y, after->box.y);
  const double y1 = std::max(before->box.y + before->box.height, after->box.y + after->box.height);
  return NormalizedRect{x0, y0, std::max(0.0, after->box.x - x0), y1 - y0};
}

std::vector<const RecognizedText*> TextObservation::TopCandidates(std::size_t count) const {
  std::vector<const RecognizedText*> out;
  for (std::size_t i = 0; i < candidates.size() && i < count; ++i) out.push_back(&candidates[i]);
  return out;
}

bool TextRequest::Run(bitmap::ImageRef image, std::string* error) {
  results_.reset();
  const int w = bitmap::ImageWidth(image), h = bitmap::ImageHeight(image);
  const int factor = recognition_level == RecognitionLevel::kAccurate && std::max(w, h) <= kEnlargeLimit ? 2 : 1;
  auto grey = Grey(image, factor);
  if (!grey) {
    *error = "the image could not be prepared for text recognition";
    return false;
  }
  std::vector<std::string> languages = recognition_languages;
  if (languages.empty()) languages.push_back("en-US");
  engine::Request req;
  req.languages = EngineLanguages(languages);
  req.data_path = engine::DataPath();
  // About twice the points per inch of a plain screen at the stand-in's
  // usual two pixels per point.
  req.pixels_per_inch = 144 * factor;
  req.canceled = &CancelRequested;
  req.cancel_arg = this;
  const int threads = Workers(*this);
  const auto page = page::Page::Analyse(grey->View(), threads, [this] { return Canceled(); });
  std::vector<std::vector<engine::Line>> found;
  if (!page || !ReadLines(*page, threads, req, *this, found, *error)) {
    if (Canceled() || !page) *error = "the text request was canceled";
    return false;
  }
  JoinLoneNumbers(*page, found);
  JoinPartedNumbers(*page, found);
  SettleApart(*page, found);
  JoinMonospacedWords(*page, found);
  internal::ReadAlignedColons(*page, found);
  std::vector<TextObservation> observations;
  for (const std::vector<engine::Line>& read : found) {
    if (auto obs = Observe(read, grey->width, grey->height, minimum_text_height)) observations.push_back(std::move(*obs));
  }
  results_ = std::move(observations);
  return true;
}

bool Perform(bitmap::ImageRef image, const std::vector<std::shared_ptr<Request>>& requests, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  if (image == nullptr || bitmap::ImageWidth(image) <= 0 || bitmap::ImageHeight(image) <= 0) {
    *error = "no image to perform the requests on";
    return false;
  }
  for (const auto& request : requests) {
    if (request == nullptr) continue;
    if (!request->Run(image, error)) return false;
  }
  return true;
}

std::vector<std::string> SupportedLanguages() {
  std::vector<std::string> out;
  for (const LanguageEntry& e : kLanguages) {
    if (Installed(e.data)) out.emplace_back(e.code);
  }
  return out;
}

}  // namespace macshim::vision
