// The `action` command's entry, its flag tables, and the pointer actions:
// clicks and button phases at a resolved point, moves, saved-pointer slots,
// the system cursor and monitor moves.
#include <algorithm>
#include <charconv>
#include <functional>
#include <map>

#include "internal/app/ipcctrl/actions.hpp"
#include "internal/app/services/action.hpp"
#include "internal/domain/state/cursor.hpp"
#include "internal/strutil/strutil.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::ipcctrl {
namespace {

using Apply = std::function<bool(ParsedActionArgs&, std::string_view)>;

// apply returns false to reject a value, which ParseActionArgs turns into its invalid result. For
// flags without a value it is called with an empty string.
struct FlagSpec {
  bool takes_value = false;
  Apply apply;
};

// Accepts an optional sign and decimal digits that fill the whole text; anything else gives
// nullopt.
std::optional<std::int64_t> ParseInt(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // from_chars takes a leading minus but no plus, so the plus is stripped by hand. Without this
    // check "+-5" would then parse as -5.
    if (text.starts_with('-')) return std::nullopt;
  }
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The end test rejects trailing text: "12px" stops at "p". A value outside the 64-bit range is
  // reported through ec, and a lone "+" is empty by now.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// minimum is inclusive, so --steps and --count, built with 1, accept 1 and refuse 0. The default
// minimum lets every 64-bit value through.
Apply IntoInt(std::function<void(ParsedActionArgs&, std::int64_t)> set, std::int64_t minimum = INT64_MIN) {
  return [set = std::move(set), minimum](ParsedActionArgs& a, std::string_view v) {
    const auto n = ParseInt(v);
    // The check precedes the setter, so a rejected number leaves the parsed arguments untouched.
    if (!n || *n < minimum) return false;
    set(a, *n);
    return true;
  };
}

Apply IntoString(std::function<void(ParsedActionArgs&, std::string)> set) {
  return [set = std::move(set)](ParsedActionArgs& a, std::string_view v) {
    // Makes "--name=" an invalid value instead of a flag that is present but blank.
    if (v.empty()) return false;
    set(a, std::string(v));
    return true;
  };
}

Apply IntoFlag(std::function<void(ParsedActionArgs&)> set) {
  return [set = std::move(set)](ParsedActionArgs& a, std::string_view) {
    set(a);
    return true;
  };
}

// Maps each flag to how it is read and stored. It says nothing about which action may use a flag;
// that is the job of AllowedActionFlags, so a new flag needs an entry in both tables. The
// transparent comparator lets callers search with a string_view.
const std::map<std::string, FlagSpec, std::less<>>& ActionFlagSpecs() {
  using A = ParsedActionArgs;
  static const std::map<std::string, FlagSpec, std::less<>> specs = {
      {"--x", {true, IntoInt([](A& a, std::int64_t n) { a.x_val = n, a.has_x = true; })}},
      {"--y", {true, IntoInt([](A& a, std::int64_t n) { a.y_val = n, a.has_y = true; })}},
      {"--dx", {true, IntoInt([](A& a, std::int64_t n) { a.delta_x = n, a.has_dx = true; })}},
      {"--dy", {true, IntoInt([](A& a, std::int64_t n) { a.delta_y = n, a.has_dy = true; })}},
      {"--steps", {true, IntoInt([](A& a, std::int64_t n) { a.steps_override = n, a.has_steps = true; }, 1)}},
      {"--count", {true, IntoInt([](A& a, std::int64_t n) { a.count_val = n, a.has_count = true; }, 1)}},
      {"--modifier", {true, IntoString([](A& a, std::string v) { a.modifier_str = std::move(v); })}},
      {"--name",
       {true, IntoString([](A& a, std::string v) { a.monitor_name = std::move(v), a.has_monitor_name = true; })}},
      {"--state", {true, IntoString([](A& a, std::string v) { a.state_str = std::move(v), a.has_state = true; })}},
      {"--direction",
       {true, IntoString([](A& a, std::string v) { a.direction_str = std::move(v), a.has_direction = true; })}},
      {"--slot", {true, IntoString([](A& a, std::string v) { a.slot_name = std::move(v), a.has_slot = true; })}},
      {"--strategy", {true, IntoString([](A& a, std::string v) { a.strategy = std::move(v); })}},
      {"--role", {true, IntoString([](A& a, std::string v) {
                    // Appends, so repeated --role flags add up, as do --text flags; the other
                    // value flags keep the last value given.
                    for (auto& part : SplitCommas(v)) a.roles.push_back(std::move(part));
                  })}},
      {"--text", {true, IntoString([](A& a, std::string v) {
                    for (auto& part : SplitCommas(v)) a.texts.push_back(std::move(part));
                  })}},
      {"--center", {false, IntoFlag([](A& a) { a.has_center = true; })}},
      {"--window", {false, IntoFlag([](A& a) { a.has_window = true; })}},
      {"--selection", {false, IntoFlag([](A& a) { a.use_selection = true; })}},
      {"--bare", {false, IntoFlag([](A& a) { a.use_bare = true; })}},
      {"--toggle", {false, IntoFlag([](A& a) { a.use_toggle = true; })}},
      {"--previous", {false, IntoFlag([](A& a) { a.use_previous = true; })}},
      {"--backward", {false, IntoFlag([](A& a) { a.use_backward = true; })}},
      {"--bail", {false, IntoFlag([](A& a) { a.use_bail = true; })}},
      {"--confirm-on-label", {false, IntoFlag([](A& a) { a.confirm_on_label = true; })}},
  };
  return specs;
}

using FlagList = std::vector<std::string>;

// Lists the flags each action accepts. An action with an empty list refuses every flag, while a
// name missing from the table is not checked at all, so a new action should be entered even if it
// takes no flags.
const std::map<std::string, FlagList, std::less<>>& AllowedActionFlags() {
  static const std::map<std::string, FlagList, std::less<>> table = [] {
    std::map<std::string, FlagList, std::less<>> t;
    // --state and --toggle appear for clicks alone, because ResolveMouseButtonPhase turns a click
    // into another button phase and refuses names that already carry one.
    const FlagList clicks = {"--modifier", "--selection", "--bare", "--state", "--toggle"};
    const FlagList buttons = {"--modifier", "--selection", "--bare"};
    const FlagList scrolls = {"--modifier", "--steps", "--selection", "--bare"};
    for (const char* name : {"left_click", "right_click", "middle_click"}) t[name] = clicks;
    for (const char* name : {"left_mouse_down", "left_mouse_up", "right_mouse_down", "right_mouse_up",
                             "middle_mouse_down", "middle_mouse_up", "left_mouse_toggle", "right_mouse_toggle",
                             "middle_mouse_toggle", "mouse_down", "mouse_up", "go_top", "go_bottom", "page_up",
                             "page_down"}) {
      t[name] = buttons;
    }
    for (const char* name : {"scroll_up", "scroll_down", "scroll_left", "scroll_right"}) t[name] = scrolls;
    t["move_mouse"] = {"--x", "--y", "--center", "--window", "--selection", "--bare"};
    t["move_mouse_relative"] = {"--dx", "--dy"};
    t["move_monitor"] = {"--previous", "--name"};
    t["move_cell"] = {"--direction", "--count"};
    t["bisect"] = {"--direction", "--count"};
    t["cycle_hint"] = {"--backward"};
    t["wait_for_mode_exit"] = {"--bail"};
    t["search_hints"] = {"--confirm-on-label"};
    t["snap"] = {"--strategy", "--role", "--text", "--direction", "--bare"};
    t["save_cursor_pos"] = {"--slot"};
    t["restore_cursor_pos"] = {"--slot"};
    for (const char* name : {"scroll", "reset", "backspace", "refresh_hints", "session_action", "copy_text",
                             "hide_cursor", "show_cursor"}) {
      // The empty entry matters: it is what makes "reset --x 5" a refusal rather than an unchecked
      // name.
      t[name] = {};
    }
    return t;
  }();
  return table;
}

// Fixed wording for flags that many actions share; other flags get a message built from the table
// by UnsupportedFlagMessage. ResolveMouseButtonPhase reads "--state" with at(), which throws if
// that key is removed.
const std::map<std::string, std::string, std::less<>>& FlagRestrictionMessages() {
  static const std::map<std::string, std::string, std::less<>> messages = {
      {"--state", "--state and --toggle are only supported with left_click, right_click, and middle_click"},
      {"--toggle", "--state and --toggle are only supported with left_click, right_click, and middle_click"},
      {"--modifier", "--modifier is only supported with click, mouse button, and scroll actions"},
      {"--selection", "--selection is only supported with move_mouse, scroll, and mouse button actions"},
      {"--bare", "--bare is only supported with move_mouse, scroll, mouse button, and snap actions"},
  };
  return messages;
}

bool Contains(const FlagList& list, std::string_view flag) {
  return std::find(list.begin(), list.end(), flag) != list.end();
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

}  // namespace

// --- Parsing ---

std::pair<ParsedActionArgs, bool> ParseActionArgs(std::span<const std::string> args) {
  // Parsing goes on after a bad word and folds every problem into one bool, so the caller learns
  // that something was invalid but not which word.
  ParsedActionArgs parsed;
  bool invalid = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const auto eq = arg.find('=');
    // The key is the part before "=", or the whole word when there is none: "--x=5" gives "--x".
    const std::string_view key = std::string_view(arg).substr(0, eq);
    const auto spec = ActionFlagSpecs().find(key);
    if (spec == ActionFlagSpecs().end()) {
      // Unknown words count as errors only when they start with "--"; plain words are ignored.
      if (arg.size() >= 2 && arg.starts_with("--")) invalid = true;
      continue;
    }
    std::string value;
    if (!spec->second.takes_value) {
      // A switch takes no value, so "--center=1" is invalid rather than being read as "--center".
      if (eq != std::string::npos) {
        invalid = true;
        continue;
      }
    } else if (eq != std::string::npos) {
      // The "=" form takes the rest of the word as it is, even if it is empty or starts with "--";
      // apply then judges it.
      value = arg.substr(eq + 1);
    } else if (i + 1 < args.size() && !args[i + 1].starts_with("--")) {
      value = args[++i];
    } else {
      // The next word is not consumed here, so it is still parsed in its own right on the next
      // pass.
      invalid = true;
      continue;
    }
    if (spec->second.apply(parsed, value)) {
      // Only flags whose value was accepted are recorded, by bare name. RejectUnsupportedFlags
      // compares this set with the action's list.
      parsed.present.insert(std::string(key));
    } else {
      invalid = true;
    }
  }
  return {std::move(parsed), invalid};
}

