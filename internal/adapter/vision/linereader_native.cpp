/*
 * Reads the text in an image: recognition runs as a queued task while the caller waits up to a
 * deadline, and the observations then become word or character records in the caller's
 * coordinates. ReadLinesInImage prepares the requests, waits and hands the outcome to PiecesOf,
 * which splits lines into words, measures them in a pixel copy and builds a heap result. An
 * accurate read may add a second request for Chinese, Japanese or Korean, whose lines are merged
 * before the reader sees them. Task and reader share one ReadState, which lives until both have
 * let go of it. ReadingOrder and VoteReadings stand apart from this path.
 */
#include "internal/adapter/vision/linereader_native.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>

#include "internal/strutil/strutil.hpp"
#include "internal/adapter/vision/wordpixels_native.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::vision::native {

namespace vis = macshim::vision;
namespace gfx = macshim::bitmap;

namespace {

// Both ends belong to the range.
struct WideRange {
  char32_t from, to;
};
// Covers kana, Han, Hangul and the full-width forms; the half-width forms that follow 0xFF60 stay
// out.
constexpr WideRange kWide[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x4DBF}, {0x4E00, 0xA4CF}, {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x20000, 0x3FFFD},
};

// The ranges span the Hebrew and Arabic blocks and their presentation forms. They hold more than
// letters, so PiecesOf asks IsLetter first.
bool RightToLeftLetter(char32_t r) {
  return (r >= 0x0590 && r <= 0x08FF) || (r >= 0xFB1D && r <= 0xFDFF) || (r >= 0xFE70 && r <= 0xFEFF);
}

bool IsBlank(char32_t r) { return sorn::unicode::IsSpace(r) || r == 0x85; }

double Area(const vis::NormalizedRect& r) { return r.width * r.height; }

std::optional<vis::NormalizedRect> Intersection(const vis::NormalizedRect& a, const vis::NormalizedRect& b) {
  const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const double x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  // Written as negations so that NaN gives no intersection. Boxes that just touch do give one, of
  // zero area, which MergeLanguageLines then finds too small.
  if (!(x1 >= x0) || !(y1 >= y0)) return std::nullopt;
  return vis::NormalizedRect{x0, y0, x1 - x0, y1 - y0};
}

std::string_view TopString(const vis::TextObservation& obs) {
  auto top = obs.TopCandidates(1);
  return top.empty() ? std::string_view() : std::string_view(top[0]->String());
}

// Only s is lowered, so the prefix must be given in lower case.
bool HasPrefixFold(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

// What the recognition task and the waiting reader share. The reader reads
// slot only after the group has finished.
struct ReadState {
  // Holds the same objects as main and language, so after Perform the results are read through
  // those two pointers.
  std::vector<std::shared_ptr<vis::Request>> requests;
  std::shared_ptr<vis::TextRequest> main;
  // Null when no second request is made; the results of main are then taken as they are.
  std::shared_ptr<vis::TextRequest> language;
  // No value means the read gave no result, and ReadLinesInImage answers null. An empty vector
  // means that no lines were found, which gives a result without pieces.
  std::optional<std::vector<vis::TextObservation>> slot;
};

// Runs on a worker of the global queue, where an exception would end the
// process: running out of memory leaves the slot empty, a failed read. A
// read canceled before its turn came does not start.
void RunRecognitionRequests(ReadState& state, gfx::ImageRef image) noexcept try {
  std::string error;
  if (state.main->Canceled() || !vis::Perform(image, state.requests, &error)) return;
  if (!state.language) {
    state.slot = state.main->Results();
    return;
  }
  // A request without results counts as one without lines here, so the lines of the other are
  // still used.
  state.slot = MergeLanguageLines(state.main->Results().value_or(std::vector<vis::TextObservation>{}),
                                  state.language->Results().value_or(std::vector<vis::TextObservation>{}));
} catch (const std::exception&) {
  state.slot.reset();
}

// A pending piece before it becomes a record.
struct Piece {
  std::string text;
  double x, y, width, height;
  int line, word;
  std::uint32_t background;
  double border_above, border_below;
};

// The zeroed block is already a valid result with no pieces, so null is left to mean that memory
// ran out. Each text is a heap copy of its own, independent of the pieces passed in.
TextResultRecord* BuildResult(const std::vector<Piece>& pieces) {
  auto* result = static_cast<TextResultRecord*>(std::calloc(1, sizeof(TextResultRecord)));
  if (result == nullptr) return nullptr;
  if (pieces.empty()) return result;
  auto* records = static_cast<TextPieceRecord*>(std::calloc(pieces.size(), sizeof(TextPieceRecord)));
  if (records == nullptr) {
    std::free(result);
    return nullptr;
  }
  result->pieces = records;
  result->count = static_cast<std::int32_t>(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    TextPieceRecord& r = records[i];
    r.text = mivo::strutil::MallocCopy(p.text);
    r.x = p.x, r.y = p.y, r.width = p.width, r.height = p.height;
    r.line = p.line, r.word = p.word;
    r.background = p.background;
    r.borderAbove = p.border_above, r.borderBelow = p.border_below;
  }
  return result;
}

}  // namespace

