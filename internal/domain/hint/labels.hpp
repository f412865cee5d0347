// Hint labels: the label sequences for n elements over a set of hint
// characters, and the process-wide cache of recently used sequences.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mivo::hint {

// 0 "reverse" (equal lengths, first character fastest), 1 "normal" (shortest
// labels first). Any other value reads as "normal".
enum class LabelDirection : std::uint8_t { kReverse = 0, kNormal = 1 };
std::string_view LabelDirectionString(LabelDirection d);
LabelDirection Opposite(LabelDirection d);

// 0 "none", 1 "halves" (consecutive characters alternate between the first
// and second half of the hint characters). Any other value reads as "none".
enum class LabelAlternation : std::uint8_t { kNone = 0, kHalves = 1 };
std::string_view LabelAlternationString(LabelAlternation a);

using Labels = std::shared_ptr<const std::vector<std::string>>;

// Computes n labels over the characters (each element one character, all
// distinct). No label is a prefix of another.
std::vector<std::string> ComputeLabels(const std::vector<std::string>& chars, std::size_t n,
                                       LabelDirection direction, LabelAlternation alternation);

// The most recently used label sequences, shared by every generator. Safe for
// concurrent use; labels are computed outside the lock, so two callers may
// compute the same sequence and the later one adopts the earlier's entry.
class LabelCache {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kCapacity = 64;

  explicit LabelCache(std::function<Clock::time_point()> now = Clock::now) : now_(std::move(now)) {}

  // The labels for n with these settings; an empty list for n = 0.
  // `uppercase_chars` is the generator's character string and `chars` the
  // same split into characters.
  Labels Get(std::string_view uppercase_chars, const std::vector<std::string>& chars,
             std::size_t n, LabelDirection direction, LabelAlternation alternation);

  std::size_t Size() const;
  bool Contains(const std::string& key) const;

  // "ASDF:normal:none:12".
  static std::string Key(std::string_view uppercase_chars, LabelDirection direction,
                         LabelAlternation alternation, std::size_t n);

 private:
  struct Entry {
    Labels labels;
    Clock::time_point last_used;
  };
  std::function<Clock::time_point()> now_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;
  std::vector<std::string> keys_;
};

// The cache every generator uses unless given its own.
LabelCache& SharedLabelCache();

}  // namespace mivo::hint