// Returns nullopt for a name the table does not know, which differs from an empty list, meaning
// the action is known and takes no flags.
std::optional<std::vector<std::string>> AllowedFlagsFor(std::string_view name) {
  const auto& table = AllowedActionFlags();
  if (name.find(',') == std::string_view::npos) {
    const auto it = table.find(name);
    if (it == table.end()) return std::nullopt;
    return it->second;
  }
  // A comma chain may use only the flags that all its actions accept. "left_click,scroll_up" keeps
  // --modifier, --selection and --bare: --state and --toggle fail on the scroll, and --steps is
  // not a click flag. One unknown piece makes the whole chain unknown.
  std::optional<FlagList> allowed;
  for (const std::string& piece : SplitCommas(name)) {
    const auto it = table.find(strutil::TrimSpace(piece));
    if (it == table.end()) return std::nullopt;
    if (!allowed) {
      allowed = it->second;
    } else {
      std::erase_if(*allowed, [&](const std::string& flag) { return !Contains(it->second, flag); });
    }
  }
  return allowed;
}

// Uses the fixed wording if there is one, else names the accepting actions. For --steps that gives
// "scroll_down, scroll_left, scroll_right, scroll_up".
std::string UnsupportedFlagMessage(std::string_view flag) {
  if (const auto it = FlagRestrictionMessages().find(flag); it != FlagRestrictionMessages().end()) return it->second;
  std::vector<std::string> accepting;
  for (const auto& [action, flags] : AllowedActionFlags()) {
    if (Contains(flags, flag)) accepting.push_back(action);
  }
  std::sort(accepting.begin(), accepting.end());
  return textfmt::Sprintf("%s is only supported with %s", flag, JoinNames(accepting));
}

