// Word, bracket, paragraph and line motions over large texts, fed as keys
// through a machine, and the scans they rest on.
#include <benchmark/benchmark.h>

#include <string>

#include "sorn/vim/keys.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/testing/host.hpp"
#include "sorn/vim/words.hpp"

namespace {

using sorn::vim::testing::Host;
using sorn::vim::testing::StringText;

std::string Prose(int lines) {
  std::string s;
  for (int i = 0; i < lines; ++i) {
    s += "The quick (brown) fox, jumps over the lazy dog. Again!\n";
    if (i % 10 == 9) s += "\n";
  }
  return s;
}

void Feed(sorn::vim::Machine& m, const std::string& keys) {
  for (const auto& k : sorn::vim::Keys(keys)) benchmark::DoNotOptimize(m.Feed(k));
}

// One key that walks many words: "1000w" from the text's start.
void BM_WordsForward(benchmark::State& state) {
  auto host = std::make_shared<Host>(Prose(2000));
  auto m = sorn::vim::New(host);
  for (auto _ : state) {
    host->SetCursor(0);
    Feed(*m, "1000w");
  }
}
BENCHMARK(BM_WordsForward);

void BM_WordsBack(benchmark::State& state) {
  std::string text = Prose(2000);
  auto host = std::make_shared<Host>(text);
  auto m = sorn::vim::New(host);
  for (auto _ : state) {
    host->SetCursor(static_cast<int64_t>(text.size()) - 2);
    Feed(*m, "1000b");
  }
}
BENCHMARK(BM_WordsBack);

// "%" from a bracket whose partner is a megabyte away.
void BM_MatchFarBracket(benchmark::State& state) {
  std::string text = "(" + std::string(1 << 20, 'x') + ")";
  StringText t(text);
  for (auto _ : state) benchmark::DoNotOptimize(sorn::vim::match(t, 0));
}
BENCHMARK(BM_MatchFarBracket);

// Sentences read their whole paragraph: one paragraph of state.range(0) lines.
void BM_SentenceForward(benchmark::State& state) {
  std::string text;
  for (int64_t i = 0; i < state.range(0); ++i) text += "One sentence here. Another one!\n";
  StringText t(text);
  for (auto _ : state) benchmark::DoNotOptimize(sorn::vim::sentenceForward(t, 0, 1));
}
BENCHMARK(BM_SentenceForward)->Arg(100)->Arg(10000);

void BM_ParagraphsForward(benchmark::State& state) {
  auto host = std::make_shared<Host>(Prose(20000));
  auto m = sorn::vim::New(host);
  for (auto _ : state) {
    host->SetCursor(0);
    Feed(*m, "500}");
  }
}
BENCHMARK(BM_ParagraphsForward);

// Vertical moves keep the goal column: "j" a thousand times on tabbed lines.
void BM_LinesDown(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "\tindented\tline with tabs\n";
  auto host = std::make_shared<Host>(text, 12);
  auto m = sorn::vim::New(host);
  for (auto _ : state) {
    host->SetCursor(12);
    Feed(*m, "gg");
    for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(m->Feed("j"));
  }
}
BENCHMARK(BM_LinesDown);

// Keys through a mapping table with a few hundred entries.
void BM_MappedKeys(benchmark::State& state) {
  auto host = std::make_shared<Host>(Prose(10));
  auto m = sorn::vim::New(host);
  for (char a = 'a'; a <= 'z'; ++a) {
    for (char b = 'a'; b <= 'z'; ++b) m->Map(sorn::vim::Mode::kNormal, std::string(",") + a + b, "l");
  }
  m->Map(sorn::vim::Mode::kNormal, "s", "w");
  for (auto _ : state) {
    host->SetCursor(0);
    Feed(*m, ",ab,zzss");
  }
}
BENCHMARK(BM_MappedKeys);

}  // namespace
