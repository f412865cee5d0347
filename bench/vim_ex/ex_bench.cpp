// :%s/foo/bar/g and :g/pat/d over a 100,000-line text (and :g at 400,000), beside the same
// commands run by real Vim headless on the same file. Each benchmark reports
// the engine's time per command (engine_us, the machine over the in-memory
// test host, whose work is counted too), Vim's (vim_us, measured inside Vim
// with reltime so that start-up and reading the file are not counted) and
// their ratio (engine / Vim; below 1 is faster). Without a vim binary on PATH
// only the engine is measured.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "sorn/vim/machine.hpp"
#include "sorn/vim/testing/host.hpp"

namespace sorn::vim {
namespace {

// Lines of words from a small vocabulary ("foo" on about a third of them);
// "marker" ends every 100th line.
const std::string& Corpus(int lines) {
  static std::map<int, std::string> texts;
  std::string& text = texts[lines];
  if (text.empty()) {
    static const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "omega", "int",   "return",
                                         "value", "foo",  "bar",   "x",     "=",     "count", "index"};
    std::mt19937 rng(7);
    std::string& s = text;
    s.reserve(static_cast<std::size_t>(lines) * 48);
    for (int i = 0; i < lines; ++i) {
      int words = 3 + static_cast<int>(rng() % 6);
      s += "    ";
      for (int w = 0; w < words; ++w) {
        if (w > 0) s += ' ';
        s += kWords[rng() % (sizeof kWords / sizeof kWords[0])];
      }
      if (i % 100 == 0) s += " marker";
      if (i + 1 < lines) s += '\n';
    }
  }
  return text;
}

// The corpus as a file for Vim to open; removed again when the benchmark
// exits, so runs leave nothing in the temporary folder.
class CorpusPath {
 public:
  explicit CorpusPath(int lines)
      : path_("/tmp/vim_ex_bench_" + std::to_string(getpid()) + "_" + std::to_string(lines) + ".txt") {
    std::ofstream f(path_, std::ios::binary);
    f << Corpus(lines) << '\n';
  }
  ~CorpusPath() { std::remove(path_.c_str()); }
  CorpusPath(const CorpusPath&) = delete;
  CorpusPath& operator=(const CorpusPath&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string& CorpusFile(int lines) {
  static std::map<int, std::unique_ptr<CorpusPath>> files;
  std::unique_ptr<CorpusPath>& file = files[lines];
  if (!file) file = std::make_unique<CorpusPath>(lines);
  return file->path();
}

bool HaveVim() {
  static const bool have = std::system("command -v vim >/dev/null 2>&1") == 0;
  return have;
}

// Microseconds of one run of the ex command in Vim, over a fresh copy of the
// text each time.
double VimMicros(const std::string& cmd, int lines) {
  static std::map<std::pair<std::string, int>, double> cache;
  if (auto it = cache.find({cmd, lines}); it != cache.end()) return it->second;
  double result = -1;
  if (HaveVim()) {
    std::string pid = std::to_string(getpid());
    std::string script = "/tmp/vim_ex_bench_" + pid + ".vim";
    std::string out = "/tmp/vim_ex_bench_" + pid + ".out";
    std::string quoted;
    for (char c : cmd) quoted += (c == '\'') ? std::string("''") : std::string(1, c);
    std::ofstream s(script);
    s << "set nomore noignorecase nosmartcase nohlsearch undolevels=1000\n"
      << "let g:lines = getline(1, '$')\n"
      << "let g:total = 0.0\n"
      << "for g:i in range(5)\n"
      << "  silent %d _\n  call setline(1, g:lines)\n  call cursor(1, 1)\n"
      << "  let g:t = reltime()\n"
      << "  silent execute '" << quoted << "'\n"
      << "  let g:total += reltimefloat(reltime(g:t))\n"
      << "endfor\n"
      << "call writefile([string(g:total * 1000000.0 / 5)], '" << out << "')\n"
      << "qa!\n";
    s.close();
    std::string run = "vim -Nu NONE -i NONE -n -es -S " + script + " " + CorpusFile(lines) + " </dev/null >/dev/null 2>&1";
    if (std::system(run.c_str()) == 0) {
      std::ifstream in(out);
      in >> result;
    }
    std::remove(script.c_str());
    std::remove(out.c_str());
  }
  cache[{cmd, lines}] = result;
  return result;
}

// One host and machine serve every iteration, as an editor's do: the
// command's change is undone between iterations (untimed), so each run starts
// from the same text with the memory a host in use already holds.
void BM_Ex(benchmark::State& state, const std::string& cmd, int lines) {
  double total_us = 0;
  int64_t length = 0;
  auto host = std::make_shared<testing::Host>(Corpus(lines), 0);
  std::unique_ptr<Machine> m = New(host);
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    Error err = m->Ex(cmd);
    total_us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    if (err) {
      state.SkipWithError(err.Text().c_str());
      return;
    }
    state.PauseTiming();
    length = host->GetText()->Len();
    if (UndoStep undone = host->Undo(); undone.err || host->str().size() != Corpus(lines).size()) {
      state.SkipWithError("the change could not be undone");
      return;
    }
    host->SetCursor(0);
    state.ResumeTiming();
  }
  state.counters["length"] = static_cast<double>(length);
  double engine_us = state.iterations() > 0 ? total_us / static_cast<double>(state.iterations()) : 0;
  double vim = VimMicros(cmd, lines);
  if (vim <= 0) return;
  state.counters["engine_us"] = engine_us;
  state.counters["vim_us"] = vim;
  state.counters["ratio"] = engine_us / vim;
}

BENCHMARK_CAPTURE(BM_Ex, substitute_all, std::string("%s/foo/bar/g"), 100'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ex, substitute_first, std::string("%s/foo/bar/"), 100'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ex, global_delete_sparse, std::string("g/marker/d"), 100'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ex, global_delete_dense, std::string("g/omega/d"), 100'000)->Unit(benchmark::kMillisecond);
// Four times the lines: the engine's time grows in step with the text.
BENCHMARK_CAPTURE(BM_Ex, global_delete_sparse_400k, std::string("g/marker/d"), 400'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorn::vim