// Returns the value, the index of the last word used and whether a value was found. With flag
// --slot at index 2, "--slot=a" gives index 2 and "--slot a" gives index 3. The index passed in
// must be within args.
ExtractedFlag ExtractStringFlag(std::span<const std::string> args, std::size_t index, std::string_view flag) {
  const std::string& arg = args[index];
  const std::string prefix = std::string(flag) + "=";
  if (arg.starts_with(prefix)) return {arg.substr(prefix.size()), index, true};
  if (arg == flag && index + 1 < args.size() && !args[index + 1].starts_with("--")) {
    return {args[index + 1], index + 1, true};
  }
  // A flag whose value is missing looks the same to the caller as a different word.
  return {"", index, false};
}

// --- The entry ---

ActionsHandler::ActionsHandler(ActionsDeps deps) : deps_(std::move(deps)) {
  // The methods below use the logger without a null test, so it is settled here. modes and
  // action_service may be null and are tested where they are needed, whereas slots is dereferenced
  // directly and must be supplied.
  deps_.logger = logging::OrDiscard(deps_.logger);
  deps_.clock = clock::OrReal(deps_.clock);
}

// Control passes from flag parsing to the per-action flag check, then to the button phase, then to
// dispatch by name, and whatever is left goes to the targeted path. Each step can end the request
// with a reply.
Response ActionsHandler::HandleAction(const ctx::Context& c, const Command& command) {
  if (command.args.empty()) return InvalidInput("action subcommand required (e.g., left_click, right_click)");
  const std::string& name = command.args.front();
  const std::span<const std::string> rest = std::span(command.args).subspan(1);
  // feed and sleep branch off before the flag parser, so they receive their words unparsed.
  if (name == "feed") return HandleFeed(c, rest);
  if (name == "sleep") return HandleSleep(c, rest);
  auto [args, invalid] = ParseActionArgs(rest);
  if (invalid) return InvalidInput("invalid or missing flag value");
  // The flags are checked against the name as typed. After phase resolution the name may be a
  // button action, whose list has neither --state nor --toggle, and a valid click would be
  // refused.
  if (auto refusal = RejectUnsupportedFlags(name, args)) return *refusal;
  auto [resolved, phase_refusal] = ResolveMouseButtonPhase(name, args);
  if (phase_refusal) return *phase_refusal;
  if (auto reply = DispatchByName(c, resolved, command, args)) return *reply;
  // Both names travel on: resolved decides what is performed, and name is echoed in the reply.
  return PerformTargetedAction(c, resolved, name, args);
}

