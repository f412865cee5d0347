// Commands on the active mode's input: reset and backspace of what was
// typed, moving a grid's chosen cell, cutting a bisect region, the hint
// search, cycling the pointer through the visible hints, rescanning the
// hints and running the session's action at the pointer. The command
// controller reaches the active mode only through these.
#include "internal/app/modes/handler.hpp"
#include "internal/strutil/strutil.hpp"

namespace mivo::modes {

namespace {

// Turns a code and a message into a failed status, so that a guard can refuse in a single return.
derrors::Status Refuse(std::string_view code, std::string_view message) {
  return derrors::Fail(derrors::New(code, std::string(message)));
}

}  // namespace

// Edits only if the active mode implements InputEditor; otherwise the lookup gives null and the
// input stays as it was. The lookup happens inside trackSelection, under `mu`, as it does for
// backspace and bisect.
void Handler::ResetCurrentMode() {
  State& s = *state_;
  std::scoped_lock lock(s.mu);
  s.trackSelection([&s] {
    if (auto* editor = s.activeModeEffect<InputEditor>("input editing")) editor->ResetInput();
  });
}

void Handler::BackspaceCurrentMode() {
  State& s = *state_;
  std::scoped_lock lock(s.mu);
  s.trackSelection([&s] {
    if (auto* editor = s.activeModeEffect<InputEditor>("input editing")) editor->Backspace();
  });
}

void Handler::MoveCellCurrentMode(domain::Direction direction, int count) {
  State& s = *state_;
  std::scoped_lock lock(s.mu);
  // Looked up with activeModeExtension and not activeModeEffect, so a mode without cells ignores
  // the command without logging that it declined.
  auto* navigator = s.activeModeExtension<CellNavigator>();
  if (navigator == nullptr) return;
  s.trackSelection([navigator, direction, count] { navigator->MoveCell(direction, count); });
}

void Handler::BisectCurrentMode(bisect::Cut cut, int count) {
  State& s = *state_;
  std::scoped_lock lock(s.mu);
  s.trackSelection([&s, cut, count] {
    if (auto* bisector = s.activeModeEffect<Bisector>("bisecting")) bisector->Bisect(cut, count);
  });
}

derrors::Status Handler::StartHintSearch(bool confirm_on_label) {
  std::scoped_lock lock(state_->mu);
  return state_->startHintSearch(confirm_on_label);
}

// Holds `mu` for the whole cycle, the cursor move included, because State::cycleHint asserts it.
derrors::Status Handler::CycleHint(const ctx::Context& c, bool backward, bool run_action) {
  std::scoped_lock lock(state_->mu);
  return state_->cycleHint(c, backward, run_action);
}

// Steps `cycle_hint_index` through the hints, moves the pointer to the chosen one, then either
// runs the session's action or only publishes the selection. The refusals up to the empty-list
// check come before any state is changed.
derrors::Status State::cycleHint(const ctx::Context& c, bool backward, bool run_action) {
  AssertLocked();
  if (currentMode() != domain::Mode::kHints) return Refuse(derrors::kInvalidInput, "cycle_hint requires hints mode");
  if (hints == nullptr) return Refuse(derrors::kActionFailed, "hints component not available");
  if (selectionInFlight()) return Refuse(derrors::kInvalidInput, "a selection is still running");
  components::hints::Context& context = hints->context;
  if (context.Manager() == nullptr) return Refuse(derrors::kActionFailed, "hints manager not available");
  std::vector<hint::HintPtr> list = context.Manager()->FilteredHints();
  // When the filter leaves nothing, cycling falls back to the full set of hints.
  if (list.empty() && context.Hints() != nullptr) list = context.Hints()->All();
  if (list.empty()) return Refuse(derrors::kActionFailed, "no hints available");

  const int last = static_cast<int>(list.size()) - 1;
  int index = cycle_hint_index;
  // The list may be shorter than on the previous cycle. With index 4 and three hints left, the
  // index becomes 2, so forward wraps to 0 and backward goes to 1.
  if (index > last) index = last;
  // A negative index means there is no position to step from: forward starts at the first hint,
  // backward at the last.
  if (index < 0) {
    index = backward ? last : 0;
  } else if (backward) {
    index = index == 0 ? last : index - 1;
  } else {
    index = index == last ? 0 : index + 1;
  }
  // Stored before the move, so after a failed move the next cycle steps on from this hint.
  cycle_hint_index = index;
  const hint::HintPtr& chosen = list[static_cast<std::size_t>(index)];
  const geom::Point point = chosen->Bounds().Center();
  if (auto moved = action_service->MoveCursorToPoint(c, point); !moved) {
    return derrors::Fail(derrors::Wrap(moved.error(), derrors::kActionFailed, "failed to move cursor during cycle_hint"));
  }
  // Recorded only once the pointer has moved; this is the hint whose text a later copy_text takes.
  recordHintSelection(*chosen->Element());

  const std::optional<std::string> action = context.PendingAction();
  // copy_text is handled apart from the other actions, since it needs the recorded hint and not a
  // click at the point.
  if (run_action && action.has_value() && strutil::TrimSpace(*action) == "copy_text") {
    copyTextSelection(point);
    return {};
  }
  if (run_action && action.has_value()) {
    // Taken before the action runs, because running it can end the session. The callback holds its
    // own copies and does not depend on the hints context staying unchanged.
    const modecmd::Activation snapshot = hintSessionActivation();
    const std::optional<std::string> modifier = context.PendingModifier();
    const bool repeat = context.Repeat();
    executeActionAtPoint(action, modifier, point, repeat, [this, action, modifier, repeat, snapshot] {
      reactivateHintSession(action, modifier, repeat, snapshot);
    });
    return {};
  }
  // Reached when no action was asked for or none is pending; the session stays open.
  publishSelect(point, "");
  return {};
}

derrors::Status Handler::RefreshHints() {
  State& s = *state_;
  std::scoped_lock lock(s.mu);
  if (s.currentMode() != domain::Mode::kHints) return Refuse(derrors::kInvalidInput, "refresh_hints requires hints mode");
  if (s.hints == nullptr) return Refuse(derrors::kActionFailed, "hints component not available");
  // Supplied targets did not come from a scan, so a rescan could not bring them back.
  if (s.hints->context.TargetsSupplied()) {
    return Refuse(derrors::kInvalidInput, "refresh_hints cannot rescan supplied targets");
  }
  // Dropped first, so that a refusal left by an earlier activation is not reported as the reason
  // for this one.
  s.activation_refusal.reset();
  s.activateHintModeInternal(s.hintSessionActivation());
  // The mode after the activation tells the outcome: still hints means success, otherwise the
  // recorded refusal is returned if there is one.
  if (s.currentMode() == domain::Mode::kHints) return {};
  if (s.activation_refusal.has_value()) return derrors::Fail(*s.activation_refusal);
  return Refuse(derrors::kActionFailed, "refresh_hints found no hints, hints mode exited");
}

SessionActionResult Handler::SessionAction(const ctx::Context& c) {
  State& s = *state_;
  // Read before taking `mu`. A failure is kept and reported only if the action needs the position;
  // copy_text does not.
  auto position = s.action_service->CursorPositionForAction(c);
  SessionActionResult result;
  HintCopy copy;
  {
    std::scoped_lock lock(s.mu);
    if (s.currentMode() != domain::Mode::kHints) {
      result.error = derrors::New(derrors::kInvalidInput, "session_action requires hints mode");
      return result;
    }
    if (s.hints == nullptr) {
      result.error = derrors::New(derrors::kActionFailed, "hints component not available");
      return result;
    }
    const std::optional<std::string> action = s.hints->context.PendingAction();
    // Without a pending action the empty result, with no error, is the answer.
    if (!action.has_value()) return result;
    if (strutil::TrimSpace(*action) == "copy_text") {
      // Only the description of the hint is taken under the lock; the text itself is fetched after
      // the lock is released.
      copy = s.selectedHintCopy();
      result.copy = true;
    } else if (!position.has_value()) {
      result.error = derrors::Wrap(position.error(), derrors::kActionFailed, "failed to read the cursor position");
      return result;
    } else {
      const ChainResult chain = s.performActionChain(*action, s.hints->context.PendingModifier(), *position);
      if (!chain.Succeeded()) result.error = derrors::New(derrors::kActionFailed, "the session's action failed");
      return result;
    }
  }
  // Only copy_text gets this far, as the other branches have returned.
  auto text = s.textToCopy(c, copy);
  if (text.has_value()) {
    result.text = std::move(*text);
  } else {
    result.error = text.error();
  }
  return result;
}

// Has no mode check, so the last selected hint can still be copied after its session has ended.
derrors::Result<std::string> Handler::HintTextToCopy(const ctx::Context& c) {
  HintCopy copy;
  {
    std::scoped_lock lock(state_->mu);
    copy = state_->selectedHintCopy();
  }
  return state_->textToCopy(c, copy);
}

}  // namespace mivo::modes
