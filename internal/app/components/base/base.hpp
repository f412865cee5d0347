// The session state the pointer-targeting modes share: what the activation
// asked for (hints included) and, for the region modes (grid, recursive grid,
// bisect), the capture scope the session resolved and the selection point
// with a count of its writes. Plain data with accessors; the mode handler
// reads and writes it under its main lock and resets it when a session ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/geom/geom.hpp"

namespace mivo::components::base {

// What an activation asks of every pointer-targeting session: the action to
// perform at the chosen point, its modifier, the on-exit steps, repeat, and
// whether the pointer follows the selection.
class ActivationContext {
 public:
  // The action (or comma-separated chain) to perform at the chosen point;
  // absent when none.
  const std::optional<std::string>& PendingAction() const { return pending_action_; }
  void SetPendingAction(std::optional<std::string> action) { pending_action_ = std::move(action); }
  const std::optional<std::string>& PendingModifier() const { return pending_modifier_; }
  void SetPendingModifier(std::optional<std::string> modifier) {
    pending_modifier_ = std::move(modifier);
  }
  const std::vector<std::string>& OnExit() const { return on_exit_; }
  void SetOnExit(std::vector<std::string> steps) { on_exit_ = std::move(steps); }
  bool Repeat() const { return repeat_; }
  void SetRepeat(bool repeat) { repeat_ = repeat; }
  bool CursorFollowSelection() const { return cursor_follow_selection_; }
  void SetCursorFollowSelection(bool follow) { cursor_follow_selection_ = follow; }
  // Flips cursor following and answers the new value.
  bool ToggleCursorFollowSelection() { return cursor_follow_selection_ = !cursor_follow_selection_; }

 private:
  std::optional<std::string> pending_action_;
  std::optional<std::string> pending_modifier_;
  std::vector<std::string> on_exit_;
  bool repeat_ = false;
  bool cursor_follow_selection_ = false;
};

// The region modes' context: the activation, the capture scope the session
// resolved, and the selection point with a count of its writes.
class Context : public ActivationContext {
 public:
  const std::string& CaptureScope() const { return capture_scope_; }
  void SetCaptureScope(std::string scope) { capture_scope_ = std::move(scope); }

  // Stores the selection and counts the write.
  void SetSelectionPoint(geom::Point point) {
    selected_point_ = point;
    has_selection_ = true;
    ++selection_writes_;
  }
  // Forgets the selection; the write count stays.
  void ClearSelectionPoint() {
    selected_point_ = {};
    has_selection_ = false;
  }
  std::pair<geom::Point, bool> SelectionPoint() const { return {selected_point_, has_selection_}; }
  // Grows by one with every SetSelectionPoint and is never reset, so the mode
  // handler can compare it before and after a key.
  std::uint64_t SelectionWrites() const { return selection_writes_; }

  // Clears every field but the write count.
  void Reset() {
    const std::uint64_t writes = selection_writes_;
    *this = Context();
    selection_writes_ = writes;
  }

 private:
  geom::Point selected_point_;
  bool has_selection_ = false;
  std::uint64_t selection_writes_ = 0;
  std::string capture_scope_;
};

}  // namespace mivo::components::base
