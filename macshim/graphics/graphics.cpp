/*
 * Answers display, window, cursor, screen-capture and zoom calls from the one state held by the
 * current desktop. Queries run a lambda through Read and hand back values built inside it; changes
 * run through Write and report their outcome by its return value. Journal entries are made after
 * Write has returned, from that outcome. Cursor calls depend on two other parts of the state:
 * which process is frontmost, and the connection property set through SetConnectionProperty.
 */
#include "macshim/graphics/graphics.hpp"

#include <map>
#include <string>
#include <utility>

#include "macshim/desktop/desktop.hpp"

namespace macshim::graphics {
namespace {

using desktop::State;
desktop::Desktop& D() { return desktop::Desktop::Current(); }

// Needs the state as well as the window, because the owner's name and the shown flag come from
// there. A window whose owner is not found gets an empty owner name.
WindowInfo Describe(const desktop::Window& w, const State& s) {
  const desktop::App* app = s.FindApp(w.owner);
  return WindowInfo{w.number, w.owner, app ? app->name : std::string(), w.title, w.frame, w.level, s.IsShown(w),
                    w.sharing};
}

}  // namespace

DisplayId MainDisplayId() {
  return D().Read([](const State& s) { return s.screens.empty() ? 0u : s.screens.front().display_id; });
}

std::vector<DisplayId> ActiveDisplays() {
  return D().Read([](const State& s) {
    std::vector<DisplayId> out;
    for (const desktop::Screen& screen : s.screens) out.push_back(screen.display_id);
    return out;
  });
}

Rect DisplayBounds(DisplayId display) {
  return D().Read([display](const State& s) {
    const desktop::Screen* screen = s.FindScreen(display);
    return screen ? screen->frame : Rect{};
  });
}

// The frame is in points and the scale turns it into pixels: 1440 points at scale 2 give 2880. The
// cast drops a fraction, so 1001 points at 1.5 give 1501. An unknown display gives 0.
std::size_t DisplayPixelsWide(DisplayId display) {
  return D().Read([display](const State& s) -> std::size_t {
    const desktop::Screen* screen = s.FindScreen(display);
    return screen ? static_cast<std::size_t>(screen->frame.width * screen->scale) : 0;
  });
}

std::size_t DisplayPixelsHigh(DisplayId display) {
  return D().Read([display](const State& s) -> std::size_t {
    const desktop::Screen* screen = s.FindScreen(display);
    return screen ? static_cast<std::size_t>(screen->frame.height * screen->scale) : 0;
  });
}

std::vector<DisplayId> DisplaysWithPoint(Point p, std::size_t max) {
  return D().Read([&](const State& s) {
    std::vector<DisplayId> out;
    for (const desktop::Screen& screen : s.screens) {
      // The count is tested before adding, so a max of 0 gives an empty list. Overlapping screens
      // can both hold the point.
      if (out.size() < max && screen.frame.Contains(p)) out.push_back(screen.display_id);
    }
    return out;
  });
}

std::vector<DisplayId> DisplaysWithRect(const Rect& r, std::size_t max) {
  return D().Read([&](const State& s) {
    std::vector<DisplayId> out;
    for (const desktop::Screen& screen : s.screens) {
      if (out.size() < max && screen.frame.Intersects(r)) out.push_back(screen.display_id);
    }
    return out;
  });
}

// Wraps fn so that it receives just the display and the begin flag of a note. Keep the returned
// token: it is what RemoveReconfigurationCallback needs to end the calls.
std::uint64_t RegisterReconfigurationCallback(ReconfigurationCallback fn) {
  return D().Observe(desktop::NoteKind::kDisplayReconfigured,
                     [fn = std::move(fn)](const desktop::Note& n) { fn(n.display_id, n.begin); });
}

void RemoveReconfigurationCallback(std::uint64_t token) { D().Unobserve(token); }

std::vector<WindowInfo> WindowList(bool on_screen_only) {
  return D().Read([&](const State& s) {
    std::vector<WindowInfo> out;
    for (std::uint32_t number : s.window_order) {
      // Relies on every number in window_order having an entry in windows; at throws for one that
      // has none. Code that removes a window must therefore update both.
      const desktop::Window& w = s.windows.at(number);
      if (!on_screen_only || s.IsShown(w)) out.push_back(Describe(w, s));
    }
    return out;
  });
}

std::vector<WindowInfo> WindowDescriptions(const std::vector<std::uint32_t>& numbers) {
  return D().Read([&](const State& s) {
    std::vector<WindowInfo> out;
    for (std::uint32_t number : numbers) {
      // Numbers come from the caller here, so a missing one is skipped instead of throwing. A
      // number given twice is described twice.
      if (auto it = s.windows.find(number); it != s.windows.end()) out.push_back(Describe(it->second, s));
    }
    return out;
  });
}

namespace {

constexpr std::string_view kCursorInBackground = "SetsCursorInBackground";
constexpr int kCGErrorFailure = 1000;

// Whether the process may set the cursor now.
bool MaySetCursor(const State& s) {
  if (s.frontmost == s.self_pid) return true;
  auto it = s.connection_properties.find(kCursorInBackground);
  // A property set to false counts the same as one never set.
  return it != s.connection_properties.end() && it->second;
}

// Applies change when the process may set the cursor; logs the visibility
// that results, naming the call when it was ignored.
void ChangeCursor(std::string_view call, void (*change)(State&)) {
  // The permission check and the change share one Write, so both work on the same state. The
  // resulting visibility is read there too, after the change.
  const auto [applied, visible] = D().Write([&](State& s) {
    const bool may = MaySetCursor(s);
    if (may) change(s);
    return std::make_pair(may, !s.cursor_hidden);
  });
  std::map<std::string, desktop::LogEntry::Field> fields{{"visible", visible}};
  // An ignored call is still journalled, with the unchanged visibility and the name of the call.
  if (!applied) fields["ignored"] = std::string(call);
  D().Journal("cursor", std::move(fields));
}

}  // namespace

void HideCursor() {
  ChangeCursor("hide", [](State& s) {
    // Hides nest: after two hides the first show leaves a count of 1 and the cursor hidden, and
    // the second brings it back.
    ++s.cursor_hide_count;
    s.cursor_hidden = true;
  });
}

void ShowCursor() {
  ChangeCursor("show", [](State& s) {
    // The count stops at 0, so surplus shows are not saved up and the next hide takes effect at
    // once.
    if (s.cursor_hide_count > 0) --s.cursor_hide_count;
    s.cursor_hidden = s.cursor_hide_count > 0;
  });
}

bool IsCursorVisible() {
  return D().Read([](const State& s) { return !s.cursor_hidden; });
}

ConnectionId DefaultConnection() {
  // The process id doubles as the connection id; SetConnectionProperty compares against the same
  // value.
  return D().Read([](const State& s) { return static_cast<ConnectionId>(s.self_pid); });
}

int SetConnectionProperty(ConnectionId connection, ConnectionId target, std::string_view key, bool value) {
  const bool own = D().Write([&](State& s) {
    // Both ids must be this process's own. With own and own + 1 nothing is stored and the caller
    // gets 1000.
    if (connection != s.self_pid || target != s.self_pid) return false;
    s.connection_properties.insert_or_assign(std::string(key), value);
    return true;
  });
  if (!own) return kCGErrorFailure;
  D().Journal("connection_property", {{"key", std::string(key)}, {"value", value}});
  return 0;
}

std::optional<bool> ConnectionProperty(std::string_view key) {
  return D().Read([&](const State& s) -> std::optional<bool> {
    auto it = s.connection_properties.find(key);
    // Keeps a property never set apart from one set to false, which MaySetCursor treats alike.
    if (it == s.connection_properties.end()) return std::nullopt;
    return it->second;
  });
}

bool PreflightScreenCaptureAccess() {
  return D().Read([](const State& s) { return s.screen_capture_granted; });
}

bool RequestScreenCaptureAccess() {
  const bool granted = D().Write([](State& s) {
    // A request can only turn the permission on. Where the desktop does not grant requests, an
    // earlier grant still stands and is returned.
    if (s.screen_capture_request_grants) s.screen_capture_granted = true;
    return s.screen_capture_granted;
  });
  D().Journal("screen_capture_request", {{"granted", granted}});
  return granted;
}

bool IsZoomEnabled() {
  return D().Read([](const State& s) { return s.zoom_enabled; });
}

bool ZoomFunctionsAvailable() {
  return D().Read([](const State& s) { return s.zoom_api_available; });
}

std::optional<ZoomParameters> GetZoomParameters(DisplayId display) {
  return D().Read([display](const State& s) -> std::optional<ZoomParameters> {
    const desktop::Screen* screen = s.FindScreen(display);
    // A missing zoom interface and an unknown display give the same answer. Whether the magnifier
    // is on plays no part.
    if (!s.zoom_api_available || !screen) return std::nullopt;
    return ZoomParameters{screen->zoom_center, screen->zoom_factor};
  });
}

// Stores the centre and factor on the screen with the given id. Without the zoom interface or such
// a screen it returns false, and neither the state nor the journal changes.
bool SetZoomParameters(DisplayId display, const ZoomParameters& params) {
  const bool done = D().Write([&](State& s) {
    if (!s.zoom_api_available) return false;
    for (desktop::Screen& screen : s.screens) {
      if (screen.display_id != display) continue;
      screen.zoom_center = params.center;
      screen.zoom_factor = params.factor;
      return true;
    }
    return false;
  });
  if (done) {
    D().Journal("zoom", {{"display", static_cast<std::int64_t>(display)},
                         {"x", params.center.x},
                         {"y", params.center.y},
                         {"factor", params.factor}});
  }
  return done;
}

}  // namespace macshim::graphics
