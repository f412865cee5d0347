// Text recognition of a screen picture (window-2880x1800.png beside this
// file, or MIVO_BENCH_FRAME) as the stand-in does it for a hints scan: the
// fast level, the picture cut into bands read at once on the cores the
// process may use. The anchor, in the same run, is one engine over the whole
// picture through the same library (what the stand-in did before reading in
// bands). BM_BandsRatio times both in one loop and reports ours / anchor,
// and counts the words: found by both, and those found by one only, with
// how many of them lie within a line of a band's cut (where reading in bands
// may differ). The x2 variants read the picture scaled to 5760 x 3600.
//
// Where other processes keep the cores busy, the measured ratio says little
// about what reading in bands gains; so it also reports the processor time
// of each band read alone and of the anchor (cpu_bands_ms, cpu_whole_ms),
// and from them the ratio the bands would reach on 2 and on all the
// process's cores when those are idle (projected_ratio_N_cores: the bands
// handed out costliest first, plus preparing the picture and the plan).
// MIVO_BENCH_LIST_WORDS=1 lists the words found by one side only.
//
// BM_CancelLatency reads the scaled picture on warm engines and cancels the
// request after 500 ms, as a scan's deadline does; it reports how long
// after the cancel the read returned: the engines stop within the word they
// read, but not while they lay out a band's page.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "macshim/bitmap/bitmap.hpp"
#include "macshim/vision/bands.hpp"
#include "macshim/vision/engine.hpp"
#include "macshim/vision/vision.hpp"

namespace {

namespace bmp = macshim::bitmap;
namespace vis = macshim::vision;
using Clock = std::chrono::steady_clock;

bmp::ImageRef LoadPicture() {
  const char* env = std::getenv("MIVO_BENCH_FRAME");
  const std::string path = env != nullptr ? env : MIVO_BENCH_FRAME;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
    std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), png.message);
    return nullptr;
  }
  png.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr) == 0) {
    std::fprintf(stderr, "cannot decode %s: %s\n", path.c_str(), png.message);
    return nullptr;
  }
  return bmp::ImageCreate(static_cast<int>(png.width), static_cast<int>(png.height), 4 * std::size_t{png.width},
                          bmp::kBitmapRGBA, rgba);
}

// The picture, scaled by factor (1: as read).
bmp::ImageRef Picture(int factor) {
  static bmp::ImageRef pictures[3] = {};
  if (pictures[factor] != nullptr) return pictures[factor];
  bmp::ImageRef base = pictures[1] != nullptr ? pictures[1] : (pictures[1] = LoadPicture());
  if (factor == 1 || base == nullptr) return base;
  const int w = bmp::ImageWidth(base) * factor, h = bmp::ImageHeight(base) * factor;
  bmp::Context* c = bmp::BitmapContextCreate(nullptr, w, h, 8, 0, bmp::ColorSpace::kDeviceRGB, bmp::kBitmapRGBA);
  bmp::ContextSetInterpolationQuality(c, 3);
  bmp::ContextDrawImage(c, {0, 0, static_cast<double>(w), static_cast<double>(h)}, base);
  pictures[factor] = bmp::BitmapContextCreateImage(c);
  bmp::ContextRelease(c);
  return pictures[factor];
}

struct Grey {
  int width = 0, height = 0;
  std::size_t bytes_per_row = 0;
  std::vector<std::uint8_t> pix;
};

// The picture as 8-bit grey on white, as the stand-in prepares it.
Grey GreyOf(bmp::ImageRef image) {
  Grey g;
  g.width = bmp::ImageWidth(image);
  g.height = bmp::ImageHeight(image);
  bmp::Context* c = bmp::BitmapContextCreate(nullptr, g.width, g.height, 8, 0, bmp::ColorSpace::kDeviceGray,
                                             bmp::kBitmapGray);
  const bmp::Rect all{0, 0, static_cast<double>(g.width), static_cast<double>(g.height)};
  bmp::ContextFillRect(c, all, {1, 1, 1, 1});
  bmp::ContextDrawImage(c, all, image);
  bmp::ImageRef out = bmp::BitmapContextCreateImage(c);
  bmp::ContextRelease(c);
  g.bytes_per_row = bmp::ImageBytesPerRow(out);
  g.pix = *bmp::ImageCopyData(out);
  bmp::ImageRelease(out);
  return g;
}

