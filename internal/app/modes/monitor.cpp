// Monitor moves: the pointer jumps to the centre of another display and the
// active mode is drawn again there. The move holds the monitor-move lock
// throughout and takes `mu` only twice, briefly: to clear the mode's frame
// and to refresh the mode on the new display. The pointer move and its wait
// run without `mu`, so keys may reach the mode in between.
#include "internal/app/modes/handler.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::modes {

namespace {

// Adds half the extent to the near corner, which also holds for displays left of or above the
// origin: x from -1280 to 0 gives -1280 + 640 = -640. An odd extent rounds down, so 0 to 5 gives
// 2.
geom::Point DisplayCentre(geom::Rect r) {
  return {r.min.x + (r.max.x - r.min.x) / 2, r.min.y + (r.max.y - r.min.y) / 2};
}

// Equal under simple case folding, character by character.
bool EqualSimpleFold(std::string_view a, std::string_view b) {
  namespace uni = sorn::unicode;
  // Each side advances by the size of its own character, because two case forms of one letter can
  // take different numbers of bytes.
  while (!a.empty() && !b.empty()) {
    const uni::Decoded da = uni::DecodeRune(a);
    const uni::Decoded db = uni::DecodeRune(b);
    char32_t r = da.rune;
    bool same = r == db.rune;
    // Walks the case variants of r until one equals the other side's character or the walk is back
    // at r, so SimpleFold has to cycle through the variants for the loop to end.
    for (char32_t f = uni::SimpleFold(r); !same && f != r; f = uni::SimpleFold(f)) same = f == db.rune;
    if (!same) return false;
    a.remove_prefix(static_cast<std::size_t>(da.size));
    b.remove_prefix(static_cast<std::size_t>(db.size));
  }
  // A name that is only the beginning of the other does not count: "Left" and "Left2" leave "2"
  // over.
  return a.empty() && b.empty();
}

}  // namespace

void State::publishMonitorMove(const std::string& name) const {
  event::Event e;
  e.name = std::string(event::kMonitorMove);
  e.monitor = name;
  event::Publish(events, std::move(e));
}

// Runs with the monitor-move lock held, before the displays are read. The null checks cover the
// pointers that the rest of the move dereferences unchecked.
derrors::Status Handler::checkMonitorMove() {
  State& s = *state_;
  if (s.system == nullptr) return derrors::Fail(derrors::New(derrors::kNotSupported, "system port unavailable"));
  if (s.action_service == nullptr) {
    return derrors::Fail(derrors::New(derrors::kActionFailed, "action service not available"));
  }
  s.syncCursorPosition();
  return {};
}

derrors::Status Handler::MoveMonitor(const ctx::Context& c, int direction) {
  // Taken before the displays are read, so another move cannot change the active display between
  // choosing the target and reaching it.
  std::scoped_lock lock(state_->move_monitor_mu);
  if (auto ready = checkMonitorMove(); !ready) return ready;
  State& s = *state_;
  auto screens = s.system->Screens(c);
  if (!screens.has_value()) return derrors::Fail(screens.error());
  const std::size_t n = screens->size();
  if (n == 0) return derrors::Fail(derrors::New(derrors::kInvalidInput, "no monitors detected"));
  if (n == 1) {
    return derrors::Fail(
        derrors::New(derrors::kInvalidInput, "only one monitor detected; move_monitor requires at least two"));
  }
  auto active = s.system->ScreenBounds(c);
  if (!active.has_value()) return derrors::Fail(active.error());
  // If no listed display has the active bounds, the step counts from the first one.
  long current = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if ((*screens)[i].bounds == *active) {
      current = static_cast<long>(i);
      break;
    }
  }
  const long step = direction == 0 ? 1 : direction;
  const long count = static_cast<long>(n);
  // The inner remainder is negative when stepping back past the start, hence the added count. With
  // three displays, current 0 and step -1: -1 % 3 = -1, 3 - 1 = 2, the last display.
  const std::size_t target = static_cast<std::size_t>((count + (current + step) % count) % count);
  return moveCursorToMonitor(c, (*screens)[target].bounds, (*screens)[target].name);
}

derrors::Status Handler::MoveMonitorByName(const ctx::Context& c, const std::string& name) {
  std::scoped_lock lock(state_->move_monitor_mu);
  if (auto ready = checkMonitorMove(); !ready) return ready;
  auto screens = state_->system->Screens(c);
  if (!screens.has_value()) return derrors::Fail(screens.error());
  if (screens->empty()) return derrors::Fail(derrors::New(derrors::kInvalidInput, "no monitors detected"));
  std::string names;
  for (const ports::Screen& screen : *screens) {
    // The first match in the system's order wins. Unlike MoveMonitor, this also works with a
    // single display.
    if (EqualSimpleFold(screen.name, name)) return moveCursorToMonitor(c, screen.bounds, screen.name);
    if (!names.empty()) names += ", ";
    names += screen.name;
  }
  return derrors::Fail(derrors::Newf(derrors::kInvalidInput, "monitor not found: %s, available: %s", name, names));
}

// The caller holds the monitor-move lock but not `mu`, which is taken in here.
derrors::Status Handler::moveCursorToMonitor(const ctx::Context& c, geom::Rect target, const std::string& name) {
  State& s = *state_;
  // Has to be read before the pointer moves. A failed read does not stop the move; it only makes
  // the move count as a change of display below.
  auto before = s.system->ScreenBounds(c);
  geom::Rect previous;
  bool was_active = false;
  {
    std::scoped_lock lock(s.mu);
    if (s.currentMode() != domain::Mode::kIdle) {
      s.clearOverlayFrameForRedraw();
      // Kept so that a failed move can draw the mode again where it was.
      previous = s.screen_bounds;
      was_active = true;
    }
  }
  const geom::Point centre = DisplayCentre(target);
  if (auto moved = s.action_service->MoveCursorToPointAndWait(c, centre, true); !moved) {
    // The frame is already cleared at this point, so without this the mode would stay active with
    // nothing drawn.
    if (was_active) refreshActiveModeForMonitorMove(c, previous);
    return moved;
  }
  s.logger->Debug("Moved cursor to monitor", logging::String("monitor", name), logging::Int("x", centre.x),
                  logging::Int("y", centre.y));
  // Moving within the same display publishes nothing, yet the mode is still refreshed because its
  // frame was cleared.
  if (!before.has_value() || !(*before == target)) s.publishMonitorMove(name);
  refreshActiveModeForMonitorMove(c, target);
  return {};
}

void Handler::refreshActiveModeForMonitorMove(const ctx::Context& c, geom::Rect screen) {
  std::scoped_lock lock(state_->mu);
  // Looks the mode up again under `mu`, as a key may have ended or changed it during the wait;
  // with no mode object there is nothing to draw.
  if (Mode* mode = state_->currentModeObject()) mode->RefreshForMonitorMove(c, screen);
}

}  // namespace mivo::modes
