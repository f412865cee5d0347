// The session context of scroll mode: whether an interactive scroll session
// runs. It has a lock of its own because the flag is read outside the mode
// handler's lock.
#pragma once

#include <mutex>
#include <shared_mutex>

namespace mivo::components::scroll {

class Context {
 public:
  void SetIsActive(bool active) {
    std::unique_lock lock(mu_);
    is_active_ = active;
  }
  bool IsActive() const {
    std::shared_lock lock(mu_);
    return is_active_;
  }
  void Reset() { SetIsActive(false); }

 private:
  mutable std::shared_mutex mu_;
  bool is_active_ = false;
};

}  // namespace mivo::components::scroll
