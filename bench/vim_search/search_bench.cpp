// Search and find-all over a 100,000-line text, beside the same searches run
// by real Vim headless on the same file. Each benchmark reports the engine's
// time per operation, Vim's (vim_us, measured inside Vim with reltime so that
// start-up is not counted) and their ratio (engine / Vim; below 1 is faster).
// Without a vim binary on PATH only the engine is measured.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include "sorn/vim/pattern.hpp"
#include "sorn/vim/testing/host.hpp"

namespace sorn::vim {
namespace {

constexpr int kLines = 100'000;

// Lines of words from a small vocabulary; "needle" and "needles42" appear
// only on the last line, "target" on every 1000th line.
const std::string& Corpus() {
  static const std::string text = [] {
    static const char* const kWords[] = {"alpha", "beta",  "gamma", "delta", "omega", "int",
                                         "return", "value", "foo",   "bar",   "x",     "=",
                                         "(",     ")",     "{",     "}",     "count", "index"};
    std::mt19937 rng(42);
    std::string s;
    s.reserve(kLines * 48);
    for (int i = 0; i < kLines; ++i) {
      int words = 3 + static_cast<int>(rng() % 8);
      s += "    ";
      for (int w = 0; w < words; ++w) {
        if (w > 0) s += ' ';
        s += kWords[rng() % std::size(kWords)];
      }
      if (i % 1000 == 999) s += " target";
      if (i == kLines - 1) s += " needle needles42";
      s += '\n';
    }
    return s;
  }();
  return text;
}

const std::string& CorpusFile() {
  static const std::string path = [] {
    static std::string p = "/tmp/vim_search_bench_" + std::to_string(getpid()) + ".txt";
    std::ofstream(p, std::ios::binary) << Corpus();
    std::atexit([] { std::remove(p.c_str()); });
    return p;
  }();
  return path;
}

bool HaveVim() {
  static const bool have = std::system("command -v vim >/dev/null 2>&1") == 0;
  return have;
}

// Microseconds per operation as Vim measures it: `op` is "search" (the first
// match from the top, repeated) or "all" (every match counted with :s///gn).
double VimMicros(const std::string& op, const std::string& pat) {
  static std::map<std::string, double> cache;
  std::string key = op + "\n" + pat;
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  double result = -1;
  if (HaveVim()) {
    std::string pid = std::to_string(getpid());
    std::string script = "/tmp/vim_search_bench_" + pid + ".vim";
    std::string out = "/tmp/vim_search_bench_" + pid + ".out";
    std::string quoted;  // as a single-quoted Vim string
    for (char c : pat) quoted += (c == '\'') ? std::string("''") : std::string(1, c);
    std::ofstream s(script);
    s << "set nomore noignorecase nosmartcase nohlsearch wrapscan\n"
      << "let g:pat = '" << quoted << "'\n"
      << "let g:n = " << (op == "search" ? 20 : 3) << "\n"
      << "let g:t = reltime()\n"
      << "for g:i in range(g:n)\n";
    if (op == "search") {
      s << "  call cursor(1, 1)\n  call search(g:pat, 'W')\n";
    } else {
      s << "  silent execute '%s/' . escape(g:pat, '/') . '//gne'\n";
    }
    s << "endfor\n"
      << "call writefile([string(reltimefloat(reltime(g:t)) * 1000000.0 / g:n)], '" << out << "')\n"
      << "qa!\n";
    s.close();
    std::string cmd = "vim -Nu NONE -i NONE -n -es -S " + script + " " + CorpusFile() +
                      " </dev/null >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) {
      std::ifstream in(out);
      in >> result;
    }
    std::remove(script.c_str());
    std::remove(out.c_str());
  }
  cache[key] = result;
  return result;
}

std::shared_ptr<const pattern> Compile(const std::string& pat) {
  auto p = compile(pat, "", false, nullptr);
  if (!p) std::abort();
  return *p;
}

void Report(benchmark::State& state, double engine_us, const std::string& op,
            const std::string& pat) {
  double vim = VimMicros(op, pat);
  if (vim <= 0) return;
  state.counters["vim_us"] = vim;
  state.counters["engine_us"] = engine_us;
  state.counters["ratio"] = engine_us / vim;
}

template <typename Fn>
double Time(benchmark::State& state, Fn fn) {
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) fn();
  double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                  .count();
  return state.iterations() > 0 ? us / static_cast<double>(state.iterations()) : 0;
}

// The first match from the top of the text, found only on the last line.
void BM_SearchToTheEnd(benchmark::State& state, const std::string& pat) {
  testing::StringText t(Corpus());
  auto p = Compile(pat);
  int64_t found = 0;
  double us = Time(state, [&] {
    std::optional<int64_t> hit = p->first(t, 1, t.Len() + 1);
    found = hit.value_or(-1);
    benchmark::DoNotOptimize(found);
  });
  if (found < 0) state.SkipWithError("no match");
  Report(state, us, "search", pat);
}

// Every match of the text.
void BM_FindAll(benchmark::State& state, const std::string& pat) {
  testing::StringText t(Corpus());
  auto p = Compile(pat);
  size_t n = 0;
  double us = Time(state, [&] {
    n = 0;
    p->each(t, 0, t.Len(), 1, [&](const Submatch&) {
      ++n;
      return true;
    });
    benchmark::DoNotOptimize(n);
  });
  state.counters["matches"] = static_cast<double>(n);
  Report(state, us, "all", pat);
}

BENCHMARK_CAPTURE(BM_SearchToTheEnd, literal, std::string("needle"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SearchToTheEnd, word, std::string("\\<needle\\>"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SearchToTheEnd, regex, std::string("needles\\d\\+"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SearchToTheEnd, alternation, std::string("needle\\|zzz"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FindAll, literal, std::string("target"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindAll, frequent, std::string("alpha"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindAll, regex, std::string("\\<[a-z]\\+a\\>"))->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorn::vim

BENCHMARK_MAIN();
