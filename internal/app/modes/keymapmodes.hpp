// The modes without a targeting model of their own: scroll mode and the
// user-declared modes (one per [modes.<name>] section). While one of them is
// up every key is handled by key dispatch against the mode's keymap, so the
// mode objects ignore the keys that reach them; they enter the mode, show the
// frame that tells the overlay which mode is up, start the indicators and
// clean up on exit. Entering either from another mode is a lighter
// transition than the common exit: the old mode is cleaned up and the new one
// entered without passing through idle and without releasing the keyboard
// (State::cleanupForKeymapModeTransition). Every operation runs with `mu`
// held.
#pragma once

#include <string>

#include "internal/app/modes/mode.hpp"
#include "internal/app/modes/state.hpp"

namespace mivo::modes {

class ScrollMode : public Mode, public HotkeyOverrideReporter {
 public:
  explicit ScrollMode(State& state) : state_(state) {}

  // Every field of the activation is ignored.
  void Activate(const modecmd::Activation& activation) override;
  void Exit() override;
  void HandleKey(const std::string&) override {}
  void RefreshForMonitorMove(const ctx::Context& c, geom::Rect screen) override;
  bool HasAppHotkeyOverrides() override;

 private:
  State& state_;
};

// Every user-declared mode shares this one object and the mode id "mode";
// which one is up is the application state's custom mode name.
class CustomMode : public Mode, public HotkeyOverrideReporter {
 public:
  explicit CustomMode(State& state) : state_(state) {}

  // Only the activation's name is read.
  void Activate(const modecmd::Activation& activation) override;
  void Exit() override;
  void HandleKey(const std::string&) override {}
  void RefreshForMonitorMove(const ctx::Context& c, geom::Rect screen) override;
  bool HasAppHotkeyOverrides() override;

 private:
  State& state_;
};

}  // namespace mivo::modes
