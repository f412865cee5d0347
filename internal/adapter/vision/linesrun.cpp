// The parent side of the lines helper: starting the child, feeding it and
// collecting its answer.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "internal/adapter/vision/lineshelper.hpp"
#include "internal/adapter/vision/vision_native.hpp"
#include "internal/syncutil/syncutil.hpp"

namespace mivo::vision {

namespace {

// The largest answer read from a child.
constexpr std::size_t kMaxAnswer = std::size_t{256} << 20;

derrors::Error Errno(int err) { return derrors::Error::Plain(std::strerror(err)); }

// A descriptor closed when the holder goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Waits until fd is ready for events or stop is raised; false on stop.
bool PollOrStop(int fd, short events, int stop) {
  pollfd fds[2] = {{fd, events, 0}, {stop, POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[1].revents & POLLIN) != 0) return false;
    if (fds[0].revents != 0) return true;
  }
}

// Copies the request into the child's input and closes it. A child that has
// gone makes the write fail with EPIPE; the signal that comes with it is
// blocked in this thread and taken back, so it never ends the parent.
void WriteRequest(int fd, const std::vector<std::uint8_t>& request, int stop) {
  sigset_t pipe_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
  std::size_t done = 0;
  while (done < request.size()) {
    const ssize_t n = ::write(fd, request.data() + done, request.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!PollOrStop(fd, POLLOUT, stop)) break;
    } else {
      if (errno == EPIPE) {
        const timespec zero{};
        sigtimedwait(&pipe_set, nullptr, &zero);
      }
      break;
    }
  }
}

struct Output {
  std::string data;
  derrors::MaybeError err;
};

Output ReadAnswer(int fd, int stop) {
  Output out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      if (out.data.size() + static_cast<std::size_t>(n) > kMaxAnswer) {
        out.err = derrors::Error::Plain("the answer is larger than 256 MiB");
        return out;
      }
      out.data.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return out;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN) {
      if (!PollOrStop(fd, POLLIN, stop)) {
        out.err = derrors::Error::Plain("read |0: file already closed");
        return out;
      }
    } else {
      out.err = Errno(errno);
      return out;
    }
  }
}

}  // namespace

std::string DescribeExit(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    std::string name = strsignal(WTERMSIG(status));
    if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    return "signal: " + name;
  }
  return "status " + std::to_string(status);
}

Result<std::string> ExecutablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    return derrors::Fail(derrors::Error(derrors::kInternal, "failed to find the executable to read text with",
                                        derrors::Error::Plain(ec.message())));
  }
  return path.string();
}

Result<std::string> RunHelper(const ctx::Context& c, const std::string& path, const std::string& command,
                              const std::vector<std::uint8_t>& request, std::chrono::milliseconds output_grace) {
  int in_pipe[2], out_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) {
    return derrors::Fail(derrors::Error(derrors::kActionFailed, "failed to open the text reading helper's stdin",
                                        Errno(errno)));
  }
  Fd in_read(in_pipe[0]), in_write(in_pipe[1]);
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    return derrors::Fail(derrors::Error(derrors::kActionFailed, "failed to open the text reading helper's stdout",
                                        Errno(errno)));
  }
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
  int pid = 0;
  const int spawn_err = MivoSpawnPiped(path.c_str(), command.c_str(), in_read.get(), out_write.get(), &pid);
  in_read.Close();
  out_write.Close();
  if (spawn_err != 0) {
    return derrors::Fail(derrors::Error(derrors::kActionFailed, "failed to start the text reading helper",
                                        Errno(spawn_err)));
  }
  ::fcntl(in_write.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(out_read.get(), F_SETFL, O_NONBLOCK);
  Fd stop_writer(::eventfd(0, EFD_CLOEXEC));
  Fd stop_reader(::eventfd(0, EFD_CLOEXEC));
  auto raise = [](const Fd& fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd.get(), &one, sizeof one);
  };

  std::mutex mu;
  std::condition_variable cv;
  std::optional<Output> output;
  std::optional<derrors::MaybeError> waited;  // set once the child is reaped
  bool reaped = false;

  auto writer = syncutil::StartThread([&] {
    WriteRequest(in_write.get(), request, stop_writer.get());
    in_write.Close();
  });
  auto reader = syncutil::StartThread([&] {
    Output got = ReadAnswer(out_read.get(), stop_reader.get());
    std::scoped_lock lock(mu);
    output = std::move(got);
    cv.notify_all();
  });
  // When a thread of the exchange cannot be started no waiter runs: the
  // child is ended and reaped here, and the threads that did start end.
  auto abandon = [&](const derrors::Error& cause) -> Result<std::string> {
    ::kill(pid, SIGKILL);
    raise(stop_writer);
    raise(stop_reader);
    if (writer) writer->join();
    if (reader) reader->join();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return derrors::Fail(derrors::Error(derrors::kActionFailed, "failed to start the text reading helper", cause));
  };
  if (!writer || !reader) return abandon(writer ? reader.error() : writer.error());
  auto waiter = syncutil::StartThread([&] {
    // Wait without reaping, then reap under the lock, so that a kill under
    // the same lock never reaches a process id that was given to another.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::scoped_lock lock(mu);
    int status = 0;
    derrors::MaybeError err;
    if (::waitpid(pid, &status, 0) < 0) {
      err = Errno(errno);
    } else if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      err = derrors::Error(derrors::kActionFailed, "the text reading helper exited with " + DescribeExit(status));
    }
    reaped = true;
    waited = err;
    cv.notify_all();
  });
  if (!waiter) return abandon(waiter.error());

  derrors::MaybeError failure;
  // Registered outside the lock: the callback takes it, and runs at once
  // on this thread when the context has already ended.
  ctx::Registration wake = c.OnDone([&] {
    std::scoped_lock lock(mu);
    cv.notify_all();
  });
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return waited.has_value() || c.Done(); });
    if (!waited) {
      if (!reaped) ::kill(pid, SIGKILL);
      cv.wait(lock, [&] { return waited.has_value(); });
      std::string text = c.Err() ? c.Err()->Text() : std::string();
      if (*waited) text += (text.empty() ? "" : "\n") + (*waited)->Text();
      failure = c.Err() ? derrors::Error::Plain(text, *c.Err()) : *waited;
    } else {
      failure = *waited;
    }
    if (!cv.wait_for(lock, output_grace, [&] { return output.has_value(); })) {
      raise(stop_reader);
      cv.wait(lock, [&] { return output.has_value(); });
    }
  }
  wake.Reset();
  raise(stop_writer);
  writer->join();
  reader->join();
  waiter->join();

  if (failure) {
    return derrors::Fail(derrors::Error(derrors::kActionFailed, "the text reading helper failed", *failure));
  }
  if (output->err) {
    return derrors::Fail(derrors::Error(derrors::kActionFailed, "failed to read the text reading helper's answer",
                                        *output->err));
  }
  return std::move(output->data);
}

}  // namespace mivo::vision
