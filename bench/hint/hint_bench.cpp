// Label generation, hint search and narrowing over 10, 1,000 and 20,000
// elements. Label generation and narrowing by a typed prefix also run their
// JavaScript anchor (anchor.js beside this file) under node in the same run:
// those benchmarks report their own median (ns), node's (node_ns) and the
// ratio (ns / node_ns; below 1 is faster), after checking that node's answer
// matches the C++ one (see ReportAgainstNode). Without node on PATH only the
// C++ side is measured.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "internal/domain/hint/collection.hpp"
#include "internal/domain/hint/generator.hpp"
#include "internal/domain/hint/labels.hpp"
#include "internal/domain/hint/manager.hpp"

namespace mivo::hint {
namespace {

// 30 characters: 27,000 labels at most, enough for every size here.
constexpr std::string_view kChars = "abcdefghijklmnopqrstuvwxyz0123";

const char* const kWords[] = {"Save", "Open File", "Café au lait", "Straße", "HTMLParser", "quickSave",
                              "Preferences", "Жук", "Reload page", "new tab"};

std::vector<element::ElementPtr> Elements(std::size_t n) {
  std::vector<element::ElementPtr> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const int x = static_cast<int>(i % 200) * 9, y = static_cast<int>(i / 200) * 9;
    out.push_back(element::NewElement("e" + std::to_string(i), geom::R(x, y, x + 8, y + 8), "AXButton",
                                      element::WithTitle(std::string(kWords[i % 10]) + " " + std::to_string(i)),
                                      element::WithDescription(i % 3 == 0 ? "button" : ""))
                      .value());
  }
  return out;
}

std::unique_ptr<AlphabetGenerator> Generator(LabelDirection d) {
  auto g = NewAlphabetGenerator(kChars, d).value();
  return g;
}

void BM_Generate(benchmark::State& state) {
  const auto elems = Elements(static_cast<std::size_t>(state.range(0)));
  auto g = Generator(LabelDirection::kNormal);
  for (auto _ : state) {
    auto hints = g->Generate(ctx::Context::Background(), elems);
    benchmark::DoNotOptimize(hints);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Generate)->Arg(10)->Arg(1000)->Arg(20000);

void BM_ComputeLabelsUncached(benchmark::State& state) {
  std::vector<std::string> chars;
  for (char c : kChars) chars.emplace_back(1, static_cast<char>(std::toupper(c)));
  const auto direction = state.range(1) == 0 ? LabelDirection::kNormal : LabelDirection::kReverse;
  for (auto _ : state) {
    auto labels = ComputeLabels(chars, static_cast<std::size_t>(state.range(0)), direction,
                                state.range(2) ? LabelAlternation::kHalves : LabelAlternation::kNone);
    benchmark::DoNotOptimize(labels);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ComputeLabelsUncached)->ArgsProduct({{10, 1000, 20000}, {0, 1}, {0, 1}});

CollectionPtr Hints(std::size_t n) {
  auto g = Generator(LabelDirection::kNormal);
  return NewCollection(g->Generate(ctx::Context::Background(), Elements(n)).value());
}

// Warm: the search texts are folded once per collection, then reused by
// every keystroke.
void BM_FilterBySearch(benchmark::State& state) {
  const CollectionPtr c = Hints(static_cast<std::size_t>(state.range(0)));
  c->FilterBySearch("x");
  for (auto _ : state) {
    benchmark::DoNotOptimize(c->FilterBySearch("sav"));
    benchmark::DoNotOptimize(c->FilterBySearch("of"));
    benchmark::DoNotOptimize(c->FilterBySearch("cafe a"));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 3);
}
BENCHMARK(BM_FilterBySearch)->Arg(10)->Arg(1000)->Arg(20000);

// Cold: the first search of a collection, folding every element text.
void BM_FirstSearch(benchmark::State& state) {
  const auto elems = Elements(static_cast<std::size_t>(state.range(0)));
  auto g = Generator(LabelDirection::kNormal);
  const auto hints = g->Generate(ctx::Context::Background(), elems).value();
  for (auto _ : state) {
    state.PauseTiming();
    const CollectionPtr c = NewCollection(hints);
    state.ResumeTiming();
    benchmark::DoNotOptimize(c->FilterBySearch("sav"));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FirstSearch)->Arg(10)->Arg(1000)->Arg(20000);

void BM_FilterByPrefix(benchmark::State& state) {
  const CollectionPtr c = Hints(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(c->FilterByPrefix("b"));
}
BENCHMARK(BM_FilterByPrefix)->Arg(10)->Arg(1000)->Arg(20000);

// --- Anchored against JavaScript --------------------------------------------

#ifndef MIVO_HINT_BENCH_DIR
#define MIVO_HINT_BENCH_DIR "."
#endif

struct NodeResult {
  double ns = -1;  // median per operation; negative when node did not run
  std::vector<std::string> labels;
};

bool HaveNode() {
  static const bool have = std::system("command -v node >/dev/null 2>&1") == 0;
  return have;
}

// Runs anchor.js once for each argument list and remembers the answer.
NodeResult RunNode(const std::string& args) {
  static std::map<std::string, NodeResult> cache;
  if (auto it = cache.find(args); it != cache.end()) return it->second;
  NodeResult result;
  if (HaveNode()) {
    const std::string cmd = "node '" MIVO_HINT_BENCH_DIR "/anchor.js' " + args + " 2>/dev/null";
    if (FILE* p = popen(cmd.c_str(), "r")) {
      std::string out;
      char buf[1 << 16];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
      std::size_t count = 0;
      std::istringstream in(out);
      std::string line;
      if (pclose(p) != 0 || !(in >> result.ns >> count) || !std::getline(in, line)) result.ns = -1;
      while (result.ns > 0 && std::getline(in, line)) result.labels.push_back(line);
      if (result.labels.size() != count) result.ns = -1;
    }
  }
  cache[args] = result;
  return result;
}

// Times `per_batch` calls of fn per benchmark iteration and answers the
// median nanoseconds of one call.
template <class F>
double MedianNanos(benchmark::State& state, int per_batch, F&& fn) {
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < per_batch; ++i) fn();
    samples.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                      per_batch);
  }
  if (samples.empty()) return 0;
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2), samples.end());
  return samples[samples.size() / 2];
}

