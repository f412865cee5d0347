/*
 * Replaces the key in one atomic exchange, so concurrent callers each compare with the key they
 * displaced.
 */
#include "internal/adapter/overlay/logonce/logonce.hpp"

namespace mivo::logonce {

bool Latch::Swap(std::string_view key) {
  auto previous = last_.exchange(std::make_shared<const std::string>(key));
  return previous && *previous == key;
}

}  // namespace mivo::logonce