// Draws the image into tightly packed rows of four bytes per pixel, so that measuring does not
// depend on the image's own layout. The copy member points into buffer and must not outlive it. It
// is set last, so each early return leaves it in its default state.
OwnedPixelCopy PixelCopyOf(gfx::ImageRef image) {
  OwnedPixelCopy out;
  const int w = gfx::ImageWidth(image), h = gfx::ImageHeight(image);
  if (w <= 0 || h <= 0) return out;
  // calloc checks the size for overflow and answers null, never throws.
  out.buffer.reset(static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 4)));
  if (!out.buffer) return out;
  gfx::Context* c = gfx::BitmapContextCreate(out.buffer.get(), w, h, 8, static_cast<std::size_t>(w) * 4,
                                             gfx::ColorSpace::kDeviceRGB, gfx::kBitmapRGBA);
  if (c == nullptr) {
    out.buffer.reset();
    return out;
  }
  gfx::ContextDrawImage(c, {0, 0, static_cast<double>(w), static_cast<double>(h)}, image);
  gfx::ContextRelease(c);
  out.copy = {out.buffer.get(), w, h};
  return out;
}

// Looks at the first code point alone, so a cluster counts by its base character, whatever marks
// follow it.
bool StartsWithWideCharacter(std::string_view s) {
  if (s.empty()) return false;
  const char32_t r = sorn::unicode::DecodeRune(s).rune;
  return std::any_of(std::begin(kWide), std::end(kWide), [r](const WideRange& w) { return r >= w.from && r <= w.to; });
}

bool ContainsWideCharacter(std::string_view s) {
  for (sorn::unicode::GraphemeIterator it(s); !it.Done(); it.Next()) {
    if (StartsWithWideCharacter(it.Cluster())) return true;
  }
  return false;
}

// The first entry that is Chinese, Japanese or Korean decides, and others are passed over: en-US,
// ja-JP, zh-Hans gives ja-JP. Without such an entry there is no value, and the caller makes no
// second request.
std::optional<std::string> ChooseRecognitionLanguage(const std::vector<std::string>& preferred) {
  for (const std::string& lang : preferred) {
    // Tested before the bare "zh", which would also match the longer tags: zh-TW gives zh-Hant
    // here, while zh-CN falls through to zh-Hans.
    for (std::string_view p : {"zh-hant", "zh-tw", "zh-hk", "zh-mo", "yue"}) {
      if (HasPrefixFold(lang, p)) return "zh-Hant";
    }
    if (HasPrefixFold(lang, "zh")) return "zh-Hans";
    if (HasPrefixFold(lang, "ja")) return "ja-JP";
    if (HasPrefixFold(lang, "ko")) return "ko-KR";
  }
  return std::nullopt;
}

