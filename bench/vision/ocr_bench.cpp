// Text recognition of a screen picture (window-2880x1800.png beside this
// file, or MIVO_BENCH_FRAME) as the stand-in does it for a hints scan: the
// fast level, the picture laid out once and its lines read at once on the
// cores the process may use. The anchor, in the same run, is one engine of
// the same library laying out and reading the whole picture on one thread
// (what the tesseract command does). BM_Recognition times both in one loop
// and reports ours / anchor, whether our answer was the same on one thread
// as on all of them, and counts the words: found by both, and those found
// by one only. The x2 variants read the picture scaled to 5760 x 3600.
//
// Where other processes keep the cores busy, the measured ratio says little
// about what reading at once gains; so it also reports the processor time
// of the layout, of each line read alone and of the anchor, and from them
// the ratio reached on 2 and on all the process's cores when those are idle
// (projected_ratio_N_cores: the lines handed out longest first).
// MIVO_BENCH_LIST_WORDS=1 lists the words found by one side only.
//
// BM_Layout times the layout alone on one thread and on all. BM_CancelLatency
// reads the scaled picture on warm engines and cancels the request after
// 500 ms, as a scan's deadline does; it reports how long after the cancel
// the read returned.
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
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "macshim/vision/engine.hpp"
#include "macshim/vision/grey.hpp"
#include "macshim/vision/lineread.hpp"
#include "macshim/vision/page.hpp"
#include "macshim/vision/parallel.hpp"
#include "macshim/vision/vision.hpp"
#include "bench/vision/png_image.hpp"

namespace {

namespace bmp = macshim::bitmap;
namespace vis = macshim::vision;
using Clock = std::chrono::steady_clock;

bmp::ImageRef LoadPicture() {
  const char* env = std::getenv("MIVO_BENCH_FRAME");
  return mivo::bench::ReadPng(env != nullptr ? env : MIVO_BENCH_FRAME);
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

// The picture as the stand-in turns it grey for a fast read.
vis::internal::GreyImage GreyOf(bmp::ImageRef image) { return vis::internal::Grey(image, 1).value(); }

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

// The anchor: one engine of the same library over the whole grey picture,
// laying it out itself, on one thread.
std::vector<Word> ReadWhole(bmp::ImageRef image) {
  const vis::internal::GreyImage g = GreyOf(image);
  static tesseract::TessBaseAPI* api = [] {
    auto* a = new tesseract::TessBaseAPI();
    if (a->Init(vis::engine::DataPath().c_str(), "eng", tesseract::OEM_LSTM_ONLY) != 0) std::fprintf(stderr, "no engine\n");
    return a;
  }();
  api->SetPageSegMode(tesseract::PSM_AUTO);
  api->SetImage(g.pix.data(), g.width, g.height, 1, static_cast<int>(g.bytes_per_row));
  api->SetSourceResolution(144);
  std::vector<Word> out;
  if (api->Recognize(nullptr) != 0) return out;
  std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
  if (!it) return out;
  int line = -1;
  do {
    if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) ++line;
    if (it->Confidence(tesseract::RIL_WORD) < 20) continue;  // as the stand-in leaves them out
    std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!text || !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
    Word w{Trimmed(text.get())};
    if (w.text.empty()) continue;
    w.line = std::max(0, line);
    w.x = (left + right) / 2.0;
    w.y = (top + bottom) / 2.0;
    out.push_back(std::move(w));
  } while (it->Next(tesseract::RIL_WORD));
  return out;
}

// Ours: the stand-in's fast text request, on `workers` threads (0: one per
// core).
std::vector<Word> ReadOurs(bmp::ImageRef image, int workers = 0) {
  auto request = std::make_shared<vis::TextRequest>();
  request->recognition_level = vis::RecognitionLevel::kFast;
  request->uses_language_correction = false;
  request->workers = workers;
  std::string error;
  if (!vis::Perform(image, {request}, &error)) std::fprintf(stderr, "ours: %s\n", error.c_str());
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

int Unmatched(const std::vector<Word>& words, const std::vector<bool>& matched) {
  int n = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (matched[i]) continue;
    if (std::getenv("MIVO_BENCH_LIST_WORDS") != nullptr) {
      std::fprintf(stderr, "  %s at %.0f,%.0f\n", words[i].text.c_str(), words[i].x, words[i].y);
    }
    ++n;
  }
  return n;
}

bool SameWords(const std::vector<Word>& a, const std::vector<Word>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].text != b[i].text || a[i].x != b[i].x || a[i].y != b[i].y || a[i].line != b[i].line) return false;
  }
  return true;
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The processor time of the layout and of each line read alone, in
// milliseconds, and that of the anchor; all on one thread, so that a busy
// machine lengthens them less than it does waits.
struct Costs {
  double prepare = 0;  // grey picture and layout
  std::vector<double> lines;
  double whole = 0;
};

