// The action vocabulary: the names with which a user says what the pointer
// should do (`left_click`, `scroll_down`, `snap`, ...), the fifteen executable
// action types the pointer adapter performs, mouse buttons and phases, and the
// modifier set that accompanies a click. Also holds the process-wide primary
// modifier, the modifier that "primary" stands for.
//
// Action names and types match exactly (case-sensitive); modifier words are
// compared without regard to letter case.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/derrors/derrors.hpp"
#include "internal/domain/parity/parity.hpp"

namespace mivo::action {

// A string naming an action.
using Name = std::string;

// An executable action type: the actions that reach the pointer adapter.
enum class Type : int {
  kLeftClick = 0,
  kRightClick = 1,
  kMiddleClick = 2,
  kLeftMouseDown = 3,
  kLeftMouseUp = 4,
  kMoveMouse = 5,
  kMoveMouseRelative = 6,
  kScroll = 7,
  kRightMouseDown = 8,
  kRightMouseUp = 9,
  kMiddleMouseDown = 10,
  kMiddleMouseUp = 11,
  kLeftMouseToggle = 12,
  kRightMouseToggle = 13,
  kMiddleMouseToggle = 14,
};

enum class MouseButton : int { kLeft = 0, kRight = 1, kMiddle = 2 };
enum class MousePhase : int { kClick = 0, kDown = 1, kUp = 2, kToggle = 3 };

// The type name ("left_click", ...); "unknown" outside 0-14.
std::string_view String(Type type);
// The same as String(Type), for callers that print modes and actions side by side.
std::string_view ActionString(Type type);
// "left", "right", "middle"; "unknown" otherwise.
std::string_view String(MouseButton button);
// "click", "down", "up", "toggle"; "unknown" otherwise.
std::string_view String(MousePhase phase);

// Exact match of the 15 type names plus the aliases "mouse_down" and
// "mouse_up" (left button); INVALID_INPUT "unknown action type: %s" otherwise.
derrors::Result<Type> ParseType(std::string_view word);

// The executable type an action name stands for. Scroll-family names give
// kScroll; other known names fail with INVALID_INPUT "action name not
// executable: %s", unknown ones with "unknown action name: %s".
derrors::Result<Type> ToType(std::string_view name);

struct ButtonPhase {
  MouseButton button = MouseButton::kLeft;
  MousePhase phase = MousePhase::kClick;
  bool operator==(const ButtonPhase&) const = default;
};

// The button and phase of a button action; none for moves, scrolls and
// values outside 0-14.
std::optional<ButtonPhase> MouseButtonPhase(Type type);
bool IsMouseButton(Type type);
// The actions a pointer-targeting mode may perform on the chosen point: the
// twelve button actions and kMoveMouse.
bool IsModeAction(Type type);
// The type name of a button and phase ("middle_mouse_toggle"); none for any
// pair outside the table.
std::optional<std::string_view> MouseButtonName(MouseButton button, MousePhase phase);
// left, right, middle.
std::array<MouseButton, 3> MouseButtons();
// Exactly "down" or "up"; INVALID_INPUT "unknown mouse button state: %s
// (expected down or up)" otherwise (also for "click" and "toggle").
derrors::Result<MousePhase> ParsePhase(std::string_view word);

// The 15 executable names, in the order the command line lists them.
std::vector<Name> KnownNames();
// KnownNames joined with ", ".
std::string SupportedNamesString();
// The executable names a pointer-targeting mode accepts, joined with ", ".
std::string ModeActionNamesString();
// Every one of the 43 action names (exact, case-sensitive).
bool IsKnownName(std::string_view name);

// Whether an action-chain step runs a shell command: after trimming white
// space, exactly "exec" or beginning with "exec ".
bool IsExecStep(std::string_view step);

struct Delta {
  int dx = 0;
  int dy = 0;
  bool operator==(const Delta&) const = default;
};

// Finds the relative-move arguments "--dx" and "--dy" (as "--dx=5" or
// "--dx 5") in an argument list; a later occurrence replaces an earlier one.
// None unless both are present with decimal integer values.
std::optional<Delta> ParseDeltaFlags(std::span<const std::string> args);

// Single-name predicates, each an exact comparison.
bool IsFeedAction(std::string_view name);
bool IsResetAction(std::string_view name);
bool IsBackspaceAction(std::string_view name);
bool IsMoveCellAction(std::string_view name);
bool IsBisectAction(std::string_view name);
bool IsWaitForModeExitAction(std::string_view name);
bool IsSaveCursorPosAction(std::string_view name);
bool IsRestoreCursorPosAction(std::string_view name);
bool IsMoveMonitorAction(std::string_view name);
bool IsCycleHintAction(std::string_view name);
bool IsSearchHintsAction(std::string_view name);
bool IsRefreshHintsAction(std::string_view name);
bool IsSessionActionAction(std::string_view name);
bool IsCopyTextAction(std::string_view name);
bool IsSnapAction(std::string_view name);
bool IsHideCursorAction(std::string_view name);
bool IsShowCursorAction(std::string_view name);
// scroll_up, scroll_down, scroll_left, scroll_right, go_top, go_bottom,
// page_up, page_down (not "scroll" itself).
bool IsScrollSubAction(std::string_view name);
// The actions that repeat while their key is held: snap, page_up, page_down,
// move_cell, the four scroll directions and move_mouse_relative.
bool IsHeldRepeatAction(std::string_view name);
// An ASCII letter followed by ASCII letters, digits, '_' and '-'. Callers
// trim the name first.
bool IsValidCursorSlotName(std::string_view name);

// The platform-support declaration of the action vocabulary: hide_cursor and
// show_cursor (darwin only), then the 41 table names (everywhere).
parity::Declaration PlatformSupport();

// A modifier set: cmd 1, shift 2, alt 4, ctrl 8; no other bit is ever set.
struct Modifiers {
  std::uint64_t bits = 0;

  // Every bit of `other` is present (the empty set is always present).
  constexpr bool Has(Modifiers other) const { return (bits & other.bits) == other.bits; }
  constexpr bool Empty() const { return bits == 0; }
  // "cmd,shift,alt,ctrl" order, joined with "," without blanks; "" when empty.
  std::string Canonical() const;
  // "Cmd+Shift+Alt+Ctrl" order; "" when empty.
  std::string String() const;

  constexpr Modifiers operator|(Modifiers o) const { return Modifiers{bits | o.bits}; }
  constexpr Modifiers& operator|=(Modifiers o) {
    bits |= o.bits;
    return *this;
  }
  constexpr bool operator==(const Modifiers&) const = default;
};

inline constexpr Modifiers kCmd{1};
inline constexpr Modifiers kShift{2};
inline constexpr Modifiers kAlt{4};
inline constexpr Modifiers kCtrl{8};

// Parses a comma-separated list of modifier words ("cmd, Shift", "primary").
// Words are lower-cased and trimmed; empty parts are skipped; an empty text is
// the empty set. An unknown word fails with INVALID_INPUT "unknown modifier
// %q (valid: primary, cmd, super, meta, shift, alt, option, ctrl)".
derrors::Result<Modifiers> ParseModifiers(std::string_view text);

// Stores the process-wide primary modifier (atomic). The daemon calls it from
// configuration whenever the configuration snapshot changes.
void UsePrimaryModifier(Modifiers m);
// The stored primary modifier, or cmd while none was stored (atomic).
Modifiers PrimaryModifier();

}  // namespace mivo::action