// Starts from the main lines. A language line with wide characters replaces an overlapping main
// line that has none, gives way to one that has some, and is appended when it overlaps no line
// enough.
std::vector<vis::TextObservation> MergeLanguageLines(std::vector<vis::TextObservation> merged,
                                                     const std::vector<vis::TextObservation>& language) {
  for (const vis::TextObservation& l : language) {
    if (!ContainsWideCharacter(TopString(l))) continue;
    bool matched = false;
    for (std::size_t i = 0; i < merged.size(); ++i) {
      auto inter = Intersection(l.bounding_box, merged[i].bounding_box);
      if (!inter) continue;
      // Overlap is measured against the smaller box, so a short line inside a long one still
      // matches. For areas of 0.10 and 0.04, a shared area of 0.02 is enough.
      const double m = std::min(Area(l.bounding_box), Area(merged[i].bounding_box));
      // With an area of 0 the test below would read 0 >= 0 and match, so such boxes are passed
      // over.
      if (!(m > 0)) continue;
      if (Area(*inter) >= 0.5 * m) {
        if (!ContainsWideCharacter(TopString(merged[i]))) merged[i] = l;
        matched = true;
        break;
      }
    }
    // Appended lines are compared with later language lines too, so a second one over the same
    // place is not added again.
    if (!matched) merged.push_back(l);
  }
  return merged;
}

// Gives byte offsets into the line, not character counts. "ab  c" gives {0, 2} and {4, 1}: a run
// of blanks makes no empty word.
std::vector<ByteRange> SplitWords(std::string_view line) {
  std::vector<ByteRange> words;
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t start = kNone;
  for (std::size_t i = 0; i < line.size();) {
    const auto d = sorn::unicode::DecodeRune(line.substr(i));
    const bool blank = IsBlank(d.rune);
    if (!blank && start == kNone) start = i;
    if (blank && start != kNone) {
      words.push_back({start, i - start});
      start = kNone;
    }
    i += static_cast<std::size_t>(d.size);
  }
  // A word that reaches the end of the line has no blank to close it.
  if (start != kNone) words.push_back({start, line.size() - start});
  return words;
}

std::vector<std::size_t> ReadingOrder(const std::vector<vis::NormalizedRect>& boxes) {
  auto mid = [&](std::size_t i) { return boxes[i].y + boxes[i].height / 2; };
  std::vector<std::size_t> order(boxes.size());
  std::iota(order.begin(), order.end(), 0);
  // In these boxes y grows upward, so the larger midpoint is higher on the page and comes first.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return mid(a) > mid(b); });
  // Lines: each box joins the current line when its midpoint is close
  // enough to the line's first box, else it starts the next line.
  std::vector<std::size_t> line_of(boxes.size());
  std::size_t line = 0;
  std::size_t first = order.empty() ? 0 : order[0];
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t i = order[k];
    // The distance is taken to the first box of the line, not to the previous one, so slightly
    // sinking boxes cannot chain on into the next line. Heights of 0.04 and 0.02 allow midpoints
    // 0.01 apart.
    const double slack = 0.5 * std::min(boxes[i].height, boxes[first].height);
    if (k > 0 && !(std::abs(mid(i) - mid(first)) <= slack)) {
      ++line;
      first = i;
    }
    line_of[i] = line;
  }
  // Closeness itself cannot serve as a sort order: a may be near b and b near c while a is not
  // near c. Sorting by the line numbers fixed above is consistent.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (line_of[a] != line_of[b]) return line_of[a] < line_of[b];
    return boxes[a].x < boxes[b].x;
  });
  return order;
}

std::string VoteReadings(const std::vector<std::string>& readings) {
  if (readings.empty()) return {};
  auto count = [&](const std::string& r) { return std::count(readings.begin(), readings.end(), r); };
  // Starts from the third reading, or the last if there are fewer, and gives it up just for a
  // strictly higher count. So a, b, c gives c, while a, a, b gives a.
  std::string best = readings[std::min<std::size_t>(2, readings.size() - 1)];
  for (const auto& r : readings) {
    if (count(r) > count(best)) best = r;
  }
  return best;
}

