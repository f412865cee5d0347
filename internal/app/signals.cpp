#include "internal/app/signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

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
  errno = saved;
}

void SetAction(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int signo : kShutdownSignals) sigaction(signo, &sa, nullptr);
}

}  // namespace

derrors::Status Catch() {
  std::scoped_lock lock(g_mu);
  if (g_read_fd.load() < 0) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return derrors::Fail(derrors::Error::Plain(std::strerror(errno)));
    g_read_fd.store(p[0]);
    g_write_fd.store(p[1]);
  }
  SetAction(OnShutdownSignal);
  return {};
}

void Release() {
  std::scoped_lock lock(g_mu);
  SetAction(SIG_DFL);
  while (Take()) {
  }
}

int Fd() { return g_read_fd.load(); }

bool Take() {
  const int fd = g_read_fd.load();
  unsigned char b = 0;
  return fd >= 0 && ::read(fd, &b, 1) == 1;
}

}  // namespace mivo::app::signals
