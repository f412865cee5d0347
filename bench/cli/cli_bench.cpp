// Start-up of the command line as whole processes: `mivo --version`, and
// `mivo status` with no daemon (it must fail at once with
// IPC_SERVER_NOT_RUNNING), each against /bin/true in the same run. Every
// iteration spawns the anchor and then mivo, so both see the same machine;
// the counters are medians: wall milliseconds, page faults and CPU
// milliseconds of each, and the ratio of the wall medians (mivo / true).
//
// The program is first dropped from the page cache, so it is read back as
// an installed program would be: how the linker happened to write it into
// the cache changes how many pages each fault maps.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Run {
  double wall_ms = 0;
  double cpu_ms = 0;
  long faults = 0;
  int status = -1;
};

// Spawns argv with its output into the files given (or /dev/null) and waits.
Run Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const std::string& out = "/dev/null", const std::string& err = "/dev/null") {
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Run run;
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) std::abort();
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
  }
  run.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  run.cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  run.faults = usage.ru_minflt + usage.ru_majflt;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

void DropFromPageCache(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

// A private home and temporary directory: no daemon answers there.
struct Sandbox {
  Sandbox() {
    char tmpl[] = "/tmp/mivo-cli-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    fs::create_directories(dir + "/home");
    env = {"HOME=" + dir + "/home", "TMPDIR=" + dir, "PATH=/usr/bin:/bin"};
  }
  ~Sandbox() { fs::remove_all(dir); }
  std::string dir;
  std::vector<std::string> env;
};

void Compare(benchmark::State& state, const std::vector<std::string>& mivo_args, int want_status,
             const std::string& want_stderr) {
  Sandbox box;
  static bool dropped = false;
  if (!dropped) {
    DropFromPageCache(MIVO_PATH);
    dropped = true;
  }
  std::vector<std::string> argv{MIVO_PATH};
  argv.insert(argv.end(), mivo_args.begin(), mivo_args.end());
  // Once with its output kept: the command must do what it is measured for.
  const Run check = Spawn(argv, box.env, box.dir + "/out", box.dir + "/err");
  std::stringstream err;
  err << std::ifstream(box.dir + "/err").rdbuf();
  if (check.status != want_status || err.str().find(want_stderr) == std::string::npos) {
    state.SkipWithError(("unexpected result: status " + std::to_string(check.status) + ", " + err.str()).c_str());
    return;
  }
  std::vector<double> mivo_ms, true_ms, mivo_cpu, true_cpu, mivo_faults, true_faults;
  for (auto _ : state) {
    const Run anchor = Spawn({"/bin/true"}, box.env);
    const Run run = Spawn(argv, box.env);
    state.SetIterationTime(run.wall_ms / 1e3);
    true_ms.push_back(anchor.wall_ms);
    true_cpu.push_back(anchor.cpu_ms);
    true_faults.push_back(static_cast<double>(anchor.faults));
    mivo_ms.push_back(run.wall_ms);
    mivo_cpu.push_back(run.cpu_ms);
    mivo_faults.push_back(static_cast<double>(run.faults));
  }
  const double m = Median(mivo_ms), t = Median(true_ms);
  state.counters["mivo_ms"] = m;
  state.counters["true_ms"] = t;
  state.counters["ratio"] = t > 0 ? m / t : 0;
  state.counters["mivo_faults"] = Median(mivo_faults);
  state.counters["true_faults"] = Median(true_faults);
  state.counters["mivo_cpu_ms"] = Median(mivo_cpu);
  state.counters["true_cpu_ms"] = Median(true_cpu);
}

void BM_Version(benchmark::State& state) { Compare(state, {"--version"}, 0, ""); }
BENCHMARK(BM_Version)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

void BM_StatusWithoutDaemon(benchmark::State& state) {
  Compare(state, {"status"}, 1, "[IPC_SERVER_NOT_RUNNING]");
}
BENCHMARK(BM_StatusWithoutDaemon)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace
