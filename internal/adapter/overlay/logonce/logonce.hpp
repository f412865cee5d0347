// A warn-once latch: a message logged at warning level the first time a key
// is seen and at debug level while the same key repeats, so a refusal that
// recurs on every key press is reported once. Safe for concurrent use; two
// tasks warning at once with a new key may both warn.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "internal/logging/logging.hpp"

namespace mivo::logonce {

class Latch {
 public:
  // Logs at warning level when the key differs from the last one (or after
  // Reset), else at debug level. Without a logger nothing happens and the
  // latch keeps its key.
  template <class... F>
  void Warn(const logging::LoggerPtr& logger, std::string_view key, logging::Message message,
            const F&... fields) {
    if (!logger) return;
    if (Swap(key)) {
      logger->Debug(message, fields...);
    } else {
      logger->Warn(message, fields...);
    }
  }
  // Forgets the last key, so the next Warn warns.
  void Reset() { last_.store(nullptr); }

 private:
  // Stores the key; true when it equals the one it replaces.
  bool Swap(std::string_view key);

  std::atomic<std::shared_ptr<const std::string>> last_;
};

}  // namespace mivo::logonce
