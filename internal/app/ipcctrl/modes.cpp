// The mode commands, query-hints and the three toggles.
#include <array>
#include <expected>
#include <span>
#include <tuple>

#include "internal/app/ipcctrl/internal.hpp"
#include "internal/app/services/scroll.hpp"
#include "internal/config/loader/inert.hpp"
#include "internal/domain/parity/parity.hpp"
#include "internal/domain/state/app_state.hpp"
#include "internal/strutil/strutil.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::ipcctrl {
namespace {

// The message is only a view, and each row is copied into a handler that outlives registration, so
// it must point at static text such as the literals below.
struct ModeReply {
  domain::Mode mode;
  std::string_view message;
};

// RegisterModeCommands takes the command name from ModeString(mode), not from this text. The array
// size must match the rows: a size with no row to fill it would leave a value-initialised entry
// that still gets registered.
constexpr std::array<ModeReply, 9> kModeReplies = {{
    {domain::Mode::kIdle, "idle mode activated"},
    {domain::Mode::kHints, "hints mode activated"},
    {domain::Mode::kGrid, "grid mode activated"},
    {domain::Mode::kScroll, "scroll mode activated"},
    {domain::Mode::kRecursiveGrid, "recursive-grid mode activated"},
    {domain::Mode::kBisect, "bisect mode activated"},
    {domain::Mode::kMonitorSelect, "monitor_select mode activated"},
    {domain::Mode::kMode, "custom mode activated"},
    {domain::Mode::kVim, "vim mode activated"},
}};

// The lambda owns its copy of the row and a share of the mode control, so it does not depend on
// the caller's variables after registration.
CommandHandler ActivationHandler(std::shared_ptr<ModeControl> modes, ModeReply row) {
  return [modes = std::move(modes), row](const ctx::Context&, const Command& command) -> Response {
    // Null is tested on each call rather than at registration, so the command still exists and
    // answers that modes are unavailable.
    if (!modes) return ModesUnavailable();
    auto activation = modecmd::Parse(row.mode, command.args);
    if (!activation) return RefusalFor(activation.error());
    // Just the kMode row is checked against declared names, and this happens before activation so
    // that an undeclared name gets its own refusal.
    if (row.mode == domain::Mode::kMode && !modes->DeclaresMode(activation->name)) {
      return RefusalFor(modecmd::NotDeclared(activation->name));
    }
    const Activation result = modes->ActivateEnabledMode(*activation);
    // This test comes first, so a result that is not activated is reported as disabled even if it
    // also carries a refusal.
    if (!result.activated) {
      return Refuse(std::string(domain::ModeString(row.mode)) + " mode is disabled in the configuration",
                    ipcwire::kCodeModeDisabled);
    }
    // A refusal can accompany activated == true, so it needs its own check before the success
    // reply.
    if (result.refusal) return RefusalFor(result.refusal);
    return Ok(std::string(row.message));
  };
}

// --- Toggle arguments ---

enum class ToggleState { kOn, kOff, kFlip };

// The --state argument of a toggle: on, off, or a flip when none is given.
std::expected<ToggleState, Response> ParseToggleState(std::string_view command, std::span<const std::string> args) {
  // With no arguments the answer is a flip. Each later --state overwrites this value, so
  // "--state=on --state=off" ends as off.
  ToggleState state = ToggleState::kFlip;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string arg(strutil::TrimSpace(args[i]));
    if (arg.empty()) continue;
    // Without "=", find gives npos and substr(0, npos) is the whole word, so "--state" and
    // "--state=on" both compare as "--state".
    const auto eq = arg.find('=');
    if (arg.substr(0, eq) != "--state") {
      return std::unexpected(InvalidInput(
          textfmt::Sprintf("%s does not accept %q (only %s %s|%s|%s)", command, arg, "--state", "on", "off", "toggle")));
    }
    // An absent value and an empty one ("--state=") both match none of the three words below and
    // end in the same refusal.
    std::optional<std::string> value;
    if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      // The next word is consumed even when it turns out to be a flag. That loses nothing, because
      // the value then stays absent and the function returns an error.
      std::string next(strutil::TrimSpace(args[i + 1]));
      ++i;
      if (!(next.size() >= 2 && next.starts_with("--"))) value = std::move(next);
    }
    if (value == "on") {
      state = ToggleState::kOn;
    } else if (value == "off") {
      state = ToggleState::kOff;
    } else if (value == "toggle") {
      state = ToggleState::kFlip;
    } else {
      return std::unexpected(
          InvalidInput(textfmt::Sprintf("%s --state requires %s, %s, or %s", command, "on", "off", "toggle")));
    }
  }
  return state;
}

