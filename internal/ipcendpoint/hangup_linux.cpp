#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/ipcendpoint/hangup_poller.hpp"

namespace mivo::ipcendpoint {
namespace {

// The event of the wake-up descriptor; connections have ids from 1.
constexpr std::uint64_t kWakeID = 0;

derrors::Error SysError(const char* op, int err) {
  return derrors::Error::Plain(std::string(op) + ": " + std::strerror(err));
}

}  // namespace

derrors::Result<std::unique_ptr<HangUpPoller>> HangUpPoller::New() {
  const int queue = ::epoll_create1(EPOLL_CLOEXEC);
  if (queue < 0) return derrors::Fail(SysError("epoll_create1", errno));
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    const int err = errno;
    ::close(queue);
    return derrors::Fail(SysError("eventfd", err));
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kWakeID;
  if (::epoll_ctl(queue, EPOLL_CTL_ADD, wake, &ev) != 0) {
    const int err = errno;
    ::close(wake);
    ::close(queue);
    return derrors::Fail(SysError("epoll_ctl", err));
  }
  return std::unique_ptr<HangUpPoller>(new HangUpPoller(queue, wake));
}

HangUpPoller::~HangUpPoller() {
  ::close(wake_fd_);
  ::close(queue_fd_);
}

derrors::Status HangUpPoller::Add(int fd, std::uint64_t id) {
  // No events asked for: epoll reports hang-ups and errors regardless, and
  // readable data (whatever a client sends after its request) never. On a
  // Unix socket the hang-up comes when both directions are shut, so a peer
  // that only shut its writing half is not reported. One report is enough.
  epoll_event ev{};
  ev.events = EPOLLONESHOT;
  ev.data.u64 = id;
  if (::epoll_ctl(queue_fd_, EPOLL_CTL_ADD, fd, &ev) != 0) return derrors::Fail(SysError("epoll_ctl", errno));
  return {};
}

void HangUpPoller::Remove(int fd) { (void)::epoll_ctl(queue_fd_, EPOLL_CTL_DEL, fd, nullptr); }

void HangUpPoller::Wait(std::vector<std::uint64_t>& ids, std::optional<std::chrono::milliseconds> timeout) {
  epoll_event events[64];
  const int n = ::epoll_wait(queue_fd_, events, 64, timeout ? static_cast<int>(timeout->count()) : -1);
  for (int i = 0; i < n; ++i) {
    if (events[i].data.u64 == kWakeID) {
      std::uint64_t count;
      (void)!::read(wake_fd_, &count, sizeof count);
    } else if (events[i].events & (EPOLLHUP | EPOLLERR)) {
      ids.push_back(events[i].data.u64);
    }
  }
}

void HangUpPoller::Wake() {
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
}

}  // namespace mivo::ipcendpoint
