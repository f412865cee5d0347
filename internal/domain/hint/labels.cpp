#include "internal/domain/hint/labels.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace mivo::hint {
namespace {

using Chars = std::vector<std::string>;

// The characters as one byte each, or empty when one of them takes more.
std::string SingleBytes(const Chars& c) {
  std::string out;
  out.reserve(c.size());
  for (const std::string& s : c) {
    if (s.size() != 1) return {};
    out += s[0];
  }
  return out;
}

void PushJoined(LabelList& out, const Chars& c, std::span<const std::size_t> digits, std::string& scratch) {
  scratch.clear();
  for (std::size_t d : digits) scratch += c[d];
  out.PushBack(scratch);
}

// The positions of one label as indexes into the characters. With two
// characters at least, a label never needs more positions than its count has
// bits, so a fixed array holds any of them without touching the heap.
struct Digits {
  static constexpr std::size_t kMax = 72;
  std::array<std::size_t, kMax> at;  // the first `width` are set
  std::size_t width = 0;
  std::span<std::size_t> View() { return {at.data(), width}; }
  std::span<const std::size_t> View() const { return {at.data(), width}; }
};

// Appends `count` labels of W one-byte characters, counting up in base L
// from `digits` (one per label position); `fastest` is the position that
// changes fastest, and the carry moves away from it.
// Up to eight one-byte characters held in a register: position k is the
// k-th byte in memory order. Holds one label, or two side by side.
class LabelWord {
 public:
  void Set(std::size_t k, char c) {
    switch (k) {
      case 0: return Set<0>(c);
      case 1: return Set<1>(c);
      case 2: return Set<2>(c);
      default: return Set<3>(c);
    }
  }
  template <std::size_t K>
  void Set(char c) {
    word_ = Cleared<K>().word_ | Byte<K>(c);
  }
  // The word with position K empty, and with c there: a run of labels that
  // differ only at K starts from one cleared word, so consecutive labels do
  // not wait for each other.
  template <std::size_t K>
  LabelWord Cleared() const {
    return LabelWord(word_ & ~Byte<K>('\xff'));
  }
  template <std::size_t K>
  LabelWord With(char c) const {
    return LabelWord(word_ | Byte<K>(c));
  }
  // The label followed by a copy of itself W positions on.
  template <std::size_t W>
  LabelWord Twice() const {
    constexpr unsigned kShift = 8 * W;
    return LabelWord(word_ | (std::endian::native == std::endian::little ? word_ << kShift : word_ >> kShift));
  }
  template <std::size_t N>
  void Store(char* dst) const {
    std::memcpy(dst, &word_, N);
  }

 private:
  LabelWord() = default;
  explicit LabelWord(std::uint64_t word) : word_(word) {}
  friend LabelWord EmptyLabel();
  template <std::size_t K>
  static std::uint64_t Byte(char c) {
    static_assert(K < 8);
    constexpr unsigned kShift = 8 * (std::endian::native == std::endian::little ? K : 7 - K);
    return std::uint64_t{static_cast<unsigned char>(c)} << kShift;
  }

