#include "internal/ipcendpoint/hangup.hpp"

#include <vector>

#include "internal/ipcendpoint/hangup_poller.hpp"
#include "internal/syncutil/syncutil.hpp"

namespace mivo::ipcendpoint {

HangUpWatch::Registration& HangUpWatch::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    Reset();
    watch_ = std::exchange(other.watch_, nullptr);
    fd_ = std::exchange(other.fd_, -1);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void HangUpWatch::Registration::Reset() {
  if (watch_ == nullptr) return;
  std::exchange(watch_, nullptr)->End(fd_, id_);
  fd_ = -1;
  id_ = 0;
}

derrors::Result<std::unique_ptr<HangUpWatch>> HangUpWatch::New(std::chrono::milliseconds grace) {
  auto poller = HangUpPoller::New();
  if (!poller) return derrors::Fail(poller.error());
  auto watch = std::unique_ptr<HangUpWatch>(new HangUpWatch(std::move(*poller), grace));
  auto thread = syncutil::StartThread([w = watch.get()] { w->Run(); });
  if (!thread) return derrors::Fail(thread.error());
  watch->thread_ = std::move(*thread);
  return watch;
}

HangUpWatch::HangUpWatch(std::unique_ptr<HangUpPoller> poller, std::chrono::milliseconds grace)
    : poller_(std::move(poller)), grace_(grace) {}

HangUpWatch::~HangUpWatch() {
  {
    std::scoped_lock lock(mu_);
    stopping_ = true;
  }
  poller_->Wake();
  if (thread_.joinable()) thread_.join();
}

HangUpWatch::Registration HangUpWatch::Watch(const Conn& conn, std::function<void()> on_hang_up) {
  std::uint64_t id;
  bool wake;
  {
    std::scoped_lock lock(mu_);
    id = next_id_++;
    callbacks_.emplace(id, std::move(on_hang_up));
    waiting_.emplace(id, Waiting{conn.fd_, Clock::now() + grace_});
    wake = std::exchange(sleeping_, false);
  }
  // Only a thread with nothing due sleeps without a time-out; otherwise it
  // wakes for the earliest due watch, and this one is due later.
  if (wake) poller_->Wake();
  return Registration(this, conn.fd_, id);
}

void HangUpWatch::End(int fd, std::uint64_t id) {
  {
    std::scoped_lock lock(mu_);
    callbacks_.erase(id);
    // Not handed over yet: nothing to take back from the kernel.
    if (waiting_.erase(id) > 0) return;
  }
  // The descriptor is still the connection's (the registration ends before
  // the connection closes it), so this removes nobody else's watch.
  poller_->Remove(fd);
}

std::optional<std::chrono::milliseconds> HangUpWatch::HandOverLocked() {
  const auto now = Clock::now();
  while (!waiting_.empty()) {
    const auto& [id, w] = *waiting_.begin();
    if (w.due > now) {
      // Rounded up, so the wait does not end just before it is due.
      return std::chrono::ceil<std::chrono::milliseconds>(w.due - now);
    }
    // Under the lock: the registration cannot end, and its connection close
    // the descriptor, between the check above and this.
    if (!poller_->Add(w.fd, id)) callbacks_.erase(id);  // cannot be watched: never reported
    waiting_.erase(waiting_.begin());
  }
  return std::nullopt;
}

void HangUpWatch::Run() {
  std::vector<std::uint64_t> ids;
  std::optional<std::chrono::milliseconds> timeout;
  for (;;) {
    {
      std::scoped_lock lock(mu_);
      if (stopping_) return;
      timeout = HandOverLocked();
      sleeping_ = !timeout;
    }
    ids.clear();
    poller_->Wait(ids, timeout);
    for (const std::uint64_t id : ids) {
      std::function<void()> callback;
      {
        std::scoped_lock lock(mu_);
        auto it = callbacks_.find(id);
        if (it == callbacks_.end()) continue;  // ended, or reported already
        callback = std::move(it->second);
        callbacks_.erase(it);
      }
      // Outside the lock: the callback may end registrations.
      callback();
    }
  }
}

}  // namespace mivo::ipcendpoint
