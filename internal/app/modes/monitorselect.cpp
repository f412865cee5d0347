// Monitor select mode: labels, the typing session, activation and the
// confirmation that moves the pointer to the chosen display.
#include "internal/app/modes/monitorselect.hpp"

#include <algorithm>

#include "sorn/unicode/unicode.hpp"

namespace mivo::modes {

namespace {

namespace uni = sorn::unicode;

// The characters of the text, each once (compared in lower case), as
// written.
std::vector<std::string> DistinctCharacters(std::string_view text) {
  std::vector<std::string> out;
  std::u32string seen;
  while (!text.empty()) {
    const uni::Decoded d = uni::DecodeRune(text);
    const char32_t lower = uni::ToLower(d.rune);
    // The first spelling is kept: "aAb" gives "a" and "b", and "Aab" gives "A" and "b".
    if (seen.find(lower) == std::u32string::npos) {
      seen.push_back(lower);
      out.emplace_back(text.substr(0, static_cast<std::size_t>(d.size)));
    }
    text.remove_prefix(static_cast<std::size_t>(d.size));
  }
  return out;
}

// One element per character, so sizes and prefixes taken from the result count characters and not
// bytes.
std::u32string LowerRunes(std::string_view text) {
  std::u32string out;
  while (!text.empty()) {
    const uni::Decoded d = uni::DecodeRune(text);
    out.push_back(uni::ToLower(d.rune));
    text.remove_prefix(static_cast<std::size_t>(d.size));
  }
  return out;
}

geom::Point DisplayCentre(geom::Rect r) {
  return {r.min.x + (r.max.x - r.min.x) / 2, r.min.y + (r.max.y - r.min.y) / 2};
}

}  // namespace

// The resulting order fixes both the labels and the indices of a session, so it has to run before
// labels are assigned. Displays equal in every key keep the system's order.
void SortMonitorsSpatially(std::vector<MonitorSelectTarget>& targets) {
  std::stable_sort(targets.begin(), targets.end(), [](const MonitorSelectTarget& a, const MonitorSelectTarget& b) {
    if (a.bounds.min.y != b.bounds.min.y) return a.bounds.min.y < b.bounds.min.y;
    if (a.bounds.min.x != b.bounds.min.x) return a.bounds.min.x < b.bounds.min.x;
    if (a.bounds.Dy() != b.bounds.Dy()) return a.bounds.Dy() < b.bounds.Dy();
    if (a.bounds.Dx() != b.bounds.Dx()) return a.bounds.Dx() < b.bounds.Dx();
    return uni::Lower(a.name) < uni::Lower(b.name);
  });
}

std::vector<std::string> MonitorSelectLabels(std::string_view alphabet, std::size_t count) {
  const std::vector<std::string> chars = DistinctCharacters(alphabet);
  std::vector<std::string> labels;
  // Still returns `count` entries, because New reads one label for each target.
  if (chars.empty()) return std::vector<std::string>(count);
  if (chars.size() == 1) {
    // No prefix-free labels exist over one character: c, cc, ccc, ...
    for (std::size_t i = 0; i < count; ++i) labels.push_back(i == 0 ? chars[0] : labels.back() + chars[0]);
    return labels;
  }
  labels = chars;
  // Split the last of the shortest labels into its extensions until there
  // are enough: the set stays prefix-free and as short as it can be, and
  // the first displays keep single characters.
  while (labels.size() < count) {
    std::size_t shortest = 0;
    // `<=` picks the last of equally short labels. For "123" and four displays that is "3",
    // replaced by 31, 32 and 33. A split adds one label fewer than there are characters, so the
    // loop ends only with two or more of them, which the returns above ensure.
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (labels[i].size() <= labels[shortest].size()) shortest = i;
    }
    // A copy, as the label itself is erased before its children go in.
    const std::string stem = labels[shortest];
    std::vector<std::string> children;
    for (const std::string& c : chars) children.push_back(stem + c);
    // The children take the stem's place, so labels keep the order of the alphabet from the first
    // display to the last.
    labels.erase(labels.begin() + static_cast<std::ptrdiff_t>(shortest));
    labels.insert(labels.begin() + static_cast<std::ptrdiff_t>(shortest), children.begin(), children.end());
  }
  // Cuts what the last split made too many, or the unused characters when there are fewer displays
  // than characters. Removing labels cannot make one a prefix of another.
  labels.resize(count);
  return labels;
}

