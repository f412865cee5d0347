// :%s/foo/bar/g and :g/pat/d over a 100,000-line text (and :g at 400,000;
// :%s/foo/bar/g also over a text where "foo" is twice as dense), beside the same
// commands run by real Vim headless on the same file. Each benchmark reports
// the engine's fastest run of the command (engine_us, the machine over the
// in-memory test host, whose work is counted too), Vim's fastest of its runs
// (vim_us, measured inside Vim with reltime so that start-up and reading the
// file are not counted) and their ratio (engine / Vim; below 1 is faster).
// The fastest run is the one least disturbed by other work on the machine,
// on both sides. Without a vim binary on PATH only the engine is measured.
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
#include <string_view>
#include <vector>

#include "sorn/vim/machine.hpp"
#include "sorn/vim/testing/host.hpp"

namespace sorn::vim {
namespace {

// A text to run over: its number of lines, and whether "foo" is dense.
struct Spec {
  int lines;
  bool dense = false;
  auto operator<=>(const Spec&) const = default;
};

// Lines of words from a small vocabulary; "marker" ends every 100th line.
// "foo" is one word in 14, about 39,000 matches in 100,000 lines; the dense
// vocabulary has three words in 20 that hold it ("foo", "food", "seafood"),
// about 83,000.
const std::string& Corpus(Spec spec) {
  static std::map<Spec, std::string> texts;
  std::string& text = texts[spec];
  if (text.empty()) {
    static const std::vector<std::string_view> kWords = {"alpha", "beta", "gamma", "delta", "omega",
                                                         "int",   "return", "value", "foo", "bar",
                                                         "x",     "=",     "count", "index"};
    static const std::vector<std::string_view> kDenseWords = [] {
      std::vector<std::string_view> w = kWords;
      w.insert(w.end(), {"food", "seafood", "sum", "if", "y", "list"});
      return w;
    }();
    const std::vector<std::string_view>& words = spec.dense ? kDenseWords : kWords;
    std::mt19937 rng(7);
    std::string& s = text;
    s.reserve(static_cast<std::size_t>(spec.lines) * 48);
    for (int i = 0; i < spec.lines; ++i) {
      int n = 3 + static_cast<int>(rng() % 6);
      s += "    ";
      for (int w = 0; w < n; ++w) {
        if (w > 0) s += ' ';
        s += words[rng() % words.size()];
      }
      if (i % 100 == 0) s += " marker";
      if (i + 1 < spec.lines) s += '\n';
    }
  }
  return text;
}

// Occurrences of "foo" in the text, taken without overlap.
int64_t Matches(const std::string& text) {
  int64_t n = 0;
  for (std::size_t at = text.find("foo"); at != std::string::npos; at = text.find("foo", at + 3)) ++n;
  return n;
}

// The corpus as a file for Vim to open; removed again when the benchmark
// exits, so runs leave nothing in the temporary folder.
class CorpusPath {
 public:
  explicit CorpusPath(Spec spec)
      : path_("/tmp/vim_ex_bench_" + std::to_string(getpid()) + "_" + std::to_string(spec.lines) +
              (spec.dense ? "_dense" : "") + ".txt") {
    std::ofstream f(path_, std::ios::binary);
    f << Corpus(spec) << '\n';
  }
  ~CorpusPath() { std::remove(path_.c_str()); }
  CorpusPath(const CorpusPath&) = delete;
  CorpusPath& operator=(const CorpusPath&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string& CorpusFile(Spec spec) {
  static std::map<Spec, std::unique_ptr<CorpusPath>> files;
  std::unique_ptr<CorpusPath>& file = files[spec];
  if (!file) file = std::make_unique<CorpusPath>(spec);
  return file->path();
}

bool HaveVim() {
  static const bool have = std::system("command -v vim >/dev/null 2>&1") == 0;
  return have;
}

// Microseconds of the fastest of ten runs of the ex command in Vim, each over
// a fresh copy of the text.
double VimMicros(const std::string& cmd, Spec spec) {
  static std::map<std::pair<std::string, Spec>, double> cache;
  if (auto it = cache.find({cmd, spec}); it != cache.end()) return it->second;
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
      << "let g:best = -1.0\n"
      << "for g:i in range(10)\n"
      << "  silent %d _\n  call setline(1, g:lines)\n  call cursor(1, 1)\n"
      << "  let g:t = reltime()\n"
      << "  silent execute '" << quoted << "'\n"
      << "  let g:s = reltimefloat(reltime(g:t))\n"
      << "  if g:best < 0 || g:s < g:best | let g:best = g:s | endif\n"
      << "endfor\n"
      << "call writefile([string(g:best * 1000000.0)], '" << out << "')\n"
      << "qa!\n";
    s.close();
    std::string run = "vim -Nu NONE -i NONE -n -es -S " + script + " " + CorpusFile(spec) + " </dev/null >/dev/null 2>&1";
    if (std::system(run.c_str()) == 0) {
      std::ifstream in(out);
      in >> result;
    }
    std::remove(script.c_str());
    std::remove(out.c_str());
  }
  cache[{cmd, spec}] = result;
  return result;
}

// One host and machine serve every iteration, as an editor's do: the
// command's change is undone between iterations (untimed), so each run starts
// from the same text with the memory a host in use already holds. A few
// untimed rounds first bring the heap there, as Vim's first runs do for it:
// on a virtual machine where a fresh page costs tens of microseconds, the
// first rounds of a large change would otherwise time the page faults.
void BM_Ex(benchmark::State& state, const std::string& cmd, Spec spec) {
  double best_us = -1;
  int64_t length = 0;
  auto host = std::make_shared<testing::Host>(Corpus(spec), 0);
  host->KeepApplied(false);
  std::unique_ptr<Machine> m = New(host);
  // The options Vim runs with below.
  m->IgnoreCase(false, false);
  // Runs the command and undoes it; answers its microseconds, or -1 after
  // reporting an error.
  auto round = [&]() -> double {
    auto start = std::chrono::steady_clock::now();
    Error err = m->Ex(cmd);
    double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    if (err) {
      state.SkipWithError(err.Text().c_str());
      return -1;
    }
    length = host->GetText()->Len();
    if (UndoStep undone = host->Undo(); undone.err || host->str().size() != Corpus(spec).size()) {
      state.SkipWithError("the change could not be undone");
      return -1;
    }
    host->SetCursor(0);
    return us;
  };
  for (int i = 0; i < 3; ++i) {
    if (round() < 0) return;
  }
  for (auto _ : state) {
    double us = round();
    if (us < 0) return;
    if (best_us < 0 || us < best_us) best_us = us;
  }
  state.counters["length"] = static_cast<double>(length);
  if (cmd.find("foo") != std::string::npos) state.counters["foo"] = static_cast<double>(Matches(Corpus(spec)));
  state.counters["engine_us"] = best_us;
  double vim = VimMicros(cmd, spec);
  if (vim <= 0 || best_us <= 0) return;
  state.counters["vim_us"] = vim;
  state.counters["ratio"] = best_us / vim;
}

BENCHMARK_CAPTURE(BM_Ex, substitute_all, std::string("%s/foo/bar/g"), Spec{100'000})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ex, substitute_all_dense, std::string("%s/foo/bar/g"), Spec{100'000, true})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ex, substitute_first, std::string("%s/foo/bar/"), Spec{100'000})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ex, global_delete_sparse, std::string("g/marker/d"), Spec{100'000})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ex, global_delete_dense, std::string("g/omega/d"), Spec{100'000})->Unit(benchmark::kMillisecond);
// Four times the lines: the engine's time grows in step with the text.
BENCHMARK_CAPTURE(BM_Ex, global_delete_sparse_400k, std::string("g/marker/d"), Spec{400'000})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorn::vim