std::optional<Response> ActionsHandler::RejectUnsupportedFlags(std::string_view name,
                                                              const ParsedActionArgs& args) const {
  const auto allowed = AllowedFlagsFor(name);
  // An unknown name passes this check and is left for the later steps to deal with.
  if (!allowed) return std::nullopt;
  for (const std::string& flag : args.present) {
    if (!Contains(*allowed, flag)) return InvalidInput(UnsupportedFlagMessage(flag));
  }
  return std::nullopt;
}

std::optional<Response> ActionsHandler::ValidateActionFlags(std::string_view name,
                                                           const ParsedActionArgs& a) const {
  if (a.has_center && a.has_window) return InvalidInput("--center and --window cannot be used together");
  if (a.use_selection && a.use_bare) return InvalidInput("--selection and --bare cannot be used together");
  if (a.use_selection && (a.has_center || a.has_window || a.has_x || a.has_y)) {
    return InvalidInput("--selection cannot be combined with --x, --y, --center, or --window");
  }
  // True when exactly one coordinate is given. With --center or --window the two values are
  // offsets, so there one alone is allowed.
  if (name == "move_mouse" && !a.has_center && !a.has_window && !a.use_selection && (a.has_x != a.has_y)) {
    return InvalidInput("move_mouse requires both --x and --y when using absolute coordinates");
  }
  return std::nullopt;
}

