#include "macshim/graphics/graphics.hpp"

#include "macshim/desktop/desktop.hpp"

namespace macshim::graphics {
namespace {

using desktop::State;
desktop::Desktop& D() { return desktop::Desktop::Current(); }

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

std::uint64_t RegisterReconfigurationCallback(ReconfigurationCallback fn) {
  return D().Observe(desktop::NoteKind::kDisplayReconfigured,
                     [fn = std::move(fn)](const desktop::Note& n) { fn(n.display_id, n.begin); });
}

void RemoveReconfigurationCallback(std::uint64_t token) { D().Unobserve(token); }

std::vector<WindowInfo> WindowList(bool on_screen_only) {
  return D().Read([&](const State& s) {
    std::vector<WindowInfo> out;
    for (std::uint32_t number : s.window_order) {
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
      if (auto it = s.windows.find(number); it != s.windows.end()) out.push_back(Describe(it->second, s));
    }
    return out;
  });
}

void HideCursor() {
  D().Write([](State& s) {
    ++s.cursor_hide_count;
    s.cursor_hidden = true;
  });
  D().Journal("cursor", {{"visible", false}});
}

void ShowCursor() {
  const bool visible = D().Write([](State& s) {
    if (s.cursor_hide_count > 0) --s.cursor_hide_count;
    s.cursor_hidden = s.cursor_hide_count > 0;
    return !s.cursor_hidden;
  });
  D().Journal("cursor", {{"visible", visible}});
}

bool IsCursorVisible() {
  return D().Read([](const State& s) { return !s.cursor_hidden; });
}

bool PreflightScreenCaptureAccess() {
  return D().Read([](const State& s) { return s.screen_capture_granted; });
}

bool RequestScreenCaptureAccess() {
  const bool granted = D().Write([](State& s) {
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
    if (!s.zoom_api_available || !screen) return std::nullopt;
    return ZoomParameters{screen->zoom_center, screen->zoom_factor};
  });
}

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
