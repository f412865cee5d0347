// Scroll actions, keys fed to the application or the active mode, the
// commands on the active mode's input, copying a hint's text, and snap.
#include <array>

#include "internal/app/ipcctrl/actions.hpp"
#include "internal/app/services/action.hpp"
#include "internal/app/services/scroll.hpp"
#include "internal/domain/keyvocab/keyvocab.hpp"
#include "internal/ports/ports.hpp"
#include "internal/strutil/strutil.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::ipcctrl {
namespace {

// Turns parsed action arguments into calls on the scroll service, key feed, clipboard and mode
// control held in deps_, and each outcome into a Response. A handler returns at its first failure,
// which leaves later steps undone but does not take back earlier ones: a scroll can be refused
// after the cursor has moved, a feed after some keys went out. Session actions that copy and the
// copy-text command meet in CopyTextResponse, where the text goes to the clipboard.
struct ScrollMapping {
  std::string_view name;
  services::ScrollDirection direction;
  services::ScrollAmount amount;
};

// Each name maps to one Scroll call: page_down is half a page down, go_bottom a kFullPage down.
// Keep the array size equal to the number of rows; a size too large would add rows with an empty
// name.
constexpr std::array<ScrollMapping, 8> kScrollActions = {{
    {"scroll_up", services::ScrollDirection::kUp, services::ScrollAmount::kStep},
    {"scroll_down", services::ScrollDirection::kDown, services::ScrollAmount::kStep},
    {"scroll_left", services::ScrollDirection::kLeft, services::ScrollAmount::kStep},
    {"scroll_right", services::ScrollDirection::kRight, services::ScrollAmount::kStep},
    {"page_up", services::ScrollDirection::kUp, services::ScrollAmount::kHalfPage},
    {"page_down", services::ScrollDirection::kDown, services::ScrollAmount::kHalfPage},
    {"go_top", services::ScrollDirection::kUp, services::ScrollAmount::kFullPage},
    {"go_bottom", services::ScrollDirection::kDown, services::ScrollAmount::kFullPage},
}};

// Only the wording of the refusal for a missing direction. bisect::ParseCut decides what is
// accepted, so a change to the cuts has to be made in both places.
constexpr std::string_view kCutNames = "left, right, up, down, up_left, up_right, down_left, down_right";

}  // namespace

// The name, flags and modifiers are checked before anything moves, so a refusal for bad input
// leaves the cursor where it was.
Response ActionsHandler::HandleScroll(const ctx::Context& c, const std::string& name, const ParsedActionArgs& args) {
  if (!deps_.scroll_service) return ActionFailed("scroll service not available");
  if (auto refusal = ValidateActionFlags(name, args)) return *refusal;
  auto modifiers = Modifiers(args);
  if (!modifiers) return modifiers.error();
  // Points into the static table, so it stays valid after the loop; null means that no row has
  // this name.
  const ScrollMapping* mapping = nullptr;
  for (const ScrollMapping& m : kScrollActions) {
    if (m.name == name) mapping = &m;
  }
  if (!mapping) return InvalidInput("unknown scroll action: " + name);
  std::optional<geom::Point> target;
  // Three cases: use_selection demands a selection point and refuses without one; with neither
  // flag a current selection is used if there is one; use_bare alone leaves the target empty, and
  // the scroll happens without a cursor move.
  if (args.use_selection) {
    auto point = ResolveSelectionPoint();
    if (!point) return point.error();
    target = *point;
  } else if (!args.use_bare) {
    target = CurrentSelectionPoint();
  }
  // Scroll takes no point, so a target counts only through where the cursor stands; the move
  // therefore has to be finished before the scroll. The action service is needed only here, and a
  // scroll without a target works when it is missing.
  if (target) {
    if (!deps_.action_service) return ActionServiceUnavailable();
    if (auto moved = deps_.action_service->MoveCursorToPointAndWait(c, *target); !moved) {
      deps_.logger->Debug("Failed to move cursor to scroll target", logging::Err(moved.error()));
      return ActionFailed("failed to perform scroll action: " + moved.error().Text());
    }
  }
  if (auto done = deps_.scroll_service->Scroll(c, mapping->direction, mapping->amount, args.steps_override, *modifiers);
      !done) {
    deps_.logger->Debug("Scroll action failed", logging::Err(done.error()), logging::String("action", name));
    return Refuse("failed to perform scroll action: " + done.error().Text(), NotSupportedOrFailed(done.error()));
  }
  return Ok(name + " performed");
}

// --- Keys ---

