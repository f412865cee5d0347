// Hint labels: the label sequences for n elements over a set of hint
// characters, and the process-wide cache of recently used sequences.
#pragma once

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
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

// A list of labels kept back to back in one buffer; label i is a view into
// it, valid while the list lives. Consecutive labels of one byte width share
// one run, so the labels over one-byte characters keep a run per length
// whatever their number. Immutable once filled.
class LabelList {
 public:
  class Iterator {
   public:
    using iterator_concept = std::random_access_iterator_tag;
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string_view;
    using reference = std::string_view;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    Iterator(const LabelList* list, std::size_t i) : list_(list), i_(i) {}
    std::string_view operator*() const { return (*list_)[i_]; }
    std::string_view operator[](difference_type d) const { return (*list_)[i_ + static_cast<std::size_t>(d)]; }
    Iterator& operator++() { ++i_; return *this; }
    Iterator operator++(int) { Iterator t = *this; ++i_; return t; }
    Iterator& operator--() { --i_; return *this; }
    Iterator operator--(int) { Iterator t = *this; --i_; return t; }
    Iterator& operator+=(difference_type d) { i_ += static_cast<std::size_t>(d); return *this; }
    Iterator& operator-=(difference_type d) { i_ -= static_cast<std::size_t>(d); return *this; }
    friend Iterator operator+(Iterator it, difference_type d) { return it += d; }
    friend Iterator operator+(difference_type d, Iterator it) { return it += d; }
    friend Iterator operator-(Iterator it, difference_type d) { return it -= d; }
    friend difference_type operator-(const Iterator& a, const Iterator& b) {
      return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.i_ == b.i_; }
    friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.i_ <=> b.i_; }

   private:
    const LabelList* list_ = nullptr;
    std::size_t i_ = 0;
  };

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view operator[](std::size_t i) const;
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size_}; }
  // The same labels in the same order.
  bool operator==(const LabelList& other) const;

  LabelList() = default;
  LabelList(const LabelList& other);
  LabelList& operator=(const LabelList& other);
  LabelList(LabelList&&) noexcept = default;
  LabelList& operator=(LabelList&&) noexcept = default;

  void Reserve(std::size_t bytes, std::size_t runs);
  void PushBack(std::string_view label);
  // Appends `count` labels of `width` bytes each and answers where their
  // bytes start, for the caller to fill.
  char* Extend(std::size_t count, std::size_t width);

 private:
  struct Run {
    std::size_t first;   // index of the run's first label
    std::size_t offset;  // byte offset of the run's first label
    std::size_t width;   // bytes per label
    bool operator==(const Run&) const = default;
  };
  std::string_view Text() const { return {text_.get(), bytes_}; }

  // The label bytes; left uninitialised until written, as the labels fill
  // every byte they take.
  std::unique_ptr<char[]> text_;
  std::size_t bytes_ = 0;
  std::size_t capacity_ = 0;
  std::vector<Run> runs_;
  std::size_t size_ = 0;
};

using Labels = std::shared_ptr<const LabelList>;

// Computes n labels over the characters (each element one character, all
// distinct). No label is a prefix of another.
LabelList ComputeLabels(const std::vector<std::string>& chars, std::size_t n,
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