// How node's answer must agree with the C++ one before the times are put side
// by side.
enum class Agreement {
  // The same labels in the same order: both sides filtered the same list.
  kSameLabels,
  // As many labels of each length. The anchor is a plain breadth-first
  // generator, as a script would write it: it expands the first short labels
  // and keeps the last ones (LJ LK LL over the home row), where ComputeLabels
  // keeps the first (AA AS AD). Both are prefix-free codes with the same
  // number of labels of each length, which is what sets the work.
  kSameLengths,
};

std::map<std::size_t, std::size_t> LengthHistogram(const std::vector<std::string>& labels) {
  std::map<std::size_t, std::size_t> out;
  for (const std::string& l : labels) ++out[l.size()];
  return out;
}

// No label is another's prefix (nor equal to it).
bool PrefixFree(std::vector<std::string> labels) {
  std::sort(labels.begin(), labels.end());
  for (std::size_t i = 1; i < labels.size(); ++i) {
    if (labels[i].starts_with(labels[i - 1])) return false;
  }
  return true;
}

std::string ShowHistogram(const std::map<std::size_t, std::size_t>& h) {
  std::string out;
  for (const auto& [len, n] : h) out += (out.empty() ? "" : " ") + std::to_string(len) + ":" + std::to_string(n);
  return out;
}

// Reports the median beside node's, or says why there is no anchor; refuses
// the comparison when node's answer does not agree with ours.
void ReportAgainstNode(benchmark::State& state, double ns, const std::vector<std::string>& ours,
                       const std::string& node_args, Agreement agreement) {
  state.counters["ns"] = ns;
  const NodeResult node = RunNode(node_args);
  if (node.ns <= 0) {
    state.SetLabel("no node: anchor skipped");
    return;
  }
  if (agreement == Agreement::kSameLabels && node.labels != ours) {
    std::size_t i = 0;
    while (i < ours.size() && i < node.labels.size() && ours[i] == node.labels[i]) ++i;
    const std::string error = "node answered " + std::to_string(node.labels.size()) + " labels, C++ " +
                              std::to_string(ours.size()) + "; first difference at " + std::to_string(i);
    state.SkipWithError(error.c_str());
    return;
  }
  if (agreement == Agreement::kSameLengths && LengthHistogram(node.labels) != LengthHistogram(ours)) {
    const std::string error = "label lengths differ: node " + ShowHistogram(LengthHistogram(node.labels)) +
                              ", C++ " + ShowHistogram(LengthHistogram(ours));
    state.SkipWithError(error.c_str());
    return;
  }
  if (agreement == Agreement::kSameLengths && !(PrefixFree(node.labels) && PrefixFree(ours))) {
    state.SkipWithError(PrefixFree(ours) ? "node's labels are not prefix-free" : "the C++ labels are not prefix-free");
    return;
  }
  state.SetLabel(ShowHistogram(LengthHistogram(ours)));
  state.counters["node_ns"] = node.ns;
  state.counters["ratio"] = ns / node.ns;
}

