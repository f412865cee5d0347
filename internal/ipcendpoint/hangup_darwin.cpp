#include <sys/event.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "internal/ipcendpoint/hangup_poller.hpp"

namespace mivo::ipcendpoint {
namespace {

// The user event that wakes the queue.
constexpr uintptr_t kWakeIdent = 1;

derrors::Error SysError(const char* op, int err) {
  return derrors::Error::Plain(std::string(op) + ": " + std::strerror(err));
}

}  // namespace

derrors::Result<std::unique_ptr<HangUpPoller>> HangUpPoller::New() {
  const int queue = ::kqueue();
  if (queue < 0) return derrors::Fail(SysError("kqueue", errno));
  struct kevent ev;
  EV_SET(&ev, kWakeIdent, EVFILT_USER, EV_ADD | EV_CLEAR, 0, 0, nullptr);
  if (::kevent(queue, &ev, 1, nullptr, 0, nullptr) != 0) {
    const int err = errno;
    ::close(queue);
    return derrors::Fail(SysError("kevent", err));
  }
  return std::unique_ptr<HangUpPoller>(new HangUpPoller(queue, -1));
}

HangUpPoller::~HangUpPoller() { ::close(queue_fd_); }

derrors::Status HangUpPoller::Add(int fd, std::uint64_t id) {
  // The read filter carries the end of input as EV_EOF. Edge-triggered, so
  // data a client sends after its request wakes the queue once and is
  // ignored; the end of input then comes as an event of its own. This
  // platform sets EV_EOF when the peer has shut its writing half too.
  struct kevent ev;
  EV_SET(&ev, static_cast<uintptr_t>(fd), EVFILT_READ, EV_ADD | EV_CLEAR, 0, 0,
         reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
  if (::kevent(queue_fd_, &ev, 1, nullptr, 0, nullptr) != 0) return derrors::Fail(SysError("kevent", errno));
  return {};
}

void HangUpPoller::Remove(int fd) {
  struct kevent ev;
  EV_SET(&ev, static_cast<uintptr_t>(fd), EVFILT_READ, EV_DELETE, 0, 0, nullptr);
  (void)::kevent(queue_fd_, &ev, 1, nullptr, 0, nullptr);
}

void HangUpPoller::Wait(std::vector<std::uint64_t>& ids, std::optional<std::chrono::milliseconds> timeout) {
  struct kevent events[64];
  timespec limit{};
  if (timeout) {
    limit.tv_sec = static_cast<time_t>(timeout->count() / 1000);
    limit.tv_nsec = static_cast<long>(timeout->count() % 1000) * 1000000;
  }
  const int n = ::kevent(queue_fd_, nullptr, 0, events, 64, timeout ? &limit : nullptr);
  for (int i = 0; i < n; ++i) {
    if (events[i].filter == EVFILT_USER) continue;  // a wake-up; cleared by taking it
    if (events[i].flags & (EV_EOF | EV_ERROR)) {
      ids.push_back(static_cast<std::uint64_t>(reinterpret_cast<uintptr_t>(events[i].udata)));
    }
  }
}

void HangUpPoller::Wake() {
  // A triggered user event stays pending until a Wait takes it.
  struct kevent ev;
  EV_SET(&ev, kWakeIdent, EVFILT_USER, 0, NOTE_TRIGGER, 0, nullptr);
  (void)::kevent(queue_fd_, &ev, 1, nullptr, 0, nullptr);
}

}  // namespace mivo::ipcendpoint
