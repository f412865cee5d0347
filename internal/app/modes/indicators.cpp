// Indicator polling: while a mode is active (or the system cursor is hidden)
// the mode indicator, the sticky-modifier indicator and the virtual pointer
// follow the pointer. One task per handler reads the pointer every 16 ms,
// decides under a try-lock of `mu` what each indicator shows, and draws
// outside the lock. When the pointer leaves the known screen it adopts the
// new screen and resizes the indicators instead of drawing.
//
// The task never waits for `mu`: stopIndicatorPolling waits for the task
// with `mu` held.
#include <chrono>

#include "internal/app/modes/state.hpp"

namespace mivo::modes {

namespace {

using ModeId = domain::Mode;

constexpr std::chrono::milliseconds kPollInterval{16};
constexpr std::chrono::milliseconds kPollQueryTimeout{100};

}  // namespace

std::string StickyGlyphs(action::Modifiers modifiers) {
  std::string text;
  if (modifiers.Has(action::kCmd)) text += "\u2318";
  if (modifiers.Has(action::kShift)) text += "\u21E7";
  if (modifiers.Has(action::kAlt)) text += "\u2325";
  if (modifiers.Has(action::kCtrl)) text += "\u2303";
  return text;
}

bool State::modeIndicatorEnabled(ModeId mode) const {
  if (config == nullptr) return false;
  const config::ModeIndicatorConfig& indicator = config->mode_indicator;
  switch (mode) {
    case ModeId::kHints: return indicator.hints.enabled;
    case ModeId::kGrid: return indicator.grid.enabled;
    case ModeId::kScroll: return indicator.scroll.enabled;
    case ModeId::kRecursiveGrid: return indicator.recursive_grid.enabled;
    case ModeId::kBisect: return indicator.bisect.enabled;
    case ModeId::kMonitorSelect: return indicator.monitor_select.enabled;
    case ModeId::kVim: return indicator.vim.enabled;
    case ModeId::kMode: {
      const auto it = config->modes.find(app_state->CustomModeName());
      return it != config->modes.end() && !it->second.indicator.empty();
    }
    default: return false;
  }
}

void State::resizeIndicators() const {
  mode_indicator->ResizeToActiveScreen();
  sticky_indicator->ResizeToActiveScreen();
  virtual_pointer->ResizeToActiveScreen();
}

void State::startIndicatorPolling(ModeId mode) {
  AssertLocked();
  if (polling.Running() || config == nullptr || !shouldPollCursorOverlays(mode)) return;
  resizeIndicators();
  auto [task_ctx, stop] = ctx::WithCancel(ctx);
  polling.stop = stop;
  polling.done = std::make_shared<syncutil::Signal>();
  if (!go([this, task_ctx = task_ctx, done = polling.done] {
        runIndicatorPolling(task_ctx);
        done->Fire();
      })) {
    stop();
    polling = {};  // nothing polls, and nothing is to be waited for
  }
}

void State::stopIndicatorPolling() {
  AssertLocked();
  if (polling.stop) polling.stop();
  if (polling.done != nullptr) polling.done->Wait();
  polling = {};
  mode_indicator->Hide();
  sticky_indicator->Hide();
  if (!(system_cursor_hidden && config != nullptr)) virtual_pointer->Hide();
}

// Runs on the polling task, without `mu`, until its context ends (stopped,
// or the handler is going).
void State::runIndicatorPolling(const ctx::Context& c) {
  clock::Ticker ticker(clock, kPollInterval);
  while (ticker.Wait(c)) {
    if (c.Done()) break;
    pollIndicatorsOnce(c);
  }
}

// Without `mu`: the pointer query and the drawing happen outside it; only
// planning try-locks it.
void State::pollIndicatorsOnce(const ctx::Context& c) {
  auto [query, cancel] = ctx::WithTimeout(c, kPollQueryTimeout);
  auto position = mode_indicator->GetCursorPosition(query);
  cancel();
  if (!position.has_value()) return;
  const std::optional<IndicatorTick> tick = planIndicatorTick(c, *position);
  if (!tick.has_value()) return;
  if (tick->resize) {
    resizeIndicators();
    return;
  }
  drawIndicators(*tick, *position);
  rehideSystemCursor();
  if (overlay != nullptr) overlay->Flush();
}

// Try-locks `mu`; none when it is held by anyone.
std::optional<IndicatorTick> State::planIndicatorTick(const ctx::Context& c, geom::Point position) {
  std::unique_lock lock(mu, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  if (!screen_bounds.Contains(position) && system != nullptr && adoptChangedScreenBounds(c)) {
    IndicatorTick tick;
    tick.resize = true;
    return tick;
  }
  return snapshotIndicators(position);
}

bool State::adoptChangedScreenBounds(const ctx::Context& c) {
  auto [query, cancel] = ctx::WithTimeout(c, kPollQueryTimeout);
  auto bounds = system->ScreenBounds(query);
  cancel();
  if (!bounds.has_value() || *bounds == screen_bounds) return false;
  screen_bounds = *bounds;
  if (overlay != nullptr) overlay->SetActiveScreen(screen_bounds);
  return true;
}

IndicatorTick State::snapshotIndicators(geom::Point position) const {
  IndicatorTick tick;
  tick.show_mode_indicator = modeIndicatorEnabled(currentMode());
  tick.sticky_enabled = config != nullptr && config->sticky_modifiers.enabled;
  tick.show_virtual_pointer = system_cursor_hidden && config != nullptr;
  tick.sticky_text = StickyGlyphs(modifier_state->Current());
  tick.sticky_held = !tick.sticky_text.empty();
  tick.sticky_anchor = stickyIndicatorAnchor(position);
  return tick;
}

geom::Point State::stickyIndicatorAnchor(geom::Point position) const {
  if (auto* tracker = activeModeExtension<SelectionTracker>()) {
    if (auto anchor = tracker->SelectionAnchor()) return *anchor;
  }
  return position;
}

// Without `mu`: only the indicator services, fixed at construction.
void State::drawIndicators(const IndicatorTick& tick, geom::Point position) const {
  if (tick.show_mode_indicator) {
    mode_indicator->Show();
    mode_indicator->UpdateIndicatorPosition(position.x, position.y);
  } else {
    mode_indicator->Hide();
  }
  if (tick.sticky_enabled) {
    if (tick.sticky_held) {
      sticky_indicator->Show();
      sticky_indicator->UpdateIndicatorPosition(tick.sticky_anchor.x, tick.sticky_anchor.y, tick.sticky_text);
    } else {
      sticky_indicator->Hide();
    }
  }
  if (tick.show_virtual_pointer) {
    virtual_pointer->Show();
    virtual_pointer->UpdateIndicatorPosition(position.x, position.y);
  } else {
    virtual_pointer->Hide();
  }
}

}  // namespace mivo::modes