// --- query-hints ---

// Reads the probe's flags with the mode-command flags' names and messages.
class ProbeArgs {
 public:
  // The span does not own the words, so the command's arguments must outlive this reader.
  explicit ProbeArgs(std::span<const std::string> args) : args_(args) {}

  bool Done() const { return pos_ >= args_.size(); }
  void Next() { ++pos_; }
  // Requires !Done(); the index is not checked here.
  const std::string& Word() const { return args_[pos_]; }
  // Matches "--role" and "--role=button" but not "--roles", because a longer word must continue
  // with "=".
  bool Is(std::string_view name) const {
    const std::string flag = "--" + std::string(name);
    return Word() == flag || Word().starts_with(flag + "=");
  }
  // The flag's value: after "=", else the next word (consumed whatever it
  // looks like).
  std::optional<std::string> Take() {
    // For "--role button" this moves pos_ onto "button", and the loop's Next() then steps past it.
    // A flag in last position has no value and yields nullopt.
    const std::string& word = Word();
    if (auto eq = word.find('='); eq != std::string::npos) return word.substr(eq + 1);
    if (pos_ + 1 >= args_.size()) return std::nullopt;
    ++pos_;
    return args_[pos_];
  }

 private:
  std::span<const std::string> args_;
  std::size_t pos_ = 0;
};

std::string ValueMessage(std::string_view flag) {
  const auto descriptor = modecmd::Lookup(flag);
  return descriptor ? descriptor->ValueMessage() : std::string();
}

// Returns nullopt when the word was accepted, and a Response when the probe must be refused.
std::optional<Response> ReadProbeFlag(ProbeArgs& args, ProbeRequest& request) {
  // These two flags append to their lists, so repeats accumulate, whereas a repeated single-value
  // flag below replaces the earlier value.
  for (const auto& [name, list] : {std::pair{"role", &request.roles}, std::pair{"text", &request.text}}) {
    if (!args.Is(name)) continue;
    auto value = args.Take();
    // List flags refuse an empty value here, while for the single-value flags below the parser
    // decides.
    if (!value || value->empty()) return InvalidInput(ValueMessage(name));
    for (auto& part : SplitCommas(*value)) list->push_back(std::move(part));
    return std::nullopt;
  }
  using Parser = derrors::Result<std::string> (*)(std::string_view);
  const std::array<std::tuple<std::string_view, std::string*, Parser>, 3> valued = {{
      {"strategy", &request.strategy, &modecmd::ParseStrategy},
      {"capture-scope", &request.capture_scope, &modecmd::ParseCaptureScope},
      {"label-direction", &request.label_direction, &modecmd::ParseLabelDirection},
  }};
  for (const auto& [name, field, parse] : valued) {
    if (!args.Is(name)) continue;
    auto value = args.Take();
    if (!value) return InvalidInput(ValueMessage(name));
    auto parsed = parse(*value);
    // The parser's own error is dropped in favour of the flag's standard value message.
    if (!parsed) return InvalidInput(ValueMessage(name));
    *field = *parsed;
    return std::nullopt;
  }
  if (args.Is("split-word")) {
    request.split_word = true;
    return std::nullopt;
  }
  return InvalidInput("unexpected argument for a hints probe: " + args.Word());
}

Response HandleQueryHints(ModeControl* modes, const ctx::Context& c, const Command& command) {
  if (!modes) return ModesUnavailable();
  std::span<const std::string> words = command.args;
  // The arguments may begin with the command's own name. Left in place, it would be refused as an
  // unexpected argument.
  if (!words.empty() && words.front() == "query-hints") words = words.subspan(1);
  ProbeRequest request;
  // Reading stops at the first refusal, so the probe runs only with a fully accepted request.
  for (ProbeArgs args(words); !args.Done(); args.Next()) {
    if (auto refusal = ReadProbeFlag(args, request)) return *refusal;
  }
  auto probed = modes->ProbeHints(c, request);
  if (!probed) return QueryFailed("hints", probed.error());
  ipcwire::HintsData data;
  data.timed_out_ms = probed->timed_out_ms;
  for (const hint::HintPtr& h : probed->hints) {
    // Hints without an element have nothing to describe and are skipped, so the reply can hold
    // fewer entries than the probe returned.
    if (!h || !h->Element()) continue;
    const element::Element& e = *h->Element();
    // Corners become origin and size: min (10, 20) and max (110, 50) give x 10, y 20, width 100,
    // height 30.
    const geom::Rect& b = e.Bounds();
    data.hints.push_back(ipcwire::HintData{
        .label = h->Label(),
        .role = NativeRole(e.Role()),
        .title = e.Title(),
        .description = e.Description(),
        .value = e.Value(),
        .source = e.Source(),
        .identifier = e.Identifier(),
        .focused = e.IsFocused(),
        .x = b.min.x,
        .y = b.min.y,
        .width = b.max.x - b.min.x,
        .height = b.max.y - b.min.y,
    });
  }
  return OkWith("hints retrieved", data);
}