// Turns a click plus --state or --toggle into the name of the matching button action. Without
// either flag the name comes back unchanged, and on a refusal the Response is set and the name
// should be ignored.
std::pair<std::string, std::optional<Response>> ActionsHandler::ResolveMouseButtonPhase(
    const std::string& name, const ParsedActionArgs& args) const {
  if (!args.has_state && !args.use_toggle) return {name, std::nullopt};
  if (args.has_state && args.use_toggle) {
    return {name, InvalidInput("--state and --toggle cannot be used together")};
  }
  const auto type = action::ParseType(name);
  const auto button_phase = type ? action::MouseButtonPhase(*type) : std::nullopt;
  // Only names that are themselves clicks may be given a phase, so "left_mouse_down --toggle" is
  // refused.
  if (!button_phase || button_phase->phase != action::MousePhase::kClick) {
    return {name, InvalidInput(FlagRestrictionMessages().at("--state"))};
  }
  // Reaching this point without --state means that --toggle was given, hence the starting value.
  action::MousePhase phase = action::MousePhase::kToggle;
  if (args.has_state) {
    auto parsed = action::ParsePhase(args.state_str);
    if (!parsed) return {name, InvalidInput(parsed.error().Text())};
    phase = *parsed;
  }
  // The optional is dereferenced unchecked, so MouseButtonName must know every button and phase
  // pair that can get here.
  return {std::string(*action::MouseButtonName(button_phase->button, phase)), std::nullopt};
}

// nullopt means that the name is not handled here and HandleAction should try the targeted path;
// it does not signal an error.
std::optional<Response> ActionsHandler::DispatchByName(const ctx::Context& c, const std::string& name,
                                                      const Command& command, const ParsedActionArgs& args) {
  if (action::IsScrollSubAction(name)) return HandleScroll(c, name, args);
  if (name == "reset") return HandleReset();
  if (name == "backspace") {
    if (!deps_.modes) return ModesUnavailable();
    deps_.modes->BackspaceCurrentMode();
    return Ok("mode backspace");
  }
  if (name == "move_cell") return HandleMoveCell(args);
  if (name == "bisect") return HandleBisect(args);
  if (name == "wait_for_mode_exit") return HandleWaitForModeExit(c, args);
  if (name == "save_cursor_pos") return HandleSaveCursorPos(c, args);
  if (name == "restore_cursor_pos") return HandleRestoreCursorPos(c, args);
  if (name == "move_monitor") return HandleMoveMonitor(c, args);
  if (name == "cycle_hint") return HandleCycleHint(c, args);
  if (name == "search_hints") return HandleSearchHints(args);
  if (name == "refresh_hints") return HandleRefreshHints();
  if (name == "session_action") return HandleSessionAction(c);
  if (name == "copy_text") return HandleCopyText(c);
  if (name == "snap") return HandleSnap(c, args);
  if (name == "hide_cursor" || name == "show_cursor") return HandleCursorVisibility(name == "hide_cursor");
  // The names compared above contain no comma, so a chain falls through to this test. It gets the
  // whole command as well as the parsed flags.
  if (name.find(',') != std::string::npos) return HandleActionChain(c, command, args);
  return std::nullopt;
}

// --- Targets ---

std::expected<action::Modifiers, Response> ActionsHandler::Modifiers(const ParsedActionArgs& args) {
  auto modifiers = action::ParseModifiers(args.modifier_str);
  if (!modifiers) return std::unexpected(InvalidInput(modifiers.error().Text()));
  // Sticky modifiers are OR-ed in, so they can add to the typed ones but never remove any.
  if (deps_.modes) *modifiers |= deps_.modes->StickyModifiers();
  return *modifiers;
}

std::optional<geom::Point> ActionsHandler::CurrentSelectionPoint() {
  if (!deps_.modes) return std::nullopt;
  return deps_.modes->CurrentSelectionPoint();
}

void ActionsHandler::ClearSelection() {
  if (deps_.modes) deps_.modes->ClearCurrentSelectionPoint();
}

// The flags decide first. Without them a point counts as the selection when its coordinates are
// equal, even if it was read from the cursor.
bool ActionsHandler::OnSelection(geom::Point point, const ParsedActionArgs& args) {
  if (args.use_selection) return true;
  if (args.use_bare) return false;
  const auto selection = CurrentSelectionPoint();
  return selection && *selection == point;
}

std::expected<geom::Point, Response> ActionsHandler::ResolveSelectionPoint() {
  if (auto point = CurrentSelectionPoint()) return *point;
  return std::unexpected(InvalidInput("--selection requires an active mode selection"));
}

std::expected<geom::Point, Response> ActionsHandler::ResolveCurrentCursorPoint(const ctx::Context& c) {
  // Dereferences action_service, so callers must have ruled out null first, as HandleMoveMouse and
  // HandlePointTargeted do.
  auto point = deps_.action_service->CursorPositionForAction(c);
  if (!point) {
    deps_.logger->Debug("Failed to get cursor position", logging::Err(point.error()));
    return std::unexpected(ActionFailed("failed to get cursor position: " + point.error().Text()));
  }
  return *point;
}