// A recognised word and where its middle lies, in pixels.
struct Word {
  std::string text;
  double x = 0, y = 0;
  int line = 0;  // the recognised line it belongs to
};

// The lines that hold a word.
int Lines(const std::vector<Word>& words) {
  std::vector<int> seen;
  for (const Word& w : words) seen.push_back(w.line);
  std::sort(seen.begin(), seen.end());
  return static_cast<int>(std::unique(seen.begin(), seen.end()) - seen.begin());
}

// The text without blanks around it (the engine reads some rules as blank
// glyphs).
std::string Trimmed(std::string s) {
  auto blank = [](unsigned char c) { return c == ' ' || c == 0xC2 || c == 0xA0 || (c >= 0x09 && c <= 0x0D); };
  while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && blank(static_cast<unsigned char>(s[start]))) ++start;
  return s.substr(start);
}

// A request for the engine over the rows [top, bottom) of a grey picture,
// as the stand-in makes it at the fast level.
vis::engine::Request EngineRequest(const Grey& g, int top, int bottom) {
  vis::engine::Request req;
  req.grey = g.pix.data() + static_cast<std::size_t>(top) * g.bytes_per_row;
  req.width = g.width;
  req.height = bottom - top;
  req.bytes_per_row = static_cast<int>(g.bytes_per_row);
  req.languages = "eng";
  req.data_path = vis::engine::DataPath();
  req.pixels_per_inch = 144;
  return req;
}

// The anchor: one engine over the whole grey picture.
std::vector<Word> ReadWhole(bmp::ImageRef image) {
  const Grey g = GreyOf(image);
  const vis::engine::Request req = EngineRequest(g, 0, g.height);
  std::vector<vis::engine::Line> lines;
  std::string error;
  if (!vis::engine::Recognize(req, lines, error)) std::fprintf(stderr, "anchor: %s\n", error.c_str());
  std::vector<Word> out;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    for (const auto& word : lines[n].words) {
      if (word.confidence < 20 || word.glyphs.empty()) continue;  // as the stand-in leaves them out
      Word w;
      w.line = static_cast<int>(n);
      int top = word.glyphs[0].top, bottom = word.glyphs[0].bottom;
      for (const auto& glyph : word.glyphs) {
        w.text += glyph.text;
        top = std::min(top, glyph.top);
        bottom = std::max(bottom, glyph.bottom);
      }
      w.text = Trimmed(std::move(w.text));
      if (w.text.empty()) continue;  // a rule read as blanks
      w.x = (word.glyphs.front().left + word.glyphs.back().right) / 2.0;
      w.y = (top + bottom) / 2.0;
      out.push_back(std::move(w));
    }
  }
  return out;
}

// Ours: the stand-in's fast text request.
std::vector<Word> ReadInBands(bmp::ImageRef image) {
  auto request = std::make_shared<vis::TextRequest>();
  request->recognition_level = vis::RecognitionLevel::kFast;
  request->uses_language_correction = false;
  std::string error;
  if (!vis::Perform(image, {request}, &error)) std::fprintf(stderr, "bands: %s\n", error.c_str());
  const double w = bmp::ImageWidth(image), h = bmp::ImageHeight(image);
  std::vector<Word> out;
  const auto observations = request->Results().value_or(std::vector<vis::TextObservation>{});
  for (std::size_t n = 0; n < observations.size(); ++n) {
    const vis::RecognizedText& text = observations[n].candidates.at(0);
    const std::string& s = text.String();
    for (std::size_t start = 0; start < s.size();) {
      const std::size_t end = std::min(s.find(' ', start), s.size());
      if (end > start) {
        const auto box = text.BoundingBoxForRange(start, end - start);
        Word word{Trimmed(s.substr(start, end - start))};
        word.line = static_cast<int>(n);
        if (box) {
          word.x = (box->x + box->width / 2) * w;
          word.y = (1 - box->y - box->height / 2) * h;
        }
        out.push_back(std::move(word));
      }
      start = end + 1;
    }
  }
  return out;
}