Response ActionsHandler::HandleFeed(const ctx::Context& c, std::span<const std::string> words) {
  if (words.empty()) return InvalidInput("feed requires at least one key (e.g., action feed o, action feed ctrl+c)");
  // Only the first word can select the mode route: "--mode o" feeds o to the mode, while "o
  // --mode" sends both words to the key feed as keys.
  if (words.front() == "--mode") return HandleFeedToMode(words.subspan(1));
  // The whole list is trimmed and checked before the first key goes out, so "a" followed by a
  // blank word feeds nothing.
  std::vector<std::string> keys;
  for (const std::string& word : words) {
    keys.emplace_back(strutil::TrimSpace(word));
    if (keys.back().empty()) return InvalidInput("feed keys cannot be empty");
  }
  if (!deps_.key_feed) return ActionFailed("key feed not available");
  deps_.logger->Debug("Feeding keys via IPC", logging::Int("key_count", static_cast<std::int64_t>(keys.size())));
  // Keys go out in order and stop at the first failure. With a, b, c and a failing b, a has
  // already been fed, c is not, and the reply names b.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (auto fed = deps_.key_feed->Feed(c, keys[i]); !fed) {
      deps_.logger->Debug("Failed to feed key", logging::Int("index", static_cast<std::int64_t>(i)));
      return Refuse(textfmt::Sprintf("failed to feed key %s: %s", keys[i], fed.error().Text()),
                    derrors::IsCode(fed.error(), derrors::kInvalidInput) ? ipcwire::kCodeInvalidInput
                                                                          : ipcwire::kCodeActionFailed);
    }
  }
  return Ok("feed performed");
}

// Receives the words after "--mode", so a bare "feed --mode" arrives here empty.
Response ActionsHandler::HandleFeedToMode(std::span<const std::string> words) {
  if (words.empty()) {
    return InvalidInput("feed-mode requires at least one key (e.g., action feed --mode o, action feed --mode ctrl+c)");
  }
  if (!deps_.modes) return ModesUnavailable();
  std::vector<std::string> keys;
  for (const std::string& word : words) {
    keys.emplace_back(strutil::TrimSpace(word));
    if (keys.back().empty()) return InvalidInput("feed-mode keys cannot be empty");
  }
  deps_.logger->Debug("Feeding keys to mode system", logging::Int("key_count", static_cast<std::int64_t>(keys.size())));
  // Unlike the key feed, which gets the trimmed word as it is, the mode gets the platform's
  // canonical form. HandleFedKeyPress returns nothing, so the reply says that the keys were handed
  // over, not that the mode acted on them.
  for (const std::string& key : keys) deps_.modes->HandleFedKeyPress(keyvocab::CanonicalHotkeyForPlatform(key));
  return Ok("feed-mode performed");
}

// --- The active mode's input ---

Response ActionsHandler::HandleBisect(const ParsedActionArgs& args) {
  if (!args.has_direction) return InvalidInput("bisect requires --direction (" + std::string(kCutNames) + ")");
  // Parsed before the mode control is looked at, so a bad direction is reported as invalid input
  // even when modes are unavailable.
  auto cut = bisect::ParseCut(args.direction_str);
  if (!cut) return InvalidInput(cut.error().Text());
  if (!deps_.modes) return ModesUnavailable();
  // Returns no result; the reply therefore confirms a valid request, not a changed selection.
  deps_.modes->BisectCurrentMode(*cut, args.Count());
  return Ok("bisect " + std::string(bisect::String(*cut)));
}

Response ActionsHandler::HandleMoveCell(const ParsedActionArgs& args) {
  if (!args.has_direction) return InvalidInput("move_cell requires --direction (left, right, up, or down)");
  auto direction = domain::ParseDirection(args.direction_str);
  if (!direction) return InvalidInput(direction.error().Text());
  if (!deps_.modes) return ModesUnavailable();
  deps_.modes->MoveCellCurrentMode(*direction, args.Count());
  return Ok("mode cell move " + std::string(domain::DirectionString(*direction)));
}

Response ActionsHandler::HandleCycleHint(const ctx::Context& c, const ParsedActionArgs& args) {
  if (!deps_.modes) return ModesUnavailable();
  deps_.logger->Debug("Cycling hints via IPC", logging::Bool("backward", args.use_backward));
  // The final false is CycleHint's act argument: this command cycles without asking for an action
  // on the hint.
  if (auto done = deps_.modes->CycleHint(c, args.use_backward, false); !done) {
    deps_.logger->Debug("Failed to cycle hints", logging::Err(done.error()));
    return ActionFailed("failed to cycle hints: " + done.error().Text());
  }
  return Ok("cycle_hint performed");
}