Response HandleToggleCursorFollow(ModeControl* modes, const Command& command) {
  if (!modes) return ModesUnavailable();
  auto state = ParseToggleState("toggle-cursor-follow-selection", command.args);
  if (!state) return state.error();
  const FollowSetting setting = *state == ToggleState::kFlip
                                    ? modes->ToggleCursorFollowSelection()
                                    : modes->SetCursorFollowSelection(*state == ToggleState::kOn);
  // Support is known only from the setting that the call returns, so this check has to follow it.
  // The reply below likewise reports the returned state, not the requested one.
  if (!setting.supported) {
    return InvalidInput(
        "toggle-cursor-follow-selection is only available in hints, grid, recursive_grid, and bisect modes");
  }
  return OkWith(std::string("cursor_follow_selection ") + (setting.following ? "enabled" : "disabled"),
                ipcwire::FollowSelectionData{setting.following});
}

}  // namespace

void RegisterModeCommands(Table& table, std::shared_ptr<ModeControl> modes, logging::LoggerPtr) {
  for (const ModeReply& row : kModeReplies) {
    table[std::string(domain::ModeString(row.mode))] = ActivationHandler(modes, row);
  }
  // The capture keeps the mode control alive while the handler works with a plain pointer.
  table["query-hints"] = [modes](const ctx::Context& c, const Command& command) {
    return HandleQueryHints(modes.get(), c, command);
  };
  table["toggle-cursor-follow-selection"] = [modes](const ctx::Context&, const Command& command) {
    return HandleToggleCursorFollow(modes.get(), command);
  };
}

// app_state is dereferenced unchecked and must not be null; scroll may be null.
void RegisterToggles(Table& table, std::shared_ptr<state::AppState> app_state,
                     std::shared_ptr<services::ScrollService> scroll, logging::LoggerPtr) {
  table["toggle-screen-share"] = [app_state](const ctx::Context&, const Command& command) -> Response {
    const auto platform = parity::Current();
    // The platform is tested before the arguments, so an unsupported platform gives the same
    // refusal whatever --state says.
    if (!platform || !loader::HidesFromScreenShare(*platform)) {
      return Refuse("toggle-screen-share does nothing on " + (platform ? std::string(*platform) : "this platform") +
                        ": hiding the overlay from a screen share is an NSWindow sharing level on macOS and a "
                        "display affinity on Windows, with no X11 or Wayland counterpart",
                    ipcwire::kCodeNotSupported);
    }
    auto state = ParseToggleState("toggle-screen-share", command.args);
    if (!state) return state.error();
    bool hidden = *state == ToggleState::kOn;
    // For on and off the value is already known and gets stored; for a flip it is whatever the
    // shared state reports after toggling.
    if (*state == ToggleState::kFlip) {
      hidden = app_state->ToggleHiddenForScreenShare();
    } else {
      app_state->SetHiddenForScreenShare(hidden);
    }
    return OkWith(std::string("screen share visibility: ") + (hidden ? "hidden" : "visible"),
                  ipcwire::ScreenShareData{hidden});
  };
  table["toggle-scroll-invert"] = [app_state, scroll](const ctx::Context&, const Command& command) -> Response {
    auto state = ParseToggleState("toggle-scroll-invert", command.args);
    if (!state) return state.error();
    bool inverted = *state == ToggleState::kOn;
    if (*state == ToggleState::kFlip) {
      inverted = app_state->ToggleScrollInverted();
    } else {
      app_state->SetScrollInverted(inverted);
    }
    // The scroll service is handed the same value as the shared state, so that the two agree.
    if (scroll) scroll->SetInvertScroll(inverted);
    return OkWith(std::string("scroll invert: ") + (inverted ? "on" : "off"), ipcwire::ScrollInvertData{inverted});
  };
}

}  // namespace mivo::ipcctrl