// Words of a matched to words of b: same text, middles within 8 pixels.
std::vector<bool> Matched(const std::vector<Word>& a, const std::vector<Word>& b) {
  std::multimap<std::string, std::size_t> by_text;
  for (std::size_t i = 0; i < b.size(); ++i) by_text.emplace(b[i].text, i);
  std::vector<bool> used(b.size()), out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto [lo, hi] = by_text.equal_range(a[i].text);
    for (auto it = lo; it != hi; ++it) {
      const Word& o = b[it->second];
      if (!used[it->second] && std::abs(o.x - a[i].x) <= 8 && std::abs(o.y - a[i].y) <= 8) {
        used[it->second] = true;
        out[i] = true;
        break;
      }
    }
  }
  return out;
}

struct Difference {
  int unmatched = 0;
  int near_cuts = 0;  // within a line of a band's cut
};

Difference Unmatched(const std::vector<Word>& words, const std::vector<bool>& matched,
                     const std::vector<int>& cuts, int line_rows) {
  Difference d;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (matched[i]) continue;
    if (std::getenv("MIVO_BENCH_LIST_WORDS") != nullptr) {
      std::fprintf(stderr, "  %s at %.0f,%.0f\n", words[i].text.c_str(), words[i].x, words[i].y);
    }
    ++d.unmatched;
    if (std::any_of(cuts.begin(), cuts.end(), [&](int c) { return std::abs(words[i].y - c) <= line_rows; })) {
      ++d.near_cuts;
    }
  }
  return d;
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The processor time each band takes to read alone, in milliseconds, and
// that of one engine over the whole picture; both on one thread, so that a
// busy machine lengthens them less than it does waits.
struct Costs {
  double prepare = 0;  // grey picture and plan
  std::vector<double> bands;
  double whole = 0;
};

Costs MeasureCosts(bmp::ImageRef image) {
  Costs costs;
  double t = ThreadCpuMs();
  const Grey g = GreyOf(image);
  const auto plan = vis::bands::PlanBands(g.pix.data(), g.width, g.height, g.bytes_per_row, vis::bands::PlanFor(1));
  costs.prepare = ThreadCpuMs() - t;
  std::vector<vis::engine::Line> lines;
  std::string error;
  for (const auto& band : plan) {
    const vis::engine::Request req = EngineRequest(g, band.top, band.bottom);
    lines.clear();
    t = ThreadCpuMs();
    vis::engine::Recognize(req, lines, error);
    costs.bands.push_back(ThreadCpuMs() - t);
  }
  t = ThreadCpuMs();
  ReadWhole(image);
  costs.whole = ThreadCpuMs() - t;
  return costs;
}

// The time the bands take on n idle cores, the costliest handed out first.
double Makespan(std::vector<double> bands, int n) {
  std::sort(bands.rbegin(), bands.rend());
  std::vector<double> load(static_cast<std::size_t>(std::max(1, n)), 0);
  for (double b : bands) *std::min_element(load.begin(), load.end()) += b;
  return *std::max_element(load.begin(), load.end());
}

