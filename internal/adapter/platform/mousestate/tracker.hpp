// Which mouse buttons this system has pressed and not yet released. Only
// presses made through the pointer functions are recorded; buttons the user
// holds on the hardware are not seen. One process-wide tracker lives with the
// pointer functions; a check whether a button is held followed by its release
// is not atomic across tasks. Thread-safe.
#pragma once

#include <array>
#include <shared_mutex>
#include <vector>

#include "internal/domain/action/action.hpp"

namespace mivo::mousestate {

class Tracker {
 public:
  // Marks the button held; a button outside left, right and middle is ignored.
  void SetDown(action::MouseButton button);
  // Forgets the button.
  void Clear(action::MouseButton button);
  bool IsDown(action::MouseButton button) const;
  // The held buttons in the order left, right, middle.
  std::vector<action::MouseButton> HeldButtons() const;

 private:
  mutable std::shared_mutex mu_;
  std::array<bool, 3> down_{};
};

}  // namespace mivo::mousestate
