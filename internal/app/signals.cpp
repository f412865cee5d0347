/*
 * Hands shutdown signals from a handler to ordinary code through a pipe, one byte per signal.
 * Catch makes the pipe and installs the handler, Take reads one byte, and Watch polls on its own
 * thread and runs a callback after taking one. The descriptors are atomics because a handler must
 * not lock g_mu, which serialises Catch and Release.
 */
#include "internal/app/signals.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "internal/syncutil/syncutil.hpp"

namespace mivo::app::signals {
namespace {

// Written once, under g_mu, before the handler that reads it is installed.
std::atomic<int> g_read_fd{-1};
std::atomic<int> g_write_fd{-1};
std::mutex g_mu;

extern "C" void OnShutdownSignal(int signo) {
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(signo);
  // A full pipe drops the byte; the ones already there end the wait anyway.
  const int fd = g_write_fd.load(std::memory_order_relaxed);
  if (fd >= 0) (void)!::write(fd, &b, 1);
  // write may change errno, which the interrupted code could be about to read.
  errno = saved;
}

void SetAction(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int signo : kShutdownSignals) sigaction(signo, &sa, nullptr);
}

void Drain() {
  while (Take()) {
  }
}

derrors::Error SystemError(int err) { return derrors::Error::Plain(std::strerror(err)); }

}  // namespace

derrors::Status Catch() {
  std::scoped_lock lock(g_mu);
  if (g_read_fd.load() < 0) {
    int p[2];
    // Non-blocking, so a full pipe cannot stall the handler and Take returns at once on an empty
    // one.
    if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return derrors::Fail(SystemError(errno));
    g_read_fd.store(p[0]);
    g_write_fd.store(p[1]);
  }
  Drain();
  SetAction(OnShutdownSignal);
  return {};
}

void Release() {
  std::scoped_lock lock(g_mu);
  SetAction(SIG_DFL);
  Drain();
}

int Fd() { return g_read_fd.load(); }

bool Take() {
  const int fd = g_read_fd.load();
  unsigned char b = 0;
  return fd >= 0 && ::read(fd, &b, 1) == 1;
}

derrors::Result<std::unique_ptr<Watch>> Watch::Start(std::function<void()> answer) {
  std::unique_ptr<Watch> watch(new Watch);
  if (::pipe2(watch->wake_, O_CLOEXEC) != 0) {
    const int err = errno;
    watch->wake_[0] = watch->wake_[1] = -1;
    return derrors::Fail(SystemError(err));
  }
  auto task = syncutil::StartThread([wake = watch->wake_[0], answer = std::move(answer)] {
    pollfd p[2] = {{Fd(), POLLIN, 0}, {wake, POLLIN, 0}};
    while (true) {
      const int n = ::poll(p, 2, -1);
      // SA_RESTART does not resume poll, so an interrupted wait is repeated here.
      if (n < 0 && errno == EINTR) continue;
      // A signal wins a tie with the end of the watch.
      if (n > 0 && p[0].revents != 0 && Take()) break;
      if (n < 0 || p[1].revents != 0) return;
    }
    answer();
  });
  if (!task) return derrors::Fail(task.error());  // the destructor closes the pipe
  watch->task_ = std::move(*task);
  return watch;
}

Watch::~Watch() {
  // Closing the write end wakes the poll with a hang-up. The read end must stay open until the
  // join, since the task still polls it.
  if (wake_[1] >= 0) ::close(wake_[1]);
  if (task_.joinable()) task_.join();
  if (wake_[0] >= 0) ::close(wake_[0]);
}

}  // namespace mivo::app::signals