  std::uint64_t word_ = 0;
};

LabelWord EmptyLabel() { return LabelWord(); }

// Appends `count` labels of W one-byte characters, counting up in base L
// from `digits` (one per label position); position F changes fastest (the
// first or the last), and the carry moves away from it.
template <std::size_t W, std::size_t F>
void CountFixed(LabelList& out, std::string_view chars, std::span<std::size_t> digits, std::size_t count) {
  static_assert(W <= 4 && (F == 0 || F == W - 1));
  const std::size_t l = chars.size();
  LabelWord label = EmptyLabel();
  for (std::size_t k = 0; k < W; ++k) label.Set(k, chars[digits[k]]);
  char* dst = out.Extend(count, W);
  // Labels are stored two at a time, eight bytes at once, while the buffer
  // has room (and one at a time, four bytes at once, after that): bytes past
  // the label are overwritten by the next ones.
  char* const end = dst + count * W;
  while (count > 0) {
    // The fastest position runs through the rest of the characters...
    const std::size_t from = digits[F];
    const std::size_t run = std::min(l - from, count);
    const LabelWord base = label.Cleared<F>();
    const LabelWord pair = base.Twice<W>();
    std::size_t k = 0;
    for (; k + 1 < run && end - dst >= 8; k += 2) {
      pair.With<F>(chars[from + k]).template With<W + F>(chars[from + k + 1]).template Store<8>(dst);
      dst += 2 * W;
    }
    for (; k < run; ++k) {
      const LabelWord one = base.With<F>(chars[from + k]);
      if (end - dst >= 4) {
        one.template Store<4>(dst);
      } else {
        one.template Store<W>(dst);
      }
      dst += W;
    }
    count -= run;
    if (count == 0) break;
    // ...then wraps and carries into the next.
    digits[F] = 0;
    label.Set<F>(chars[0]);
    std::size_t pos = F;
    while (true) {
      pos = F == 0 ? pos + 1 : pos - 1;  // wraps below 0 to a huge value
      // Past the last position every digit is back at the first character:
      // more labels than the width holds start over, as digits taken modulo
      // L would (the generator never asks for that many).
      if (pos >= W) break;
      if (++digits[pos] < l) {
        label.Set(pos, chars[digits[pos]]);
        break;
      }
      digits[pos] = 0;
      label.Set(pos, chars[0]);
    }
  }
}

// Appends `count` labels of `digits.width` characters counting up in base L
// from `digits`; the first or the last position changes fastest. `bytes`
// holds the characters when each is one byte, else is empty.
void Count(LabelList& out, const Chars& c, std::string_view bytes, std::span<const std::size_t> start,
           bool first_fastest, std::size_t count) {
  if (count == 0) return;
  Digits digits;
  digits.width = std::min(start.size(), Digits::kMax);
  std::copy_n(start.begin(), digits.width, digits.at.begin());
  if (!bytes.empty()) {
    const std::span<std::size_t> d = digits.View();
    switch (digits.width) {
      case 1: return CountFixed<1, 0>(out, bytes, d, count);
      case 2: return first_fastest ? CountFixed<2, 0>(out, bytes, d, count) : CountFixed<2, 1>(out, bytes, d, count);
      case 3: return first_fastest ? CountFixed<3, 0>(out, bytes, d, count) : CountFixed<3, 2>(out, bytes, d, count);
      case 4: return first_fastest ? CountFixed<4, 0>(out, bytes, d, count) : CountFixed<4, 3>(out, bytes, d, count);
      default: break;
    }
  }
  const std::size_t l = c.size();
  const std::size_t w = digits.width;
  std::string scratch;
  for (std::size_t i = 0; i < count; ++i) {
    PushJoined(out, c, digits.View(), scratch);
    for (std::size_t step = 0; step < w; ++step) {  // base-l increment from the fastest position
      const std::size_t k = first_fastest ? step : w - 1 - step;
      if (++digits.at[k] < l) break;
      digits.at[k] = 0;
    }
  }
}

void NormalPlain(LabelList& out, const Chars& c, std::string_view bytes, std::size_t n) {
  const std::size_t l = c.size();
  // How many labels of each length: as many short ones as can be spared
  // while the strings left over, extended, still give enough labels.
  std::array<std::size_t, Digits::kMax> counts;
  std::size_t lengths = 0;
  std::size_t d = l;
  std::size_t a = n;
  while (a > 0 && lengths < counts.size()) {
    std::size_t e;
    if (d >= a) {
      e = a;
    } else if (l * d < a) {
      e = 0;
    } else {
      e = (l * d - a) / (l - 1);
    }
    counts[lengths++] = e;
    d = (d - e) * l;
    a -= e;
    if (d == 0 && a > 0) break;
  }

  // One counter runs through every length: after the labels of one length
  // the next free string, extended by the first character, begins the next.
  Digits counter;
  for (std::size_t len = 1; len <= lengths; ++len) {
    const std::size_t e = counts[len - 1];
    if (len == 1) {
      for (std::size_t i = 0; i < e; ++i) out.PushBack(c[i]);
      counter.at[0] = e;
      counter.width = 1;
      continue;
    }
    counter.at[counter.width++] = 0;
    Count(out, c, bytes, counter.View(), false, e);
    // The counter after e increments, as the next length continues from it.
    for (std::size_t left = e, k = len; left > 0 && k-- > 0;) {
      const std::size_t sum = counter.at[k] + left % l;
      counter.at[k] = sum % l;
      left = left / l + sum / l;
    }
  }
}

void ReversePlain(LabelList& out, const Chars& c, std::string_view bytes, std::size_t n) {
  const std::size_t l = c.size();
  if (l >= n) {
    for (std::size_t i = 0; i < n; ++i) out.PushBack(c[i]);
    return;
  }
  // Label i is the base-l digits of i, least significant first.
  const std::array<std::size_t, 3> zero{};
  Count(out, c, bytes, std::span(zero).first(n > l * l ? 3 : 2), true, n);
}

void NormalAlternating(LabelList& out, const Chars& c, std::size_t n, std::size_t h) {
  const std::size_t l = c.size();
  const auto child_count = [&](const std::vector<std::size_t>& p) { return p.back() < h ? l - h : h; };
  std::vector<std::vector<std::size_t>> paths;
  for (std::size_t i = 0; i < l; ++i) paths.push_back({i});
  std::size_t g = l;
  std::string scratch;
  while (g < n) {
    std::size_t j = paths.size();
    while (j > 0 && g < n) {
      --j;
      g += child_count(paths[j]) - 1;
    }
    for (std::size_t i = 0; i < j; ++i) PushJoined(out, c, paths[i], scratch);
    std::vector<std::vector<std::size_t>> next;
    for (std::size_t i = j; i < paths.size(); ++i) {
      const auto& p = paths[i];
      const std::size_t lo = p.back() < h ? h : 0;
      std::size_t hi = p.back() < h ? l : h;
      if (i == j && g > n) hi -= g - n;  // the first expanded path gives up its surplus
      for (std::size_t k = lo; k < hi; ++k) {
        next.push_back(p);
        next.back().push_back(k);
      }
    }
    g = std::min(g, n);
    paths = std::move(next);
  }
  for (const auto& p : paths) PushJoined(out, c, p, scratch);
}

void ReverseAlternating(LabelList& out, const Chars& c, std::size_t n, std::size_t h) {
  const std::size_t l = c.size();
  const std::size_t f = l - h;
  const bool two = 2 * h * f < n;
  std::vector<std::vector<std::vector<std::size_t>>> cont(l);
  for (std::size_t k = 0; k < l; ++k) {
    const bool first_half = k < h;
    const std::size_t other_lo = first_half ? h : 0, other_hi = first_half ? l : h;
    const std::size_t same_lo = first_half ? 0 : h, same_hi = first_half ? h : l;
    if (!two) {
      for (std::size_t s = other_lo; s < other_hi; ++s) cont[k].push_back({s});
    } else {
      for (std::size_t t = same_lo; t < same_hi; ++t) {
        for (std::size_t s = other_lo; s < other_hi; ++s) cont[k].push_back({s, t});
      }
    }
  }
  std::string scratch;
  std::vector<std::size_t> digits;
  for (std::size_t j = 0; out.size() < n; ++j) {
    bool any = false;
    for (std::size_t k = 0; k < l && out.size() < n; ++k) {
      if (j >= cont[k].size()) continue;
      any = true;
      digits.assign(1, k);
      digits.insert(digits.end(), cont[k][j].begin(), cont[k][j].end());
      PushJoined(out, c, digits, scratch);
    }
    if (!any) break;
  }
}

}  // namespace

