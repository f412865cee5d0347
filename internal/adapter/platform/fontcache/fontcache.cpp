/*
 * Looks a key up under a shared lock, calls the wrapped function with no lock held, then stores
 * the result under an exclusive lock.
 */
#include "internal/adapter/platform/fontcache/fontcache.hpp"

#include <functional>

namespace mivo::fontcache {

std::string Resolver::Resolve(std::string_view name) {
  const std::string key(name);
  {
    std::shared_lock lock(mu_);
    if (auto it = entries_.find(key); it != entries_.end()) return it->second;
  }
  std::string resolved = resolve_(name);
  std::unique_lock lock(mu_);
  entries_[key] = resolved;
  return resolved;
}

std::size_t Measurer::KeyHash::operator()(const Key& k) const {
  std::size_t h = std::hash<std::string>{}(k.text);
  // Each step depends on the hash so far, so the order of the parts counts: swapping text and
  // family normally gives another hash.
  const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<std::string>{}(k.family));
  mix(std::hash<double>{}(k.size));
  mix(k.bold ? 1 : 0);
  return h;
}

derrors::Result<ports::TextMetrics> Measurer::Measure(std::string_view text, std::string_view family, double size,
                                                      bool bold) {
  // The key owns copies of both strings, since an entry outlives the caller's views.
  Key key{std::string(text), std::string(family), size, bold};
  {
    std::shared_lock lock(mu_);
    if (auto it = entries_.find(key); it != entries_.end()) return it->second;
  }
  auto metrics = measure_(text, family, size, bold);
  if (!metrics) return metrics;
  std::unique_lock lock(mu_);
  // The size alone is checked, so a full map is cleared even if another task has just stored this
  // key.
  if (entries_.size() >= kMaxEntries) entries_.clear();
  entries_.insert_or_assign(std::move(key), *metrics);
  return metrics;
}

std::size_t Measurer::Size() const {
  std::shared_lock lock(mu_);
  return entries_.size();
}

}  // namespace mivo::fontcache
