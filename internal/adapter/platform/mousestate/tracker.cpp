/*
 * Keeps one flag per button behind a shared mutex: changes lock it exclusively, reads share it.
 */
#include "internal/adapter/platform/mousestate/tracker.hpp"

#include <mutex>

namespace mivo::mousestate {
namespace {

// The slot of a known button, or -1.
int Slot(action::MouseButton button) {
  // The enum's own value is the index, so 7 and -1 both become -1 and never reach the array.
  const int i = static_cast<int>(button);
  return i >= 0 && i < 3 ? i : -1;
}

}  // namespace

void Tracker::SetDown(action::MouseButton button) {
  const int i = Slot(button);
  if (i < 0) return;
  std::unique_lock lock(mu_);
  down_[i] = true;
}

void Tracker::Clear(action::MouseButton button) {
  const int i = Slot(button);
  if (i < 0) return;
  std::unique_lock lock(mu_);
  down_[i] = false;
}

bool Tracker::IsDown(action::MouseButton button) const {
  const int i = Slot(button);
  if (i < 0) return false;
  std::shared_lock lock(mu_);
  return down_[i];
}

std::vector<action::MouseButton> Tracker::HeldButtons() const {
  std::vector<action::MouseButton> held;
  std::shared_lock lock(mu_);
  for (action::MouseButton b : action::MouseButtons()) {
    // Indexes without Slot, so each button listed by MouseButtons must have a value from 0 to 2.
    if (down_[static_cast<int>(b)]) held.push_back(b);
  }
  return held;
}

}  // namespace mivo::mousestate