std::expected<geom::Point, Response> ActionsHandler::ResolveMoveMousePoint(const ctx::Context& c,
                                                                           const ParsedActionArgs& args) {
  // Tries --selection, then --bare, then an active selection. Unlike ResolveMouseActionPoint it
  // does not fall back to the cursor, since a move without a target would have nowhere to go.
  if (args.use_selection) return ResolveSelectionPoint();
  if (args.use_bare) return ResolveCurrentCursorPoint(c);
  if (auto point = CurrentSelectionPoint()) return *point;
  return std::unexpected(
      InvalidInput("move_mouse requires --x and --y flags, --center, --window, active selection, or --bare"));
}

std::expected<geom::Point, Response> ActionsHandler::ResolveMouseActionPoint(const ctx::Context& c,
                                                                             const ParsedActionArgs& args) {
  if (args.use_selection) return ResolveSelectionPoint();
  // An active selection wins over the cursor unless --bare is given, and without a selection the
  // cursor position is used.
  if (!args.use_bare) {
    if (auto point = CurrentSelectionPoint()) return *point;
  }
  return ResolveCurrentCursorPoint(c);
}

std::expected<geom::Point, Response> ActionsHandler::AimAtActionPoint(const ctx::Context& c,
                                                                      const ParsedActionArgs& args) {
  auto point = ResolveMouseActionPoint(c, args);
  if (!point) return point;
  // The pointer has to be brought to a selection before the action is performed. A point that came
  // from the cursor normally needs no move, as the pointer is already there.
  if (OnSelection(*point, args)) {
    if (auto moved = deps_.action_service->MoveCursorToPointAndWait(c, *point); !moved) {
      deps_.logger->Debug("Failed to move cursor to mode selection", logging::Err(moved.error()));
      return std::unexpected(ActionFailed("failed to perform action: " + moved.error().Text()));
    }
  }
  return point;
}

// --- The targeted path ---

namespace {

// True for moves that name a target of their own, which leaves the old mode selection out of step
// with the pointer. A move to the selection itself gives false and keeps it. One coordinate of a
// pair does not count.
bool ShouldClearSelectionAfterMoveMouse(const ParsedActionArgs& a) {
  return (a.has_x && a.has_y) || a.has_center || a.has_window || (a.has_dx && a.has_dy) || a.use_bare;
}

}  // namespace

Response ActionsHandler::PerformTargetedAction(const ctx::Context& c, const std::string& resolved,
                                               const std::string& name, const ParsedActionArgs& args) {
  // Modifiers and flag combinations are both checked before anything moves, so a refused request
  // has no effect on the pointer.
  auto modifiers = action::ParseModifiers(args.modifier_str);
  if (!modifiers) return InvalidInput(modifiers.error().Text());
  if (auto refusal = ValidateActionFlags(resolved, args)) return *refusal;
  if (deps_.modes) *modifiers |= deps_.modes->StickyModifiers();
  // Takes the --center, --window and relative moves; for anything else it returns nullopt and the
  // code below carries on.
  if (auto reply = DispatchMouseMove(c, resolved, args)) return *reply;
  derrors::MaybeError err;
  // Failure has two channels: a returned Response is passed on as it is, while err holds a service
  // error that is logged and wrapped here.
  const std::optional<Response> refusal = resolved == "move_mouse"
                                              ? HandleMoveMouse(c, args, &err)
                                              : HandlePointTargeted(c, resolved, *modifiers, args, &err);
  if (refusal) return *refusal;
  if (err) {
    deps_.logger->Debug("Failed to perform action", logging::Err(err), logging::String("action", resolved));
    return ActionFailed("failed to perform action: " + err->Text());
  }
  return Ok(name + " performed");
}

