// Small name tables of the mode handler: the sticky modifiers with the names
// the event tap uses for them, and the two click tables of the vim mode
// (its click plugs and its counted click commands).
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "internal/domain/action/action.hpp"

namespace mivo::modes {

struct ModifierName {
  action::Modifiers bit;
  std::string_view name;  // as in "__modifier_cmd_down" and the tap's modifier posts
};

// In the order modifiers are always visited: cmd, shift, alt, ctrl.
inline constexpr std::array<ModifierName, 4> kModifierNames{{
    {action::kCmd, "cmd"}, {action::kShift, "shift"}, {action::kAlt, "alt"}, {action::kCtrl, "ctrl"}}};

// The bit of a modifier name ("cmd" -> Cmd); none for any other text.
std::optional<action::Modifiers> ModifierBit(std::string_view name);

// The action of a vim click plug ("left-click" -> left_click, also
// "right-click", "middle-click", "move-mouse"); none otherwise.
std::optional<std::string_view> ClickPlugAction(std::string_view plug);

// The action of a counted vim click command ("leftclick" -> left_click, also
// "rightclick", "middleclick"); none otherwise.
std::optional<std::string_view> CountedClickAction(std::string_view command);

}  // namespace mivo::modes
