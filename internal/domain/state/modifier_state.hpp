// The sticky modifiers armed by tapping a modifier key. The mode handler
// toggles and clears the set; the mode handler and the command controller
// read it. Safe from any thread.
#pragma once

#include <shared_mutex>

#include "internal/domain/action/action.hpp"

namespace mivo::state {

class ModifierState {
 public:
  // Flips the given bits in one step (so two concurrent toggles of a bit
  // cancel out) and answers the new set.
  action::Modifiers Toggle(action::Modifiers bits);
  action::Modifiers Current() const;
  void Reset();

 private:
  mutable std::shared_mutex mu_;
  action::Modifiers modifiers_;
};

}  // namespace mivo::state