int MatchedPrefixLength(std::string_view label, std::string_view input) {
  const std::u32string l = LowerRunes(label);
  const std::u32string in = LowerRunes(input);
  // Empty input counts as no match here, whereas MatchingIndices lets it match every label. For
  // label "ia", input "I" gives 1 and "ib" gives 0.
  if (in.empty() || l.size() < in.size()) return 0;
  if (l.compare(0, in.size(), in) != 0) return 0;
  return static_cast<int>(in.size());
}

std::optional<MonitorSelectSession> MonitorSelectSession::New(std::vector<MonitorSelectTarget> targets,
                                                              std::string_view alphabet) {
  if (targets.size() < 2) return std::nullopt;
  // Sorting comes first, since labels are handed out by position.
  SortMonitorsSpatially(targets);
  const std::vector<std::string> labels = MonitorSelectLabels(alphabet, targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) targets[i].label = labels[i];
  MonitorSelectSession session;
  session.characters_ = LowerRunes(alphabet);
  session.targets_ = std::move(targets);
  return session;
}

// Expects a character already in lower case, as characters_ is; the size test also guards the
// access to ch[0].
bool MonitorSelectSession::SupportsCharacter(std::u32string_view ch) const {
  return ch.size() == 1 && characters_.find(ch[0]) != std::u32string::npos;
}

// Indices come out in ascending order, so the front one is the spatially first match. Empty text
// matches every target, which is what Backspace relies on once the input is gone.
std::vector<std::size_t> MonitorSelectSession::MatchingIndices(std::string_view text) const {
  std::vector<std::size_t> out;
  const std::u32string wanted = LowerRunes(text);
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    if (LowerRunes(targets_[i].label).starts_with(wanted)) out.push_back(i);
  }
  return out;
}

std::optional<MonitorSelectTarget> MonitorSelectSession::HandleCharacter(std::string_view key) {
  // Named keys such as "F5" drop out here, before anything in the session changes.
  if (key.empty() || uni::RuneCount(key) != 1 || !uni::ValidUtf8(key)) return std::nullopt;
  if (!SupportsCharacter(LowerRunes(key))) return std::nullopt;
  const std::string candidate = input_ + std::string(key);
  const std::vector<std::size_t> matches = MatchingIndices(candidate);
  // A character that leads to no label is dropped, so the input remains the beginning of at least
  // one label. With 91 and 92 as the long labels, typing 9 and then 3 leaves "9".
  if (matches.empty()) return std::nullopt;
  input_ = candidate;
  selected_ = static_cast<int>(matches.front());
  const MonitorSelectTarget& first = targets_[matches.front()];
  // Returns a copy of the target and keeps the input, so the session has to be reset or dropped
  // before another label is typed.
  if (matches.size() == 1 && LowerRunes(first.label) == LowerRunes(candidate)) return first;
  return std::nullopt;
}

void MonitorSelectSession::Backspace() {
  if (input_.empty()) return;
  // Removes the whole last character, which may be several bytes long; taking off one byte could
  // leave broken UTF-8.
  input_.resize(input_.size() - static_cast<std::size_t>(uni::DecodeLastRune(input_).size));
  ReselectAfterInputChange();
}

void MonitorSelectSession::Reset() {
  input_.clear();
  selected_ = 0;
}

void MonitorSelectSession::ReselectAfterInputChange() {
  const std::vector<std::size_t> matches = MatchingIndices(input_);
  if (matches.empty()) {
    if (!targets_.empty()) selected_ = 0;
    return;
  }
  // The selection moves only when it no longer fits the input. After "i" selected index 8,
  // deleting it leaves index 8 selected, because everything matches again.
  if (std::find(matches.begin(), matches.end(), static_cast<std::size_t>(selected_)) == matches.end()) {
    selected_ = static_cast<int>(matches.front());
  }
}

