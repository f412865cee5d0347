// Display columns and character steps over long lines: plain ASCII (walked in
// runs), and mixed text that needs grapheme segmentation.
#include <benchmark/benchmark.h>

#include <string>

#include "sorn/vim/columns.hpp"
#include "sorn/vim/testing/host.hpp"

namespace {

using sorn::vim::testing::StringText;

// Measures column computation, character stepping and the search for a line start on in-memory
// texts built before the timed loops. Mixed supplies text with a tab, multi-byte characters and a
// combining accent by repeating one piece. It appends whole pieces only, so a UTF-8 sequence is
// never cut, and the result can be longer than n when n is not a multiple of the piece.
std::string Mixed(std::size_t n) {
  // The piece is 16 bytes, so 1024 is met by exactly 64 copies. The literal is split after \xAD
  // because the hex escape would otherwise take the following e as another digit.
  static const std::string kPiece = "ab\tc\xE4\xB8\xAD" "e\xCC\x81 \xF0\x9F\x98\x80x";
  std::string s;
  while (s.size() < n) s += kPiece;
  return s;
}

void BM_ColumnFromAscii(benchmark::State& state) {
  StringText t(std::string(static_cast<std::size_t>(state.range(0)), 'x'));
  for (auto _ : state) {
    benchmark::DoNotOptimize(sorn::vim::ColumnFrom(t, 0, 0, t.Len(), 8));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ColumnFromAscii)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);

void BM_ColumnFromMixed(benchmark::State& state) {
  StringText t(Mixed(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    benchmark::DoNotOptimize(sorn::vim::ColumnFrom(t, 0, 0, t.Len(), 8));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ColumnFromMixed)->Arg(1 << 10)->Arg(1 << 16);

void BM_StepForwardMixed(benchmark::State& state) {
  StringText t(Mixed(1 << 14));
  for (auto _ : state) {
    int64_t steps = 0;
    // The loop ends only because next returns a larger offset each time; steps counts characters,
    // not bytes.
    for (int64_t p = 0; p < t.Len(); p = sorn::vim::next(t, p, t.Len())) ++steps;
    benchmark::DoNotOptimize(steps);
  }
  state.SetBytesProcessed(state.iterations() * (1 << 14));
}
BENCHMARK(BM_StepForwardMixed);

void BM_LineStartLongLine(benchmark::State& state) {
  StringText t("a\n" + std::string(1 << 20, 'x'));
  for (auto _ : state) {
    // The offset is near the end of the long line, whose start is offset 2, just after "a\n",
    // about a million bytes back.
    benchmark::DoNotOptimize(sorn::vim::LineStart(t, t.Len() - 10));
  }
}
BENCHMARK(BM_LineStartLongLine);

}  // namespace