std::string_view LabelDirectionString(LabelDirection d) {
  return d == LabelDirection::kReverse ? "reverse" : "normal";
}

LabelDirection Opposite(LabelDirection d) {
  return d == LabelDirection::kReverse ? LabelDirection::kNormal : LabelDirection::kReverse;
}

std::string_view LabelAlternationString(LabelAlternation a) {
  return a == LabelAlternation::kHalves ? "halves" : "none";
}

LabelList::LabelList(const LabelList& other) : runs_(other.runs_), size_(other.size_) {
  Reserve(other.bytes_, 0);
  if (other.bytes_ > 0) std::memcpy(text_.get(), other.text_.get(), other.bytes_);
  bytes_ = other.bytes_;
}

LabelList& LabelList::operator=(const LabelList& other) {
  if (this != &other) *this = LabelList(other);
  return *this;
}

void LabelList::Reserve(std::size_t bytes, std::size_t runs) {
  runs_.reserve(runs);
  if (bytes <= capacity_) return;
  auto text = std::make_unique_for_overwrite<char[]>(bytes);
  if (bytes_ > 0) std::memcpy(text.get(), text_.get(), bytes_);
  text_ = std::move(text);
  capacity_ = bytes;
}

std::string_view LabelList::operator[](std::size_t i) const {
  // The last run that starts at or before i; most lists have one to three.
  std::size_t r = runs_.size() - 1;
  while (runs_[r].first > i) --r;
  const Run& run = runs_[r];
  return Text().substr(run.offset + (i - run.first) * run.width, run.width);
}

