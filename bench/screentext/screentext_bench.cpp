// Building the screen text from recognised words, and the questions asked of
// it on every key: nearest position, application text, edits.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "internal/domain/screentext/testwords.hpp"
#include "internal/domain/screentext/text.hpp"

namespace {

using mivo::screentext::New;
using mivo::screentext::Word;

// A screen of n words: three columns of paragraphs (a sidebar, an editor
// with indented lines and a notes panel), 8-pixel characters, 20-pixel lines.
std::vector<Word> Screen(int n) {
  std::vector<Word> words;
  const int columns[] = {0, 320, 1120};
  const int widths[] = {240, 720, 400};
  unsigned seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  int line_no = 1;
  int y[] = {0, 0, 0};
  for (int c = 0; static_cast<int>(words.size()) < n; c = (c + 1) % 3) {
    // One paragraph of 3 to 8 lines in column c.
    const int lines = 3 + next() % 6;
    for (int l = 0; l < lines && static_cast<int>(words.size()) < n; ++l, ++line_no) {
      int x = columns[c] + (c == 1 ? 32 * (next() % 3) : 0);
      while (x < columns[c] + widths[c] && static_cast<int>(words.size()) < n) {
        std::string text(2 + next() % 7, 'a');
        for (char& ch : text) ch = static_cast<char>('a' + next() % 26);
        words.push_back(mivo::screentext::testwords::Boxed(text, x, y[c], 8, 16, line_no));
        x += 8 * static_cast<int>(text.size()) + 8;
      }
      y[c] += 20;
    }
    y[c] += 40;
  }
  return words;
}

void BM_New(benchmark::State& state) {
  const std::vector<Word> words = Screen(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto t = New(words);
    benchmark::DoNotOptimize(t);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_New)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_Nearest(benchmark::State& state) {
  auto t = New(Screen(static_cast<int>(state.range(0))));
  int x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(t->Nearest({x, 400}));
    x = (x + 37) % 1600;
  }
}
BENCHMARK(BM_Nearest)->Arg(500)->Arg(5000);

void BM_AppText(benchmark::State& state) {
  auto t = New(Screen(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    benchmark::DoNotOptimize(t->AppText(0, t->Len()));
    benchmark::DoNotOptimize(t->AppChars(0, t->Len()));
  }
  state.SetBytesProcessed(state.iterations() * t->Len());
}
BENCHMARK(BM_AppText)->Arg(500)->Arg(5000);

void BM_Edit(benchmark::State& state) {
  auto t = New(Screen(static_cast<int>(state.range(0))));
  const int64_t mid = t->Len() / 2;
  for (auto _ : state) {
    auto e = t->Edit({{mid, mid + 3, "hello"}});
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_Edit)->Arg(500)->Arg(5000);

}  // namespace