Response ActionsHandler::HandleRefreshHints() {
  if (!deps_.modes) return ModesUnavailable();
  if (auto done = deps_.modes->RefreshHints(); !done) {
    deps_.logger->Debug("Failed to refresh hints", logging::Err(done.error()));
    return ActionFailed("failed to refresh hints: " + done.error().Text());
  }
  return Ok("refresh_hints performed");
}

Response ActionsHandler::HandleSearchHints(const ParsedActionArgs& args) {
  if (!deps_.modes) return ModesUnavailable();
  if (auto done = deps_.modes->StartHintSearch(args.confirm_on_label); !done) {
    deps_.logger->Debug("Failed to start hint search", logging::Err(done.error()));
    return ActionFailed("failed to start hint search: " + done.error().Text());
  }
  return Ok("search_hints activated");
}

Response ActionsHandler::HandleSessionAction(const ctx::Context& c) {
  if (!deps_.modes) return ModesUnavailable();
  SessionResult result = deps_.modes->SessionAction(c);
  // A copy is answered as the copy-text command would be, failure included, so the caller reads
  // "copy_text performed" rather than "session_action performed".
  if (result.copy) {
    if (result.error) return CopyTextResponse(c, derrors::Fail(*result.error));
    return CopyTextResponse(c, std::move(result.text));
  }
  if (result.error) {
    deps_.logger->Debug("Failed to run the session action", logging::Err(result.error));
    return ActionFailed("failed to run the session action: " + result.error->Text());
  }
  return Ok("session_action performed");
}

Response ActionsHandler::HandleCopyText(const ctx::Context& c) {
  if (!deps_.modes) return ModesUnavailable();
  return CopyTextResponse(c, deps_.modes->HintTextToCopy(c));
}

// Takes a Result so that callers can pass on a failure to get the text unhandled. That failure
// keeps an invalid-input code, whereas a failed clipboard write can answer not-supported.
Response ActionsHandler::CopyTextResponse(const ctx::Context& c, const derrors::Result<std::string>& text) {
  if (!text) {
    return Refuse("failed to copy text: " + derrors::Message(text.error()),
                  derrors::IsCode(text.error(), derrors::kInvalidInput) ? ipcwire::kCodeInvalidInput
                                                                        : ipcwire::kCodeActionFailed);
  }
  if (!deps_.clipboard) return ActionFailed("failed to copy text: clipboard not available");
  if (auto written = deps_.clipboard->WriteText(c, *text); !written) {
    deps_.logger->Debug("Failed to write the clipboard", logging::Err(written.error()));
    return Refuse("failed to copy text: " + derrors::Message(written.error()), NotSupportedOrFailed(written.error()));
  }
  return Ok("copy_text performed");
}

// --- Snap ---

Response ActionsHandler::HandleSnap(const ctx::Context& c, const ParsedActionArgs& args) {
  SnapOptions options{.strategy = {}, .roles = args.roles, .text = args.texts, .bare = args.use_bare};
  // An empty strategy is left empty, which SnapOptions reads as the configured one.
  if (!args.strategy.empty()) {
    auto strategy = modecmd::ParseStrategy(args.strategy);
    if (!strategy) return InvalidInput(derrors::Message(strategy.error()));
    options.strategy = *strategy;
  }
  if (args.has_direction) {
    auto direction = domain::ParseDirection(args.direction_str);
    if (!direction) return InvalidInput(derrors::Message(direction.error()));
    options.direction = *direction;
    // direction defaults to kLeft, so this flag alone tells a request for left from a request for
    // the nearest element.
    options.directed = true;
  }
  if (!deps_.modes) return ModesUnavailable();
  auto target = deps_.modes->Snap(c, options);
  if (!target) {
    deps_.logger->Debug("Snap moved nothing", logging::Err(target.error()));
    // The cancel test has to follow this line, since it replaces whatever code was chosen here.
    std::string_view code = NotSupportedOrFailed(target.error());
    // The first coded error decides a bail: the mode moved on while it scanned.
    if (derrors::IsCode(target.error(), derrors::kContextCanceled)) code = ipcwire::kCodeChainBail;
    return Refuse("snap: " + target.error().Text(), code);
  }
  ipcwire::SnapData data{.x = target->point.x, .y = target->point.y};
  // A target may come without an element; the reply then carries the point, and role, source and
  // bounds keep their defaults.
  if (target->element) {
    const element::Element& e = *target->element;
    const geom::Rect& b = e.Bounds();
    data.role = NativeRole(e.Role());
    data.source = e.Source();
    // Corners become origin and size: min (100, 40) and max (180, 64) are sent as 100, 40, 80, 24.
    data.bounds = ipcwire::SnapBounds{b.min.x, b.min.y, b.max.x - b.min.x, b.max.y - b.min.y};
  }
  return OkWith("snap performed", data);
}

}  // namespace mivo::ipcctrl
