#include "internal/ipcendpoint/hangup.hpp"

#include <vector>

#include "internal/ipcendpoint/hangup_poller.hpp"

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

derrors::Result<std::unique_ptr<HangUpWatch>> HangUpWatch::New() {
  auto poller = HangUpPoller::New();
  if (!poller) return derrors::Fail(poller.error());
  return std::unique_ptr<HangUpWatch>(new HangUpWatch(std::move(*poller)));
}

HangUpWatch::HangUpWatch(std::unique_ptr<HangUpPoller> poller) : poller_(std::move(poller)) {
  thread_ = std::thread([this] { Run(); });
}

HangUpWatch::~HangUpWatch() {
  poller_->Wake();
  thread_.join();
}

derrors::Result<HangUpWatch::Registration> HangUpWatch::Watch(const Conn& conn, std::function<void()> on_hang_up) {
  std::uint64_t id;
  {
    std::scoped_lock lock(mu_);
    id = next_id_++;
    callbacks_.emplace(id, std::move(on_hang_up));
  }
  if (auto added = poller_->Add(conn.fd_, id); !added) {
    std::scoped_lock lock(mu_);
    callbacks_.erase(id);
    return derrors::Fail(added.error());
  }
  return Registration(this, conn.fd_, id);
}

void HangUpWatch::End(int fd, std::uint64_t id) {
  {
    std::scoped_lock lock(mu_);
    callbacks_.erase(id);
  }
  // The descriptor is still the connection's (the registration ends before
  // the connection closes it), so this removes nobody else's watch.
  poller_->Remove(fd);
}

void HangUpWatch::Run() {
  std::vector<std::uint64_t> ids;
  for (;;) {
    ids.clear();
    if (!poller_->Wait(ids)) return;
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
