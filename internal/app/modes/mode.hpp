// The mode objects of the mode handler and the optional capabilities a mode
// offers. A mode object is a stateless view of the handler's shared state
// (State): it holds a reference to it and nothing else, so every session
// value lives in State or in the session components it points to.
//
// Every operation here is called with the handler's main lock held (see
// state.hpp) and may call any State method; none may take the lock itself.
//
// A caller asks "the active mode" for an operation without knowing which
// mode is active by looking a capability up (State::ActiveModeExtension /
// ActiveModeEffect), which is a dynamic_cast of the current mode object: a
// mode offers a capability by deriving from its class.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/ctx/ctx.hpp"
#include "internal/domain/bisect/bisect.hpp"
#include "internal/domain/domain.hpp"
#include "internal/domain/modecmd/modecmd.hpp"
#include "internal/geom/geom.hpp"

namespace mivo::modes {

class State;

// One row of the mode table.
class Mode {
 public:
  virtual ~Mode() = default;

  // Starts the mode for a parsed mode command, or re-runs it when it is the
  // current mode already. A refusal is left in State::activation_refusal.
  virtual void Activate(const modecmd::Activation& activation) = 0;
  // The mode's own clean-up. The common exit calls it first, before the
  // shared clean-up; the keymap-mode transition calls it too.
  virtual void Exit() = 0;
  // A key string that key dispatch did not consume.
  virtual void HandleKey(const std::string& key) = 0;
  // Redraws for a new active screen after a monitor move.
  virtual void RefreshForMonitorMove(const ctx::Context& c, geom::Rect screen) = 0;
};

// The table from mode id to mode object; idle (0) and unbuilt modes have no
// entry. Fixed once the handler is built.
class ModeTable {
 public:
  static constexpr std::size_t kSize = 9;  // ids 0 (idle) to 8 (vim)

  // The mode object of the id; null for idle, an id without an entry or an
  // id outside the table.
  Mode* Find(domain::Mode id) const;
  void Set(domain::Mode id, std::unique_ptr<Mode> mode);

 private:
  std::array<std::unique_ptr<Mode>, kSize> modes_;
};

// Whether a mode can follow its selection with the real pointer, and whether
// it follows now.
struct CursorFollow {
  bool following = false;
  bool supported = false;
  bool operator==(const CursorFollow&) const = default;
};

// --- Capabilities, each with the modes that offer it ----------------------

// hints, grid, recursive_grid, bisect, monitor_select: the reset and
// backspace commands.
class InputEditor {
 public:
  virtual ~InputEditor() = default;
  virtual void Backspace() = 0;
  virtual void ResetInput() = 0;
};

// grid, recursive_grid: the move-cell command.
class CellNavigator {
 public:
  virtual ~CellNavigator() = default;
  virtual void MoveCell(domain::Direction direction, int count) = 0;
};

// bisect: the bisect command.
class Bisector {
 public:
  virtual ~Bisector() = default;
  virtual void Bisect(bisect::Cut cut, int count) = 0;
};

// grid, recursive_grid, bisect: the point chosen so far, in global display
// coordinates, on which later actions and commands act.
class SelectionTracker {
 public:
  virtual ~SelectionTracker() = default;
  // True when a point was cleared.
  virtual bool ClearSelectionPoint() = 0;
  virtual void PlaceSelectionPoint(geom::Point point) = 0;
  // Where the sticky-modifier indicator sits; none to follow the pointer.
  virtual std::optional<geom::Point> SelectionAnchor() = 0;
  virtual std::optional<geom::Point> SelectionPoint() = 0;
  // Grows with every placement, never shrinks: selection tracking compares
  // it before and after an operation.
  virtual std::uint64_t SelectionWrites() = 0;
};

// grid, recursive_grid, bisect: the region chosen so far (snap).
class SelectionRegionReporter {
 public:
  virtual ~SelectionRegionReporter() = default;
  virtual std::optional<geom::Rect> SelectionRegion() = 0;
};

// hints, grid, recursive_grid, bisect, vim: whether the real pointer follows
// the selection.
class CursorFollowSelector {
 public:
  virtual ~CursorFollowSelector() = default;
  // Toggles without a value, else sets it; answers the resulting state.
  virtual CursorFollow ApplyCursorFollowSelection(std::optional<bool> value) = 0;
  virtual CursorFollow CursorFollowSelection() = 0;
};

// Every mode but monitor_select: whether per-application hotkeys of the
// mode's section exist, so keymap settling must know the focused app.
class HotkeyOverrideReporter {
 public:
  virtual ~HotkeyOverrideReporter() = default;
  virtual bool HasAppHotkeyOverrides() = 0;
};

// hints, grid, recursive_grid, bisect, vim: the capture scope of the running
// session (capture-scope cycles).
class CaptureScopeReporter {
 public:
  virtual ~CaptureScopeReporter() = default;
  virtual std::string ActiveCaptureScope() = 0;
};

// hints: the strategy of the running session (strategy cycles).
class StrategyReporter {
 public:
  virtual ~StrategyReporter() = default;
  virtual std::string ActiveStrategy() = 0;
};

// hints, grid, recursive_grid, bisect, monitor_select, vim: redraws for a
// new light or dark theme; false when there was nothing to redraw.
class ThemeRefresher {
 public:
  virtual ~ThemeRefresher() = default;
  virtual bool RefreshForThemeChange() = 0;
};

// hints, grid, recursive_grid, bisect, vim: rebuilds for a new screen
// configuration; true when the mode handled the change itself (also when it
// left the mode doing so), false when it declined and the caller refreshes
// the overlay.
class ScreenRefresher {
 public:
  virtual ~ScreenRefresher() = default;
  virtual bool RefreshForScreenChange(const ctx::Context& c) = 0;
};

// hints, grid, recursive_grid: the on-exit steps of the running session,
// run after its action completed the mode.
class ExitStepReporter {
 public:
  virtual ~ExitStepReporter() = default;
  virtual std::vector<std::string> ExitSteps() = 0;
};

// vim: the session types straight into the application, so key dispatch
// leaves the mode's keymap alone and hands every key to the mode.
class AppTypist {
 public:
  virtual ~AppTypist() = default;
  virtual bool TypingIntoApp() = 0;
};

// vim: chords holding Ctrl that the mode reads itself, so the event tap keeps
// them from the application while passthrough is on ("Ctrl+B").
class ChordKeeper {
 public:
  virtual ~ChordKeeper() = default;
  virtual std::vector<std::string> KeptChords() = 0;
};

}  // namespace mivo::modes
