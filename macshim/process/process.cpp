/*
 * Runs a command through an in-process answer or as a real child process. Run looks up the last
 * part of the path among the answers set by SetAnswer, then among the built-in ones, and calls
 * Spawn only when neither has it. Spawn feeds stdin and collects both outputs in one poll loop,
 * which a timeout or a Canceller on another thread can cut short. g_mu guards the table of set
 * answers.
 */
#include "macshim/process/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "macshim/desktop/desktop.hpp"

extern char** environ;

namespace macshim::process {
namespace {

std::mutex g_mu;
std::map<std::string, Answer>& Answers() {
  static std::map<std::string, Answer> answers;
  return answers;
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Result Success() {
  Result r;
  r.started = true;
  r.exit_status = 0;
  return r;
}

// The stand-in's own answers for commands of the platform.
std::optional<Answer> BuiltinAnswer(const std::string& name) {
  if (name == "pbcopy") {
    return Answer([](const Command& c) {
      desktop::Desktop::Current().Write([&](desktop::State& s) {
        s.pasteboard = c.stdin_text;
        ++s.pasteboard_changes;
      });
      desktop::Desktop::Current().Journal("pasteboard", {{"op", std::string("write")}, {"text", c.stdin_text}});
      return Success();
    });
  }
  if (name == "open" || name == "tccutil" || name == "launchctl") return Answer([](const Command&) { return Success(); });
  return std::nullopt;
}

std::string Joined(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += (out.empty() ? "" : " ") + a;
  return out;
}

}  // namespace

Canceller::Canceller() {
  // Without a pipe both ends are -1, which poll ignores; the flag and WaitFor still work.
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
}

Canceller::~Canceller() {
  for (int fd : pipe_) {
    if (fd >= 0) close(fd);
  }
}

void Canceller::Cancel() {
  {
    std::scoped_lock lock(mu_);
    if (cancelled_) return;
    // The flag is set before the byte is written, so a thread woken by the pipe finds Cancelled()
    // true. Later calls return early, so at most one byte is written.
    cancelled_ = true;
  }
  if (pipe_[1] >= 0) {
    const char byte = 1;
    (void)!write(pipe_[1], &byte, 1);
  }
  cv_.notify_all();
}

bool Canceller::Cancelled() const {
  std::scoped_lock lock(mu_);
  return cancelled_;
}

bool Canceller::WaitFor(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  // Returns true once cancelled, also when that happened before the call, and false when the
  // timeout passes first.
  return cv_.wait_for(lock, timeout, [this] { return cancelled_; });
}

namespace {

Result Spawn(const Command& c) {
  Result r;
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0) {
    r.error = std::strerror(errno);
    return r;
  }
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    r.error = std::strerror(errno);
    close(in[0]);
    close(in[1]);
    return r;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The pipe ends are close-on-exec, but the copies made by dup2 are not, so the child keeps just
  // these as its standard streams.
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  std::vector<std::string> env_storage;
  for (char** e = environ; *e; ++e) env_storage.emplace_back(*e);
  for (const std::string& add : c.env) {
    // The key keeps its equals sign: adding HOME=/x removes an inherited HOME=... but leaves
    // HOMEDIR=... alone.
    const std::string key = add.substr(0, add.find('=') + 1);
    std::erase_if(env_storage, [&](const std::string& e) { return e.starts_with(key); });
    env_storage.push_back(add);
  }
  std::vector<char*> argv{const_cast<char*>(c.path.c_str())};
  for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env_storage) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, c.path.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop the child's ends, or its own copies of the write ends would keep the
  // reads below from ever seeing end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    r.error = std::strerror(rc);
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return r;
  }
  r.started = true;
  // A child that closes its stdin early then makes write fail with EPIPE instead of killing this
  // process. The setting applies to the whole process and stays in place.
  signal(SIGPIPE, SIG_IGN);
  std::size_t written = 0;
  int in_fd = in[1];
  if (c.stdin_text.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    // A blocking write of a long text could hang while the child itself waits for its output to be
    // read.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  const auto deadline = std::chrono::steady_clock::now() + c.timeout;
  int open_fds = 2;
  char buf[4096];
  const int cancel_fd = c.cancel ? c.cancel->fd() : -1;
  // The loop ends when both outputs reach end of file and stdin is closed, not when the child
  // exits; a grandchild holding an output open keeps it going.
  while (open_fds > 0 || in_fd >= 0) {
    if (c.cancel && c.cancel->Cancelled()) {
      r.killed = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[4] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in_fd, POLLOUT, 0}, {cancel_fd, POLLIN, 0}};
    int wait_ms = -1;
    if (c.timeout.count() > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // A timeout of 0 or less means no limit. The remainder is cut to whole milliseconds, so less
      // than one left counts as timed out.
      if (left.count() <= 0) {
        r.timed_out = true;
        kill(pid, SIGKILL);
        break;
      }
      wait_ms = static_cast<int>(left.count());
    }
    if (poll(fds, 4, wait_ms) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? r.stdout_text : r.stderr_text).append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        (i == 0 ? out[0] : err[0]) = -1;
        --open_fds;
      }
    }
    if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(in_fd, c.stdin_text.data() + written, c.stdin_text.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // On a real write error the rest of the input is given up by counting it as written; stdin
      // is closed and output is still collected.
      if (n < 0 && errno != EAGAIN && errno != EINTR) written = c.stdin_text.size();
      if (written >= c.stdin_text.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
  }
  for (int fd : {out[0], err[0], in_fd}) {
    if (fd >= 0) close(fd);
  }
  int status = 0;
  // Reaps the child in every case, also after a kill, so no zombie stays behind. A child ended by
  // a signal gets exit status -1.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace

Result Run(const Command& command) {
  const std::string name = NameOf(command.path);
  std::optional<Answer> answer;
  {
    std::scoped_lock lock(g_mu);
    // The answer is copied so that it runs without the lock and may call SetAnswer or Run itself.
    if (auto it = Answers().find(name); it != Answers().end()) answer = it->second;
  }
  if (!answer) answer = BuiltinAnswer(name);
  if (!answer) return Spawn(command);
  Result r = (*answer)(command);
  // Only answered commands are journalled; spawned ones have returned above.
  desktop::Desktop::Current().Journal("command", {{"name", name},
                                                  {"args", Joined(command.args)},
                                                  {"argc", static_cast<std::int64_t>(command.args.size())},
                                                  {"exit_status", static_cast<std::int64_t>(r.exit_status)}});
  return r;
}

// An empty optional removes the set answer, so the name falls back to a built-in answer or a real
// process.
void SetAnswer(const std::string& name, std::optional<Answer> answer) {
  std::scoped_lock lock(g_mu);
  if (answer) {
    Answers()[name] = std::move(*answer);
  } else {
    Answers().erase(name);
  }
}

void ClearAnswers() {
  std::scoped_lock lock(g_mu);
  Answers().clear();
}

}  // namespace macshim::process