// Built anew from the input and the selection on each call, so a change to either shows only once
// another frame is drawn.
std::vector<ports::MonitorSelectTarget> MonitorSelectSession::Frame() const {
  std::string selected_name;
  if (selected_ >= 0 && static_cast<std::size_t>(selected_) < targets_.size()) {
    selected_name = targets_[static_cast<std::size_t>(selected_)].name;
  }
  std::vector<ports::MonitorSelectTarget> out;
  for (const MonitorSelectTarget& t : targets_) {
    out.push_back({t.bounds, t.label, t.name, t.name == selected_name, MatchedPrefixLength(t.label, input_)});
  }
  return out;
}

// --- The mode -------------------------------------------------------------------

derrors::Result<std::vector<MonitorSelectTarget>> MonitorSelectMode::Discover() {
  // Reported as not supported, so Activate treats a missing system port like a platform that
  // cannot list its displays.
  if (state_.system == nullptr) {
    return std::unexpected(derrors::New(derrors::kNotSupported, "system integration unavailable"));
  }
  auto screens = state_.system->Screens(state_.ctx);
  if (!screens.has_value()) return std::unexpected(screens.error());
  std::vector<MonitorSelectTarget> targets;
  for (const ports::Screen& screen : *screens) targets.push_back({screen.name, screen.bounds, ""});
  return targets;
}

void MonitorSelectMode::ReportNotSupported() {
  State& s = state_;
  s.logger->Warn("Monitor select is not supported on this platform");
  if (s.system == nullptr) return;
  // The mode's operations run under `mu`, so the notification goes to a task. The task captures
  // its own copies of what it needs and does not reach back into the mode.
  s.go([system = s.system, logger = s.logger, c = s.ctx] {
    if (auto status = system->ShowNotification(c, "mivo monitor_select", "Not supported on this platform"); !status) {
      logger->Warn("Could not notify that monitor_select is unsupported", logging::Err(status.error()));
    }
  });
}

void MonitorSelectMode::Activate(const modecmd::Activation&) {
  State& s = state_;
  // Without a config the mode counts as enabled and falls back to the digits 1 to 9 below.
  const bool enabled = s.config == nullptr || s.config->monitor_select.enabled;
  if (auto refusal = s.validateModeActivation("", "monitor_select", enabled)) {
    s.logger->Debug("Mode activation refused", logging::String("mode", "monitor_select"), logging::Err(refusal));
    // Moved only after the log line above has read it.
    s.activation_refusal = std::move(refusal);
    return;
  }
  s.prepareForModeActivation();
  auto targets = Discover();
  if (!targets.has_value()) {
    // Only a lack of support is also shown to the user as a notification; other failures are just
    // logged. Both are stored as the refusal.
    if (derrors::IsNotSupported(targets.error())) {
      ReportNotSupported();
    } else {
      s.logger->Error("Failed to discover monitors for monitor_select", logging::Err(targets.error()));
    }
    s.activation_refusal = targets.error();
    return;
  }
  const std::string alphabet = s.config != nullptr ? s.config->monitor_select.characters : "123456789";
  // New receives a copy, because the list is still needed for the log line and for the
  // single-display case.
  std::optional<MonitorSelectSession> session = MonitorSelectSession::New(*targets, alphabet);
  if (session.has_value()) {
    // The previous mode is left only once a session exists. `finish` stays in scope to the end of
    // this block, past entering the new mode or undoing a failed start.
    TransitionFinish finish = s.exitModeForTransition();
    s.monitor_select = std::make_shared<MonitorSelectSession>(std::move(*session));
    derrors::Status shown =
        s.showFrameResult(ports::MonitorSelectFrame{s.monitor_select->Frame()}, "show monitor_select overlay");
    // The mode has not been entered yet, so undoing means dropping the session and clearing the
    // frame. The previous mode is already gone and is not restored.
    if (!shown) {
      s.monitor_select = nullptr;
      s.hints_frame_on_screen = false;
      s.clearOverlayFrameForRedraw();
      if (derrors::IsNotSupported(shown.error())) ReportNotSupported();
      s.activation_refusal = shown.error();
      return;
    }
    s.enterMode(domain::Mode::kMonitorSelect);
    s.startIndicatorPolling(domain::Mode::kMonitorSelect);
    s.logger->Info("Monitor select mode activated", logging::Int("targets", static_cast<std::int64_t>(targets->size())));
    return;
  }
  // New gives no session for fewer than two displays. One display is confirmed directly, without a
  // label or an overlay; none at all is refused below.
  if (targets->size() == 1) {
    Confirm(targets->front());
    return;
  }
  s.logger->Warn("Monitor select activation skipped, no selectable monitors");
  s.activation_refusal = derrors::New(derrors::kActionFailed, "no selectable monitors");
}

