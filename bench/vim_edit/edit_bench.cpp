// Editing commands over large texts: text objects that scan far (tags,
// brackets), typing in insert mode, line puts with counts and joins.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "sorn/vim/keys.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/region.hpp"
#include "sorn/vim/testing/host.hpp"

namespace {

using sorn::vim::Key;
using sorn::vim::testing::Host;
using sorn::vim::testing::StringText;

// Exercises the editor at two levels: text objects are looked up directly on a StringText, while
// typing, puts and joins go through Type, which parses a key string and feeds the keys to a
// Machine one by one. Parsing the key string is therefore part of those timings. Benchmarks that
// change text build a new Host and Machine in each iteration with the clock paused, since text
// left from one round would enlarge the next.
void Type(sorn::vim::Machine& m, const std::string& keys) {
  for (const Key& k : sorn::vim::Keys(keys)) benchmark::DoNotOptimize(m.Feed(k));
}

// Nested tags with attributes, the cursor in the innermost text.
std::string Markup(std::size_t n) {
  // The quoted attribute contains a > and <br/> closes itself, so pairing tags takes more than
  // matching angle brackets.
  std::string s;
  while (s.size() < n) s += "<div class=\"a>b\"><p>some text <br/> more</p></div>\n";
  return s + "<b>x</b>";
}

void BM_InnerTagAtTheEnd(benchmark::State& state) {
  StringText t(Markup(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    sorn::vim::region r;
    // The text ends in the eight characters <b>x</b>, so Len() - 5 is the position of the x.
    benchmark::DoNotOptimize(sorn::vim::textObject(t, t.Len() - 5, 1, "it", &r));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InnerTagAtTheEnd)->Arg(1 << 12)->Arg(1 << 16)->Arg(1 << 20);

void BM_InnerBlockAroundLines(benchmark::State& state) {
  std::string s = "f() {\n";
  while (s.size() < static_cast<std::size_t>(state.range(0))) s += "  call(a, [b, c]);\n";
  s += "}\n";
  StringText t(s);
  for (auto _ : state) {
    sorn::vim::region r;
    // The middle of the text lies among the call lines, whose brackets balance within each line,
    // so the enclosing braces are found only on the first and last lines.
    benchmark::DoNotOptimize(sorn::vim::textObject(t, t.Len() / 2, 1, "i{", &r));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InnerBlockAroundLines)->Arg(1 << 12)->Arg(1 << 16);

void BM_TypeALine(benchmark::State& state) {
  const std::string line = "the quick brown fox jumps over the lazy dog (and more) ";
  for (auto _ : state) {
    state.PauseTiming();
    auto host = std::make_shared<Host>("");
    auto m = sorn::vim::New(host);
    // The line is 55 characters long, so typing it twice reaches 110 and passes this width.
    m->TextWidth(72);
    state.ResumeTiming();
    Type(*m, "i" + line + line + "<CR>" + line + "<Esc>");
  }
}
BENCHMARK(BM_TypeALine);

void BM_PutLinesWithCount(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto host = std::make_shared<Host>("one line of text\nanother");
    auto m = sorn::vim::New(host);
    state.ResumeTiming();
    // With Arg 100 the keys begin yj100p: yj yanks both lines, and the digits after it are the
    // count for p, which adds 200 lines.
    Type(*m, "yj" + std::to_string(state.range(0)) + "pG" + std::to_string(state.range(0)) + "J");
  }
}
BENCHMARK(BM_PutLinesWithCount)->Arg(100)->Arg(10000);

}  // namespace
