// The `action` command: one named action without entering a mode. The flag
// table reads the arguments into ParsedActionArgs, the per-action table
// refuses flags an action does not take, and each name goes to its handler:
// pointer actions and slots (pointer.cpp), flow actions and chains
// (flow.cpp), scrolls, the active mode's input and snap (modeinput.cpp).
// Private to the package.
//
// Every handler runs on the caller's task and holds no lock of its own; the
// mode handler and the services serialise what they share.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/app/ipcctrl/internal.hpp"

namespace mivo::ipcctrl {

// The flags of one `action` command.
struct ParsedActionArgs {
  std::int64_t x_val = 0;
  std::int64_t y_val = 0;
  std::int64_t delta_x = 0;
  std::int64_t delta_y = 0;
  bool has_x = false;
  bool has_y = false;
  bool has_dx = false;
  bool has_dy = false;
  bool has_center = false;
  bool has_window = false;
  bool use_selection = false;
  bool use_bare = false;
  std::string monitor_name;
  bool has_monitor_name = false;
  bool use_previous = false;
  bool use_backward = false;
  std::string modifier_str;
  std::int64_t steps_override = 0;
  bool has_steps = false;
  bool use_bail = false;
  bool confirm_on_label = false;
  std::string state_str;
  bool has_state = false;
  bool use_toggle = false;
  std::string direction_str;
  bool has_direction = false;
  std::int64_t count_val = 0;
  bool has_count = false;
  std::string slot_name;
  bool has_slot = false;
  std::string strategy;
  std::vector<std::string> roles;
  std::vector<std::string> texts;
  std::set<std::string> present;  // the accepted flags, in byte order

  int Count() const { return has_count ? static_cast<int>(count_val) : 1; }
};

// Reads the arguments; the flag is true when any "--" argument named no
// flag, lacked its value, had one it must not have, or had a refused one.
std::pair<ParsedActionArgs, bool> ParseActionArgs(std::span<const std::string> args);
// The flags an action takes; none for a name outside the table (a chain:
// the flags all of its pieces take).
std::optional<std::vector<std::string>> AllowedFlagsFor(std::string_view name);
std::string UnsupportedFlagMessage(std::string_view flag);
// (value, index, found) of a "--flag=value" or "--flag value" argument.
struct ExtractedFlag {
  std::string value;
  std::size_t index = 0;
  bool found = false;
};
ExtractedFlag ExtractStringFlag(std::span<const std::string> args, std::size_t index, std::string_view flag);
// The sleep duration of a text: a duration ("200ms", "1m30s") or a number of
// seconds; INVALID_INPUT otherwise.
derrors::Result<clock::Duration> ParseSleepDuration(std::string_view text);

class ActionsHandler {
 public:
  explicit ActionsHandler(ActionsDeps deps);

  Response HandleAction(const ctx::Context& c, const Command& command);

 private:
  // pointer.cpp
  std::optional<Response> RejectUnsupportedFlags(std::string_view name, const ParsedActionArgs& args) const;
  std::optional<Response> ValidateActionFlags(std::string_view name, const ParsedActionArgs& args) const;
  std::pair<std::string, std::optional<Response>> ResolveMouseButtonPhase(const std::string& name,
                                                                         const ParsedActionArgs& args) const;
  std::optional<Response> DispatchByName(const ctx::Context& c, const std::string& name, const Command& command,
                                         const ParsedActionArgs& args);
  Response PerformTargetedAction(const ctx::Context& c, const std::string& resolved, const std::string& name,
                                 const ParsedActionArgs& args);
  std::optional<Response> DispatchMouseMove(const ctx::Context& c, const std::string& name,
                                            const ParsedActionArgs& args);
  std::optional<Response> HandleMoveMouse(const ctx::Context& c, const ParsedActionArgs& args,
                                          derrors::MaybeError* err);
  std::optional<Response> HandlePointTargeted(const ctx::Context& c, const std::string& name,
                                              action::Modifiers modifiers, const ParsedActionArgs& args,
                                              derrors::MaybeError* err);
  std::expected<geom::Point, Response> ResolveMoveMousePoint(const ctx::Context& c, const ParsedActionArgs& args);
  std::expected<geom::Point, Response> ResolveMouseActionPoint(const ctx::Context& c, const ParsedActionArgs& args);
  std::expected<geom::Point, Response> ResolveCurrentCursorPoint(const ctx::Context& c);
  std::expected<geom::Point, Response> ResolveSelectionPoint();
  // The point an action at a point or a chain acts on, with the pointer
  // moved onto it first when it is the mode's selection.
  std::expected<geom::Point, Response> AimAtActionPoint(const ctx::Context& c, const ParsedActionArgs& args);
  std::optional<geom::Point> CurrentSelectionPoint();
  bool OnSelection(geom::Point point, const ParsedActionArgs& args);
  void ClearSelection();
  Response HandleSaveCursorPos(const ctx::Context& c, const ParsedActionArgs& args);
  Response HandleRestoreCursorPos(const ctx::Context& c, const ParsedActionArgs& args);
  Response HandleMoveMonitor(const ctx::Context& c, const ParsedActionArgs& args);
  Response HandleCursorVisibility(bool hide);
  // The modifiers of --modifier plus the mode handler's sticky ones.
  std::expected<action::Modifiers, Response> Modifiers(const ParsedActionArgs& args);

  // flow.cpp
  Response HandleSleep(const ctx::Context& c, std::span<const std::string> args);
  Response HandleReset();
  Response HandleWaitForModeExit(const ctx::Context& c, const ParsedActionArgs& args);
  Response HandleActionChain(const ctx::Context& c, const Command& command, const ParsedActionArgs& args);

  // modeinput.cpp
  Response HandleScroll(const ctx::Context& c, const std::string& name, const ParsedActionArgs& args);
  Response HandleFeed(const ctx::Context& c, std::span<const std::string> words);
  Response HandleFeedToMode(std::span<const std::string> keys);
  Response HandleBisect(const ParsedActionArgs& args);
  Response HandleMoveCell(const ParsedActionArgs& args);
  Response HandleCycleHint(const ctx::Context& c, const ParsedActionArgs& args);
  Response HandleRefreshHints();
  Response HandleSearchHints(const ParsedActionArgs& args);
  Response HandleSessionAction(const ctx::Context& c);
  Response HandleCopyText(const ctx::Context& c);
  Response CopyTextResponse(const ctx::Context& c, const derrors::Result<std::string>& text);
  Response HandleSnap(const ctx::Context& c, const ParsedActionArgs& args);

  ActionsDeps deps_;
};

}  // namespace mivo::ipcctrl