Costs MeasureCosts(bmp::ImageRef image) {
  Costs costs;
  double t = ThreadCpuMs();
  const vis::internal::GreyImage g = GreyOf(image);
  const auto page = vis::page::Page::Analyse(g.View(), 1);
  costs.prepare = ThreadCpuMs() - t;
  std::vector<vis::engine::Line> lines;
  std::string error;
  vis::engine::Request base;
  base.languages = "eng";
  base.data_path = vis::engine::DataPath();
  for (std::size_t i = 0; page && i < page->Lines().size(); ++i) {
    t = ThreadCpuMs();
    lines.clear();
    vis::internal::ReadPageLine(*page, i, base, lines, error);  // as a text request reads it
    costs.lines.push_back(ThreadCpuMs() - t);
  }
  t = ThreadCpuMs();
  ReadWhole(image);
  costs.whole = ThreadCpuMs() - t;
  return costs;
}

// The time the lines take on n idle cores, the longest handed out first.
double Makespan(std::vector<double> lines, int n) {
  std::sort(lines.rbegin(), lines.rend());
  std::vector<double> load(static_cast<std::size_t>(std::max(1, n)), 0);
  for (double l : lines) *std::min_element(load.begin(), load.end()) += l;
  return *std::max_element(load.begin(), load.end());
}

void BM_Recognition(benchmark::State& state) {
  bmp::ImageRef image = Picture(static_cast<int>(state.range(0)));
  if (image == nullptr) return state.SkipWithError("benchmark picture not available");
  Clock::duration ours{}, anchor{};
  std::vector<Word> mine, theirs;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    mine = ReadOurs(image);
    const auto t1 = Clock::now();
    theirs = ReadWhole(image);
    const auto t2 = Clock::now();
    ours += t1 - t0;
    anchor += t2 - t1;
  }
  const auto mine_matched = Matched(mine, theirs), theirs_matched = Matched(theirs, mine);
  const double iters = static_cast<double>(state.iterations());
  const double ours_ms = std::chrono::duration<double, std::milli>(ours).count() / iters;
  const double anchor_ms = std::chrono::duration<double, std::milli>(anchor).count() / iters;
  const int cores = vis::AllowedCores();
  state.counters["ours_ms"] = ours_ms;
  state.counters["anchor_ms"] = anchor_ms;
  state.counters["ratio"] = anchor_ms > 0 ? ours_ms / anchor_ms : 0;
  state.counters["same_on_one_thread"] = SameWords(ReadOurs(image, 1), mine) ? 1 : 0;
  // The same lines on idle cores, from their processor times.
  const Costs costs = MeasureCosts(image);
  double sum = 0;
  for (double l : costs.lines) sum += l;
  state.counters["cpu_layout_ms"] = costs.prepare;
  state.counters["cpu_lines_ms"] = sum;
  state.counters["cpu_whole_ms"] = costs.whole;
  for (int n : {2, cores}) {
    state.counters["projected_ratio_" + std::to_string(n) + "_cores"] =
        (costs.prepare + Makespan(costs.lines, n)) / costs.whole;
  }
  state.counters["cores"] = cores;
  state.counters["words"] = static_cast<double>(theirs.size());
  state.counters["lines_anchor"] = Lines(theirs);
  state.counters["lines_ours"] = Lines(mine);
  state.counters["both"] = static_cast<double>(std::count(mine_matched.begin(), mine_matched.end(), true));
  state.counters["only_ours"] = Unmatched(mine, mine_matched);
  state.counters["only_anchor"] = Unmatched(theirs, theirs_matched);
}

void BM_Layout(benchmark::State& state) {
  bmp::ImageRef image = Picture(static_cast<int>(state.range(0)));
  if (image == nullptr) return state.SkipWithError("benchmark picture not available");
  const vis::internal::GreyImage g = GreyOf(image);
  const int workers = state.range(1) == 0 ? vis::AllowedCores() : static_cast<int>(state.range(1));
  std::size_t lines = 0, rectangles = 0;
  for (auto _ : state) {
    const auto page = vis::page::Page::Analyse(g.View(), workers);
    lines = page->Lines().size();
    rectangles = page->Rectangles().size();
  }
  state.counters["threads"] = workers;
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["rectangles"] = static_cast<double>(rectangles);
}

void BM_CancelLatency(benchmark::State& state) {
  bmp::ImageRef image = Picture(2);
  if (image == nullptr) return state.SkipWithError("benchmark picture not available");
  ReadOurs(image);  // the engines start outside the measure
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

BENCHMARK(BM_Recognition)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Layout)->Args({1, 1})->Args({1, 0})->Args({2, 1})->Args({2, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CancelLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

