// Hints mode: labels over the clickable elements of the active screen;
// typing a label acts on its element. The mode object is a view of the
// handler's state; the session lives in the hints component's context, the
// steps in State (hints.cpp for activation and drawing, hintkeys.cpp for
// label and search keys). Every operation runs with `mu` held.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/app/modes/mode.hpp"
#include "internal/app/modes/state.hpp"

namespace mivo::modes {

class HintsMode : public Mode,
                  public InputEditor,
                  public ThemeRefresher,
                  public ScreenRefresher,
                  public CursorFollowSelector,
                  public ExitStepReporter,
                  public HotkeyOverrideReporter,
                  public StrategyReporter,
                  public CaptureScopeReporter {
 public:
  explicit HintsMode(State& state) : state_(state) {}

  void Activate(const modecmd::Activation& activation) override;
  void Exit() override;
  void HandleKey(const std::string& key) override;
  void RefreshForMonitorMove(const ctx::Context& c, geom::Rect screen) override;

  void Backspace() override;
  void ResetInput() override {}
  bool RefreshForThemeChange() override;
  bool RefreshForScreenChange(const ctx::Context& c) override;
  CursorFollow ApplyCursorFollowSelection(std::optional<bool> value) override;
  CursorFollow CursorFollowSelection() override;
  std::vector<std::string> ExitSteps() override;
  bool HasAppHotkeyOverrides() override;
  std::string ActiveStrategy() override;
  std::string ActiveCaptureScope() override;

 private:
  State& state_;
};

}  // namespace mivo::modes