std::optional<Response> ActionsHandler::DispatchMouseMove(const ctx::Context& c, const std::string& name,
                                                         const ParsedActionArgs& a) {
  // Holds one variant's log texts and its pending call, so that the three moves share the null
  // check, logging, error reply and selection clearing below.
  struct Move {
    std::string_view start;
    std::string_view failure;
    std::vector<logging::Field> fields;
    std::function<derrors::Status()> run;
  };
  std::optional<Move> move;
  // May be null at this point. The lambdas merely capture the pointer, and run is not called until
  // the null check below has passed.
  services::ActionService* service = deps_.action_service.get();
  if (name == "move_mouse" && a.has_center) {
    move = Move{"Moving mouse to center via IPC", "Failed to move mouse to center",
                {logging::Int("offset_x", a.x_val), logging::Int("offset_y", a.y_val)},
                [=] { return service->MoveMouseToCenter(c, a.x_val, a.y_val); }};
  } else if (name == "move_mouse" && a.has_window) {
    move = Move{"Moving mouse to window center via IPC", "Failed to move mouse to window center",
                {logging::Int("offset_x", a.x_val), logging::Int("offset_y", a.y_val)},
                [=] { return service->MoveMouseToCenterOfWindow(c, a.x_val, a.y_val); }};
  } else if (name == "move_mouse_relative") {
    // Tested early so that a missing service is reported ahead of missing --dx or --dy.
    if (!service) return ActionServiceUnavailable();
    if (!a.has_dx || !a.has_dy) return InvalidInput("move_mouse_relative requires --dx and --dy flags");
    move = Move{"Moving mouse relative via IPC", "Failed to move mouse relative",
                {logging::Int("dx", a.delta_x), logging::Int("dy", a.delta_y)},
                [=] { return service->MoveMouseRelative(c, a.delta_x, a.delta_y, true); }};
  } else {
    return std::nullopt;
  }
  if (!service) return ActionServiceUnavailable();
  deps_.logger->Log(logging::Level::kDebug, move->start, move->fields, std::source_location::current());
  if (auto result = move->run(); !result) {
    deps_.logger->Debug(logging::Message(move->failure), logging::Err(result.error()));
    return ActionFailed("failed to perform action: " + result.error().Text());
  }
  // Reached only after a successful move, so a failed one leaves the selection in place.
  if (ShouldClearSelectionAfterMoveMouse(a)) ClearSelection();
  return Ok(name + " performed");
}

std::optional<Response> ActionsHandler::HandleMoveMouse(const ctx::Context& c, const ParsedActionArgs& args,
                                                        derrors::MaybeError* err) {
  // Full coordinates take precedence over --bare and over an active selection. A failed move still
  // returns nullopt, with the error in err for the caller to report.
  if (args.has_x && args.has_y) {
    if (!deps_.action_service) return ActionServiceUnavailable();
    auto moved = deps_.action_service->MoveMouseTo(c, args.x_val, args.y_val);
    if (moved) ClearSelection();
    *err = derrors::ErrorOf(moved);
    return std::nullopt;
  }
  // --bare reads the cursor through the service, so null must be ruled out first. The other
  // targets need just the mode control, so a missing selection is reported before a missing
  // service.
  if (args.use_bare && !deps_.action_service) return ActionServiceUnavailable();
  auto point = ResolveMoveMousePoint(c, args);
  if (!point) return point.error();
  // With --bare this is false, so a successful move clears the selection below. A move onto the
  // selection leaves it active for the next action.
  const bool on_selection = OnSelection(*point, args);
  if (!deps_.action_service) return ActionServiceUnavailable();
  auto moved = deps_.action_service->MoveCursorToPointAndWait(c, *point);
  if (moved && !on_selection && ShouldClearSelectionAfterMoveMouse(args)) ClearSelection();
  *err = derrors::ErrorOf(moved);
  return std::nullopt;
}

std::optional<Response> ActionsHandler::HandlePointTargeted(const ctx::Context& c, const std::string& name,
                                                            action::Modifiers modifiers, const ParsedActionArgs& args,
                                                            derrors::MaybeError* err) {
  // Must come before AimAtActionPoint, which uses the service without testing it.
  if (!deps_.action_service) return ActionServiceUnavailable();
  auto point = AimAtActionPoint(c, args);
  if (!point) return point.error();
  *err = derrors::ErrorOf(deps_.action_service->PerformActionAtPoint(c, name, *point, modifiers));
  return std::nullopt;
}

// --- Slots, the system cursor, monitors ---

