// Memoised font-name resolution and text measuring, over functions the
// platform supplies. The resolver keeps every name it was asked (the
// configuration names few); the measurer keeps at most 4096 measurements and
// drops them all at once when a new one would make more, so memory stays
// fixed while label texts keep changing.
//
// Both are called from many tasks at once. Each lock is held only for the
// map access, never across a call of the wrapped function: two tasks that
// miss the same key both compute it, and the later store wins with the
// same value.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "internal/derrors/derrors.hpp"
#include "internal/ports/text.hpp"

namespace mivo::fontcache {

class Resolver {
 public:
  using ResolveFunc = std::function<std::string(std::string_view name)>;
  explicit Resolver(ResolveFunc resolve) : resolve_(std::move(resolve)) {}

  std::string Resolve(std::string_view name);

 private:
  std::shared_mutex mu_;
  std::unordered_map<std::string, std::string> entries_;
  ResolveFunc resolve_;
};

using MeasureFunc = std::function<derrors::Result<ports::TextMetrics>(std::string_view text, std::string_view family,
                                                                      double size, bool bold)>;

// Failures pass through unchanged and are not kept, so the next call
// measures again.
class Measurer : public ports::TextMeasurer {
 public:
  static constexpr std::size_t kMaxEntries = 4096;

  explicit Measurer(MeasureFunc measure) : measure_(std::move(measure)) {}

  derrors::Result<ports::TextMetrics> Measure(std::string_view text, std::string_view family, double size,
                                              bool bold) override;
  // The measurements kept now.
  std::size_t Size() const;

 private:
  struct Key {
    std::string text;
    std::string family;
    double size;
    bool bold;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };

  mutable std::shared_mutex mu_;
  std::unordered_map<Key, ports::TextMetrics, KeyHash> entries_;
  MeasureFunc measure_;
};

}  // namespace mivo::fontcache
