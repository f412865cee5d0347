/*
 * Holds one set of modifier bits behind a reader-writer lock; Toggle flips bits by XOR and copies
 * the result before unlocking.
 */
#include "internal/domain/state/modifier_state.hpp"

#include <mutex>

namespace mivo::state {

action::Modifiers ModifierState::Toggle(action::Modifiers bits) {
  std::unique_lock lock(mu_);
  modifiers_.bits ^= bits.bits;
  return modifiers_;
}

action::Modifiers ModifierState::Current() const {
  std::shared_lock lock(mu_);
  return modifiers_;
}

void ModifierState::Reset() {
  std::unique_lock lock(mu_);
  modifiers_ = {};
}

}  // namespace mivo::state