namespace {

std::expected<std::string, Response> ResolveCursorSlot(const ParsedActionArgs& args) {
  // Commands without --slot share the slot called "default", which "--slot default" reaches too.
  if (!args.has_slot) return std::string("default");
  // The trimmed text is validated and used as the key, so " a1 " and "a1" mean the same slot,
  // while the error message quotes the text as typed.
  const std::string slot(strutil::TrimSpace(args.slot_name));
  if (!action::IsValidCursorSlotName(slot)) {
    return std::unexpected(InvalidInput(textfmt::Sprintf(
        "invalid --slot %q: names start with a letter and may contain letters, digits, underscores, and dashes",
        args.slot_name)));
  }
  return slot;
}

}  // namespace

Response ActionsHandler::HandleSaveCursorPos(const ctx::Context& c, const ParsedActionArgs& args) {
  if (!deps_.action_service) return ActionServiceUnavailable();
  auto slot = ResolveCursorSlot(args);
  if (!slot) return slot.error();
  auto point = deps_.action_service->CursorPositionForAction(c);
  // A failed read returns before Save, so whatever the slot held is not replaced.
  if (!point) return ActionFailed("failed to capture cursor position: " + point.error().Text());
  deps_.slots->Save(*slot, *point);
  return OkWith("cursor position saved to slot " + *slot, ipcwire::SlotData{*slot});
}

Response ActionsHandler::HandleRestoreCursorPos(const ctx::Context& c, const ParsedActionArgs& args) {
  if (!deps_.action_service) return ActionServiceUnavailable();
  auto slot = ResolveCursorSlot(args);
  if (!slot) return slot.error();
  const auto point = deps_.slots->Take(*slot);
  // An empty slot is answered as success with its own message, so restoring without an earlier
  // save is not an error.
  if (!point) return OkWith("no saved cursor position in slot " + *slot, ipcwire::SlotData{*slot});
  if (auto moved = deps_.action_service->MoveCursorToPoint(c, *point); !moved) {
    return ActionFailed("failed to restore cursor position: " + moved.error().Text());
  }
  return OkWith("cursor restored from slot " + *slot, ipcwire::SlotData{*slot});
}

Response ActionsHandler::HandleCursorVisibility(bool hide) {
  if (!deps_.modes) return ModesUnavailable();
  if (!deps_.modes->CursorVisibilitySupported()) {
    return Refuse(std::string(hide ? "hide_cursor" : "show_cursor") + " is not supported on this platform",
                  ipcwire::kCodeNotSupported);
  }
  if (hide) {
    deps_.modes->HideSystemCursor();
    return Ok("system cursor hidden");
  }
  deps_.modes->ShowSystemCursor();
  return Ok("system cursor shown");
}

Response ActionsHandler::HandleMoveMonitor(const ctx::Context& c, const ParsedActionArgs& args) {
  // The flag conflict is reported even when no mode control is present.
  if (args.has_monitor_name && args.use_previous) return InvalidInput("--previous cannot be used with --name");
  if (!deps_.modes) return ModesUnavailable();
  if (args.has_monitor_name) {
    deps_.logger->Debug("Moving to monitor by name via IPC", logging::String("monitor", args.monitor_name));
    if (auto moved = deps_.modes->MoveMonitorByName(c, args.monitor_name); !moved) {
      deps_.logger->Debug("Failed to move to monitor by name", logging::Err(moved.error()));
      return ActionFailed("failed to move to monitor: " + moved.error().Text());
    }
  } else {
    deps_.logger->Debug("Cycling monitor via IPC", logging::Bool("previous", args.use_previous));
    // The step is -1 with --previous and otherwise 1.
    if (auto moved = deps_.modes->MoveMonitor(c, args.use_previous ? -1 : 1); !moved) {
      deps_.logger->Debug("Failed to cycle monitor", logging::Err(moved.error()));
      return ActionFailed("failed to cycle monitor: " + moved.error().Text());
    }
  }
  return Ok("move_monitor performed");
}

CommandHandler NewActionCommand(ActionsDeps deps) {
  // The handler sits behind a shared_ptr, so copies of the returned command use one
  // ActionsHandler, which lives as long as the last copy.
  auto handler = std::make_shared<ActionsHandler>(std::move(deps));
  return [handler](const ctx::Context& c, const Command& command) { return handler->HandleAction(c, command); };
}

}  // namespace mivo::ipcctrl
