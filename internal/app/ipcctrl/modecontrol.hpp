// What the command controller asks of the mode handler, as one interface:
// activation, the selection point and cursor follow, sticky modifiers, the
// system cursor, monitor moves, the commands on the active mode's input, the
// hint probe and snap. The daemon hands the controller the mode handler
// through HandlerModeControl (handler_modecontrol.hpp); tests hand it fakes.
//
// Every operation may be called from any task; implementations serialise
// their own state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/domain/action/action.hpp"
#include "internal/domain/bisect/bisect.hpp"
#include "internal/domain/domain.hpp"
#include "internal/domain/element/element.hpp"
#include "internal/domain/hint/hint.hpp"
#include "internal/domain/modecmd/modecmd.hpp"
#include "internal/geom/geom.hpp"

namespace mivo::ipcctrl {

// The answer of an activation through the configuration's switch.
struct Activation {
  // False when the configuration switches the mode off: nothing was done.
  bool activated = false;
  derrors::MaybeError refusal;
};

// The cursor-follow setting of the active mode.
struct FollowSetting {
  bool following = false;
  // Whether the active mode has the setting at all.
  bool supported = false;
};

// What a session action answered: its text, whether the action was a copy of
// that text, and its error.
struct SessionResult {
  std::string text;
  bool copy = false;
  derrors::MaybeError error;
};

// A request for the hints hints mode would show, without showing them.
// Empty texts mean "as configured for the focused application".
struct ProbeRequest {
  std::vector<std::string> roles;
  std::vector<std::string> text;
  std::string strategy;
  std::string capture_scope;
  std::string label_direction;
  bool split_word = false;
};

// The probe's hints. timed_out_ms: the time limit that the screen scan ran
// out of before it finished, when it did (its targets are then missing,
// not absent).
struct ProbeAnswer {
  std::vector<hint::HintPtr> hints;
  std::optional<std::int64_t> timed_out_ms;
};

// A snap: the nearest element, or the next one in a direction.
struct SnapOptions {
  std::string strategy;  // empty: the configured one
  std::vector<std::string> roles;
  std::vector<std::string> text;
  domain::Direction direction = domain::Direction::kLeft;
  bool directed = false;
  bool bare = false;  // ignore the active mode's selection
};

class ModeControl {
 public:
  virtual ~ModeControl() = default;

  // --- Activation ---
  virtual Activation ActivateEnabledMode(const modecmd::Activation& activation) = 0;
  // Whether the configuration declares a user-defined mode of that name.
  virtual bool DeclaresMode(std::string_view name) = 0;
  virtual void ExitMode() = 0;

  // --- Selection, cursor follow, sticky modifiers ---
  virtual std::optional<geom::Point> CurrentSelectionPoint() = 0;
  virtual void ClearCurrentSelectionPoint() = 0;
  virtual FollowSetting CursorFollowSelection() = 0;
  virtual FollowSetting ToggleCursorFollowSelection() = 0;
  virtual FollowSetting SetCursorFollowSelection(bool follow) = 0;
  virtual action::Modifiers StickyModifiers() = 0;

  // --- The system cursor and monitors ---
  virtual bool CursorVisibilitySupported() = 0;
  virtual void HideSystemCursor() = 0;
  virtual void ShowSystemCursor() = 0;
  virtual derrors::Status MoveMonitor(const ctx::Context& c, int delta) = 0;
  virtual derrors::Status MoveMonitorByName(const ctx::Context& c, const std::string& name) = 0;

  // --- The active mode's input ---
  virtual void HandleFedKeyPress(const std::string& key) = 0;
  virtual void ResetCurrentMode() = 0;
  virtual void BackspaceCurrentMode() = 0;
  virtual void BisectCurrentMode(bisect::Cut cut, int count) = 0;
  virtual void MoveCellCurrentMode(domain::Direction direction, int count) = 0;
  virtual derrors::Status CycleHint(const ctx::Context& c, bool backward, bool act) = 0;
  virtual derrors::Status RefreshHints() = 0;
  virtual derrors::Status StartHintSearch(bool confirm_on_label) = 0;
  virtual SessionResult SessionAction(const ctx::Context& c) = 0;
  virtual derrors::Result<std::string> HintTextToCopy(const ctx::Context& c) = 0;

  // --- Hints without a mode, and snap ---
  virtual derrors::Result<ProbeAnswer> ProbeHints(const ctx::Context& c, const ProbeRequest& request) = 0;
  virtual derrors::Result<element::Target> Snap(const ctx::Context& c, const SnapOptions& options) = 0;
};

}  // namespace mivo::ipcctrl