TextResultRecord* ReadLinesInImage(gfx::ImageRef image, bool accurate, std::optional<std::string> language,
                                   DispatchClock::time_point deadline, std::int32_t* cancel, MivoRect bounds) {
  // A deadline already passed ends the read before any recognition.
  if (image == nullptr || !(DispatchClock::now() < deadline)) return nullptr;
  // Shared rather than local, because after a time-out this call returns while the task may still
  // be using the state.
  auto state = std::make_shared<ReadState>();
  state->main = std::make_shared<vis::TextRequest>();
  state->main->recognition_level = accurate ? vis::RecognitionLevel::kAccurate : vis::RecognitionLevel::kFast;
  state->main->uses_language_correction = false;
  state->main->automatically_detects_language = accurate;
  state->main->minimum_text_height = 0;
  state->requests.push_back(state->main);
  if (accurate) {
    // A language given by the caller wins over the preferred ones. If neither yields one, the main
    // request runs alone.
    if (!language || language->empty()) language = ChooseRecognitionLanguage(vis::PreferredLanguages());
    if (language && !language->empty()) {
      state->language = std::make_shared<vis::TextRequest>();
      state->language->recognition_level = vis::RecognitionLevel::kAccurate;
      state->language->uses_language_correction = false;
      state->language->recognition_languages = {*language, "en-US"};
      state->language->minimum_text_height = 0;
      state->requests.push_back(state->language);
    }
  }

  auto group = DispatchGroup::Make();
  group->Enter();
  // The task may outlive this call, so it takes its own reference before being submitted and
  // releases it whether or not it was granted a turn.
  gfx::ImageRef task_image = gfx::ImageRetain(image);
  Recognitions().Submit([state] { return state->main->Canceled(); },
                        [state, group, task_image](bool granted) {
                          if (granted) RunRecognitionRequests(*state, task_image);
                          gfx::ImageRelease(task_image);
                          // Runs for a refused task as well; without it the reader would wait for
                          // nothing until its deadline.
                          group->Leave();
                        });

  if (!group->WaitUntil(deadline, cancel)) {
    // Canceled before Prune is called, because the predicate given to Submit looks at
    // main->Canceled().
    for (const auto& r : state->requests) r->Cancel();
    Recognitions().Prune();
    return nullptr;
  }
  if (!state->slot) return nullptr;
  return PiecesOf(*state->slot, image, bounds);
}