bool LabelList::operator==(const LabelList& other) const {
  // Runs always merge with an equal-width neighbour, so equal labels make
  // equal runs.
  return size_ == other.size_ && Text() == other.Text() && runs_ == other.runs_;
}

char* LabelList::Extend(std::size_t count, std::size_t width) {
  const std::size_t at = bytes_;
  if (count == 0) return text_.get() + at;
  if (runs_.empty() || runs_.back().width != width) runs_.push_back({size_, at, width});
  const std::size_t need = at + count * width;
  if (need > capacity_) Reserve(std::max(need, 2 * capacity_), 0);
  bytes_ = need;
  size_ += count;
  return text_.get() + at;
}

void LabelList::PushBack(std::string_view label) {
  std::memcpy(Extend(1, label.size()), label.data(), label.size());
}

LabelList ComputeLabels(const std::vector<std::string>& chars, std::size_t n,
                        LabelDirection direction, LabelAlternation alternation) {
  LabelList out;
  const std::size_t l = chars.size();
  if (n == 0 || l < 2) return out;
  const std::size_t h = (l + 1) / 2;
  const std::size_t f = l - h;
  const bool reverse = direction == LabelDirection::kReverse;
  const std::string bytes = SingleBytes(chars);
  // Plain labels over one-byte characters: a run per length, a byte per
  // character.
  out.Reserve(bytes.empty() ? 0 : n * 3, 4);
  if (alternation == LabelAlternation::kHalves && l < n && f >= 2 && n <= h * f * l) {
    reverse ? ReverseAlternating(out, chars, n, h) : NormalAlternating(out, chars, n, h);
  } else {
    reverse ? ReversePlain(out, chars, bytes, n) : NormalPlain(out, chars, bytes, n);
  }
  return out;
}

std::string LabelCache::Key(std::string_view uppercase_chars, LabelDirection direction,
                            LabelAlternation alternation, std::size_t n) {
  std::string key(uppercase_chars);
  key += ':';
  key += LabelDirectionString(direction);
  key += ':';
  key += LabelAlternationString(alternation);
  key += ':';
  key += std::to_string(n);
  return key;
}

Labels LabelCache::Get(std::string_view uppercase_chars, const std::vector<std::string>& chars,
                       std::size_t n, LabelDirection direction, LabelAlternation alternation) {
  static const Labels kEmpty = std::make_shared<const LabelList>();
  if (n == 0) return kEmpty;
  std::string key = Key(uppercase_chars, direction, alternation, n);
  {
    std::scoped_lock lock(mu_);
    if (auto it = entries_.find(key); it != entries_.end()) {
      it->second.last_used = now_();
      return it->second.labels;
    }
  }
  auto computed = std::make_shared<const LabelList>(ComputeLabels(chars, n, direction, alternation));

  std::scoped_lock lock(mu_);
  if (auto it = entries_.find(key); it != entries_.end()) {  // stored meanwhile by another caller
    it->second.last_used = now_();
    return it->second.labels;
  }
  if (entries_.size() >= kCapacity && !keys_.empty()) {
    std::size_t oldest = 0;
    for (std::size_t i = 1; i < keys_.size(); ++i) {
      if (entries_.at(keys_[i]).last_used < entries_.at(keys_[oldest]).last_used) oldest = i;
    }
    entries_.erase(keys_[oldest]);
    keys_[oldest] = std::move(keys_.back());
    keys_.pop_back();
  }
  entries_.emplace(key, Entry{computed, now_()});
  keys_.push_back(std::move(key));
  return computed;
}

std::size_t LabelCache::Size() const {
  std::scoped_lock lock(mu_);
  return entries_.size();
}

bool LabelCache::Contains(const std::string& key) const {
  std::scoped_lock lock(mu_);
  return entries_.contains(key);
}

LabelCache& SharedLabelCache() {
  static LabelCache* cache = new LabelCache();  // lives for the whole process
  return *cache;
}

}  // namespace mivo::hint
