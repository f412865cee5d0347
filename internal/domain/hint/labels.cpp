#include "internal/domain/hint/labels.hpp"

#include <algorithm>

namespace mivo::hint {
namespace {

using Chars = std::vector<std::string>;

std::string Join(const Chars& c, const std::vector<std::size_t>& digits) {
  std::size_t len = 0;
  for (std::size_t d : digits) len += c[d].size();
  std::string out;
  out.reserve(len);
  for (std::size_t d : digits) out += c[d];
  return out;
}

std::vector<std::string> NormalPlain(const Chars& c, std::size_t n) {
  const std::size_t l = c.size();
  // How many labels of each length: as many short ones as can be spared
  // while the strings left over, extended, still give enough labels.
  std::vector<std::size_t> counts;
  std::size_t d = l;
  std::size_t a = n;
  while (a > 0) {
    std::size_t e;
    if (d >= a) {
      e = a;
    } else if (l * d < a) {
      e = 0;
    } else {
      e = (l * d - a) / (l - 1);
    }
    counts.push_back(e);
    d = (d - e) * l;
    a -= e;
    if (d == 0 && a > 0) break;
  }

  std::vector<std::string> out;
  out.reserve(n);
  std::vector<std::size_t> counter;
  for (std::size_t len = 1; len <= counts.size(); ++len) {
    const std::size_t e = counts[len - 1];
    if (len == 1) {
      for (std::size_t i = 0; i < e; ++i) out.push_back(c[i]);
      counter.push_back(e);
      continue;
    }
    counter.push_back(0);
    for (std::size_t i = 0; i < e; ++i) {
      out.push_back(Join(c, counter));
      for (std::size_t k = counter.size(); k-- > 0;) {  // base-l increment, last digit fastest
        if (++counter[k] < l) break;
        counter[k] = 0;
      }
    }
  }
  return out;
}

std::vector<std::string> ReversePlain(const Chars& c, std::size_t n) {
  const std::size_t l = c.size();
  std::vector<std::string> out;
  out.reserve(n);
  if (l >= n) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(c[i]);
    return out;
  }
  const std::size_t width = n > l * l ? 3 : 2;
  std::vector<std::size_t> digits(width);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t v = i;
    for (std::size_t k = 0; k < width; ++k) {
      digits[k] = v % l;
      v /= l;
    }
    out.push_back(Join(c, digits));
  }
  return out;
}

std::vector<std::string> NormalAlternating(const Chars& c, std::size_t n, std::size_t h) {
  const std::size_t l = c.size();
  const auto child_count = [&](const std::vector<std::size_t>& p) { return p.back() < h ? l - h : h; };
  std::vector<std::vector<std::size_t>> paths;
  for (std::size_t i = 0; i < l; ++i) paths.push_back({i});
  std::size_t g = l;
  std::vector<std::string> out;
  out.reserve(n);
  while (g < n) {
    std::size_t j = paths.size();
    while (j > 0 && g < n) {
      --j;
      g += child_count(paths[j]) - 1;
    }
    for (std::size_t i = 0; i < j; ++i) out.push_back(Join(c, paths[i]));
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
  for (const auto& p : paths) out.push_back(Join(c, p));
  return out;
}

std::vector<std::string> ReverseAlternating(const Chars& c, std::size_t n, std::size_t h) {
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
  std::vector<std::string> out;
  out.reserve(n);
  for (std::size_t j = 0; out.size() < n; ++j) {
    bool any = false;
    for (std::size_t k = 0; k < l && out.size() < n; ++k) {
      if (j >= cont[k].size()) continue;
      any = true;
      std::vector<std::size_t> digits{k};
      digits.insert(digits.end(), cont[k][j].begin(), cont[k][j].end());
      out.push_back(Join(c, digits));
    }
    if (!any) break;
  }
  return out;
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

std::vector<std::string> ComputeLabels(const std::vector<std::string>& chars, std::size_t n,
                                       LabelDirection direction, LabelAlternation alternation) {
  const std::size_t l = chars.size();
  if (n == 0 || l < 2) return {};
  const std::size_t h = (l + 1) / 2;
  const std::size_t f = l - h;
  const bool reverse = direction == LabelDirection::kReverse;
  if (alternation == LabelAlternation::kHalves && l < n && f >= 2 && n <= h * f * l) {
    return reverse ? ReverseAlternating(chars, n, h) : NormalAlternating(chars, n, h);
  }
  return reverse ? ReversePlain(chars, n) : NormalPlain(chars, n);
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
  static const Labels kEmpty = std::make_shared<const std::vector<std::string>>();
  if (n == 0) return kEmpty;
  std::string key = Key(uppercase_chars, direction, alternation, n);
  {
    std::scoped_lock lock(mu_);
    if (auto it = entries_.find(key); it != entries_.end()) {
      it->second.last_used = now_();
      return it->second.labels;
    }
  }
  auto computed = std::make_shared<const std::vector<std::string>>(
      ComputeLabels(chars, n, direction, alternation));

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
