/*
 * Returns the collected warnings in sorted order, from a copy that keeps duplicates.
 */
#include "internal/config/warnings.hpp"

#include <algorithm>

namespace mivo::config {

std::vector<std::string> Warnings::Messages() const {
  std::vector<std::string> sorted = messages_;
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

}  // namespace mivo::config