void MonitorSelectMode::HandleKey(const std::string& key) {
  if (state_.monitor_select == nullptr) return;
  // The target is a copy held here, so it outlives the session that Confirm drops by leaving the
  // mode.
  if (auto target = state_.monitor_select->HandleCharacter(key)) {
    Confirm(*target);
    return;
  }
  Redraw();
}

void MonitorSelectMode::Confirm(const MonitorSelectTarget& target) {
  State& s = state_;
  // Idle is possible when a single display is confirmed straight from Activate. The reason is set
  // before the exit so that the exit is reported as completed.
  if (s.currentMode() != domain::Mode::kIdle) {
    s.app_state->SetModeExitReason(state::ModeExitReason::kCompleted);
    s.exitCurrentMode(false);
  }
  const geom::Point centre = DisplayCentre(target.bounds);
  // Centre and target are captured by value because the session may be gone when the task runs.
  // State is captured by reference and has to outlive the task.
  s.go([&s, centre, target] {
    if (s.action_service == nullptr || s.system == nullptr) return;
    // The same lock as the handler's monitor moves, so the two cannot overlap. It is taken before
    // the current display is read, which keeps the comparison below valid.
    std::scoped_lock lock(s.move_monitor_mu);
    s.syncCursorPosition();
    auto before = s.system->ScreenBounds(s.ctx);
    if (auto status = s.action_service->MoveCursorToPointAndWait(s.ctx, centre, true); !status) {
      // The mode was left before the task started, so there is no frame to bring back; the failure
      // is logged and no event goes out.
      s.logger->Error("Failed to move cursor to selected monitor", logging::Err(status.error()));
      return;
    }
    if (!before.has_value() || !(*before == target.bounds)) s.publishMonitorMove(target.name);
  });
}

void MonitorSelectMode::Redraw() {
  if (state_.monitor_select == nullptr) return;
  state_.redrawFrame(ports::MonitorSelectFrame{state_.monitor_select->Frame()}, "redraw monitor_select overlay");
}

// The new display does not matter here: the labels cover all the displays found at activation.
// They are not discovered again, and the typed input is kept.
void MonitorSelectMode::RefreshForMonitorMove(const ctx::Context&, geom::Rect) {
  if (state_.monitor_select == nullptr || state_.overlay == nullptr) return;
  state_.showFrameResult(ports::MonitorSelectFrame{state_.monitor_select->Frame()},
                         "refresh monitor_select after monitor move");
}

// Dropping the session also switches off the key, redraw and edit methods, which return early when
// it is null.
void MonitorSelectMode::Exit() { state_.monitor_select = nullptr; }

void MonitorSelectMode::ResetInput() {
  if (state_.monitor_select == nullptr) return;
  // Clears the typing and selects the first display again, but stays in the mode with the same
  // labels.
  state_.monitor_select->Reset();
  Redraw();
}

void MonitorSelectMode::Backspace() {
  if (state_.monitor_select == nullptr) return;
  state_.monitor_select->Backspace();
  Redraw();
}

bool MonitorSelectMode::RefreshForThemeChange() {
  // False tells the caller that nothing was redrawn.
  if (state_.monitor_select == nullptr) return false;
  Redraw();
  return true;
}

}  // namespace mivo::modes