// Boxes come in as fractions of the image with y upward, are measured in pixels with y downward,
// and leave in the units of bounds. Line numbers count just the observations that have text. Word
// numbers follow SplitWords, so a word without a box leaves a gap.
TextResultRecord* PiecesOf(const std::vector<vis::TextObservation>& observations, gfx::ImageRef image,
                           MivoRect bounds) {
  const int w = gfx::ImageWidth(image), h = gfx::ImageHeight(image);
  const OwnedPixelCopy pixels = PixelCopyOf(image);
  const PixelCopy& copy = pixels.copy;
  // Units of bounds per pixel: a picture 800 pixels wide shown at width 400 has a scale of 0.5,
  // and the radius below comes to 6 pixels.
  const double x_scale = bounds.width / w;
  const double y_scale = bounds.height / h;
  // Three points across, in pixels; held to the picture's width.
  const double radius_px = x_scale > 0 && std::isfinite(x_scale) ? std::ceil(3 / x_scale) : w;
  const int radius = static_cast<int>(std::clamp(radius_px, 0.0, static_cast<double>(w)));

  std::vector<Piece> pieces;
  int line = 0;
  for (const vis::TextObservation& obs : observations) {
    auto top = obs.TopCandidates(1);
    if (top.empty() || top[0]->String().empty()) continue;
    const vis::RecognizedText& text = *top[0];
    const std::string& str = text.String();
    const vis::NormalizedRect& lb = obs.bounding_box;
    LineSamples samples;
    // Floor and ceil widen the line to whole pixels, and the clamp comes before the cast because
    // int cannot hold every double. The raw edges may lie outside the picture; left and right are
    // cut to it.
    samples.raw_left = static_cast<int>(std::clamp(std::floor(lb.x * w), -1e9, 1e9));
    samples.raw_right = static_cast<int>(std::clamp(std::ceil((lb.x + lb.width) * w), -1e9, 1e9));
    samples.left = std::max(samples.raw_left, 0);
    samples.right = std::min(samples.raw_right, w);
    samples.step = std::max(1, (samples.right - samples.left) / 64);

    const std::vector<ByteRange> words = SplitWords(str);
    for (std::size_t word_no = 0; word_no < words.size(); ++word_no) {
      const ByteRange& wr = words[word_no];
      auto nb = text.BoundingBoxForRange(wr.start, wr.length);
      if (!nb) continue;
      // Turns y around: with h = 100, a box at y = 0.7 of height 0.1 has its top at pixel row 20.
      const WordBox box{nb->x * w, (1 - nb->y - nb->height) * h, nb->width * w, nb->height * h};
      const std::string_view word(str.data() + wr.start, wr.length);
      std::vector<ByteRange> chars;
      bool wide = false;
      for (sorn::unicode::GraphemeIterator it(word); !it.Done(); it.Next()) {
        chars.push_back({it.Offset(), it.Cluster().size()});
        wide = wide || StartsWithWideCharacter(it.Cluster());
      }
      std::optional<std::vector<ColumnRange>> vision_columns;
      // Character boxes are asked for just in words with a wide character. If one is missing the
      // whole list is dropped, since it has to match chars index by index.
      if (wide) {
        vision_columns.emplace();
        for (const ByteRange& ch : chars) {
          // Cluster offsets count from the start of the word, but the range refers to the whole
          // line, hence the added wr.start.
          auto cb = text.BoundingBoxForRange(wr.start + ch.start, ch.length);
          if (!cb) {
            vision_columns.reset();
            break;
          }
          vision_columns->push_back({static_cast<int>(std::max(0.0, cb->x * w)),
                                     static_cast<int>(std::max(1.0, cb->width * w))});
        }
      }
      WordPixels px = MeasureWordPixels(copy, box, samples, static_cast<int>(chars.size()),
                                        vision_columns ? &*vision_columns : nullptr, radius);
      // Right-to-left words stay whole.
      for (std::size_t i = 0; i < word.size();) {
        const auto d = sorn::unicode::DecodeRune(word.substr(i));
        // The first letter decides, so digits and punctuation before it are passed over. Dropping
        // the characters sends the word to the whole-word branch below.
        if (sorn::unicode::IsLetter(d.rune)) {
          if (RightToLeftLetter(d.rune)) px.characters.reset();
          break;
        }
        i += static_cast<std::size_t>(d.size);
      }
      // Pieces of a word share the height of its box; the pixels refine just the horizontal
      // extent.
      const double y = box.y * y_scale + bounds.y;
      const double height = box.height * y_scale;
      auto emit = [&](std::string piece_text, double x, double width) {
        pieces.push_back({std::move(piece_text), x, y, width, height, line, static_cast<int>(word_no), px.background,
                          px.border_above * y_scale, px.border_below * y_scale});
      };
      // Clusters and column ranges are walked with one index, so a split needs equal counts. Any
      // other word becomes a single piece.
      if (px.characters && px.characters->size() == chars.size()) {
        for (std::size_t i = 0; i < chars.size(); ++i) {
          const ColumnRange& cr = (*px.characters)[i];
          emit(std::string(word.substr(chars[i].start, chars[i].length)), cr.start * x_scale + bounds.x,
               cr.length * x_scale);
        }
      } else {
        // Uses the measured ink where there is some, else the recogniser's box. Both are in
        // pixels, so one scaling serves for either.
        const double x = (px.ink ? px.ink->start : box.x) * x_scale + bounds.x;
        const double width = (px.ink ? px.ink->length : box.width) * x_scale;
        emit(std::string(word), x, width);
      }
    }
    ++line;
  }
  return BuildResult(pieces);
}

}  // namespace mivo::vision::native