std::vector<std::string> Strings(const LabelList& labels) { return {labels.begin(), labels.end()}; }

constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::vector<std::string> Characters(std::string_view chars) {
  std::vector<std::string> out;
  for (char c : chars) out.emplace_back(1, c);
  return out;
}

// n labels over the characters, computed afresh (no cache), beside a
// breadth-first generator in JavaScript: nine home-row characters and 700
// labels, and the 26 letters and 17,000 labels (23 of two letters, the rest
// of three).
void BM_LabelsAgainstNode(benchmark::State& state, std::string_view chars, std::size_t n) {
  const std::vector<std::string> characters = Characters(chars);
  const int per_batch = n > 1000 ? 2 : 20;
  const double ns = MedianNanos(state, per_batch, [&] {
    auto labels = ComputeLabels(characters, n, LabelDirection::kNormal, LabelAlternation::kNone);
    benchmark::DoNotOptimize(labels);
  });
  const auto ours = Strings(ComputeLabels(characters, n, LabelDirection::kNormal, LabelAlternation::kNone));
  ReportAgainstNode(state, ns, ours, "labels " + std::string(chars) + " " + std::to_string(n), Agreement::kSameLengths);
}
BENCHMARK_CAPTURE(BM_LabelsAgainstNode, home_row_700, "ASDFGHJKL", 700);
BENCHMARK_CAPTURE(BM_LabelsAgainstNode, letters_17000, kLetters, 17000);

// n hints labelled over the 26 letters, shortest labels first, without going
// through the generator (whose cap is 26^3): 20,000 give 17,479 labels of
// three letters and 2,521 of four, so "a" keeps the 676 from AAA to AZZ.
CollectionPtr LetterHints(std::size_t n) {
  const auto labels = ComputeLabels(Characters(kLetters), n, LabelDirection::kNormal, LabelAlternation::kNone);
  const auto elems = Elements(n);
  std::vector<HintPtr> hints;
  hints.reserve(n);
  for (std::size_t i = 0; i < n; ++i) hints.push_back(NewHint(std::string(labels[i]), elems[i], elems[i]->Center()).value());
  return NewCollection(std::move(hints));
}

// Narrowing 20,000 hints by a typed prefix that keeps 676, beside the same
// filter over the same labels in JavaScript.
void BM_NarrowAgainstNode(benchmark::State& state) {
  const CollectionPtr c = LetterHints(20000);
  const double ns = MedianNanos(state, 20, [&] {
    auto kept = c->FilterByPrefix("a");
    benchmark::DoNotOptimize(kept);
  });
  std::vector<std::string> ours;
  for (const HintPtr& h : c->FilterByPrefix("a")) ours.push_back(h->Label());
  ReportAgainstNode(state, ns, ours, "filter " + std::string(kLetters) + " 20000 a", Agreement::kSameLabels);
}
BENCHMARK(BM_NarrowAgainstNode);

// A user typing labels key by key into the hint manager over 2,000 hints:
// every label in turn, from a fresh activation, each key timed alone. Reports
// the median and 99th percentile of one key.
void BM_NarrowKeyByKey(benchmark::State& state) {
  const CollectionPtr c = LetterHints(2000);
  syncutil::OwnedMutex mu;
  std::unique_lock lock(mu);
  Manager manager(logging::Discard(), &mu);
  std::size_t drawn = 0;
  manager.SetUpdateCallback([&](const std::vector<HintPtr>& hints) { drawn += hints.size(); });
  std::vector<double> samples;
  std::size_t next = 0;
  for (auto _ : state) {
    const HintPtr& target = c->All()[next++ % c->Count()];
    state.PauseTiming();
    (void)manager.SetHints(c);
    state.ResumeTiming();
    for (char key : target->Label()) {
      const auto start = std::chrono::steady_clock::now();
      auto result = manager.HandleInput(std::string_view(&key, 1));
      samples.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
      benchmark::DoNotOptimize(result);
    }
  }
  benchmark::DoNotOptimize(drawn);
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  state.counters["p50_ns"] = samples[samples.size() / 2];
  state.counters["p99_ns"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  state.counters["keys"] = static_cast<double>(samples.size());
}
BENCHMARK(BM_NarrowKeyByKey)->Iterations(4000);

}  // namespace
}  // namespace mivo::hint