void BM_BandsRatio(benchmark::State& state) {
  bmp::ImageRef image = Picture(static_cast<int>(state.range(0)));
  if (image == nullptr) return state.SkipWithError("benchmark picture not available");
  Clock::duration ours{}, anchor{};
  std::vector<Word> mine, theirs;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    mine = ReadInBands(image);
    const auto t1 = Clock::now();
    theirs = ReadWhole(image);
    const auto t2 = Clock::now();
    ours += t1 - t0;
    anchor += t2 - t1;
  }
  const Grey g = GreyOf(image);
  const vis::bands::Plan how = vis::bands::PlanFor(1);
  const auto plan = vis::bands::PlanBands(g.pix.data(), g.width, g.height, g.bytes_per_row, how);
  std::vector<int> cuts;
  for (std::size_t i = 1; i < plan.size(); ++i) cuts.push_back(plan[i].core_top);
  const auto mine_matched = Matched(mine, theirs), theirs_matched = Matched(theirs, mine);
  const Difference only_mine = Unmatched(mine, mine_matched, cuts, how.line_rows);
  const Difference only_theirs = Unmatched(theirs, theirs_matched, cuts, how.line_rows);
  const double iters = static_cast<double>(state.iterations());
  const double ours_ms = std::chrono::duration<double, std::milli>(ours).count() / iters;
  const double anchor_ms = std::chrono::duration<double, std::milli>(anchor).count() / iters;
  state.counters["ours_ms"] = ours_ms;
  state.counters["anchor_ms"] = anchor_ms;
  state.counters["ratio"] = anchor_ms > 0 ? ours_ms / anchor_ms : 0;
  state.counters["bands"] = static_cast<double>(plan.size());
  // The same bands on idle cores, from their processor times.
  const Costs costs = MeasureCosts(image);
  double sum = 0;
  for (double b : costs.bands) sum += b;
  state.counters["cpu_bands_ms"] = sum;
  state.counters["cpu_whole_ms"] = costs.whole;
  for (int n : {2, how.max_bands}) {
    state.counters["projected_ratio_" + std::to_string(n) + "_cores"] =
        (costs.prepare + Makespan(costs.bands, n)) / costs.whole;
  }
  state.counters["cores"] = how.max_bands;
  state.counters["words"] = static_cast<double>(theirs.size());
  state.counters["lines_anchor"] = Lines(theirs);
  state.counters["lines_ours"] = Lines(mine);
  state.counters["both"] = static_cast<double>(std::count(mine_matched.begin(), mine_matched.end(), true));
  state.counters["only_ours"] = only_mine.unmatched;
  state.counters["only_ours_at_cuts"] = only_mine.near_cuts;
  state.counters["only_anchor"] = only_theirs.unmatched;
  state.counters["only_anchor_at_cuts"] = only_theirs.near_cuts;
}

void BM_CancelLatency(benchmark::State& state) {
  bmp::ImageRef image = Picture(2);
  if (image == nullptr) return state.SkipWithError("benchmark picture not available");
  ReadInBands(image);  // the engines start outside the measure
  double worst_ms = 0, total_ms = 0;
  for (auto _ : state) {
    auto request = std::make_shared<vis::TextRequest>();
    request->recognition_level = vis::RecognitionLevel::kFast;
    std::atomic<bool> done{false};
    Clock::time_point canceled_at{};
    std::thread canceler([&] {
      const auto until = Clock::now() + std::chrono::milliseconds(500);
      while (!done.load() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      canceled_at = Clock::now();
      request->Cancel();
    });
    std::string error;
    vis::Perform(image, {request}, &error);
    const auto returned = Clock::now();
    done = true;
    canceler.join();
    const double late = std::max(0.0, std::chrono::duration<double, std::milli>(returned - canceled_at).count());
    worst_ms = std::max(worst_ms, late);
    total_ms += late;
  }
  state.counters["after_cancel_ms"] = total_ms / static_cast<double>(state.iterations());
  state.counters["worst_after_cancel_ms"] = worst_ms;
}

BENCHMARK(BM_BandsRatio)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CancelLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

