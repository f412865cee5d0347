#include "internal/adapter/platform/darwin/screens_native.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/adapter/platform/darwin/focus_native.hpp"
#include "macshim/appkit/appkit.hpp"
#include "macshim/ax/ax.hpp"
#include "macshim/events/events.hpp"
#include "macshim/graphics/graphics.hpp"

namespace {

namespace appkit = macshim::appkit;
namespace ax = macshim::ax;
namespace events = macshim::events;
namespace graphics = macshim::graphics;
using macshim::desktop::Rect;

MivoRect FromShim(const Rect& r) { return MivoRect{{r.x, r.y}, {r.width, r.height}}; }

// An AppKit frame (bottom-left origin, y upwards) in the global space, given
// the primary screen's height.
MivoRect ToGlobal(const Rect& frame, double primary_height) {
  return MivoRect{{frame.x, primary_height - (frame.y + frame.height)}, {frame.width, frame.height}};
}

double PrimaryHeight(const std::vector<appkit::ScreenInfo>& screens) {
  return screens.empty() ? 0 : screens.front().frame.height;
}

// Whether the pointer's location (bottom-left space) lies on the screen
// frame: the left edge is inside and the right edge outside; of the
// vertical edges the top one is inside and the bottom one outside, since
// the location of the pointer in a screen's top row of pixels is that
// screen's top edge. (Counting the bottom edge in instead would give the
// top row of a screen to the screen above it.)
bool MouseInRect(macshim::desktop::Point p, const Rect& r) {
  return p.x >= r.x && p.x < r.x + r.width && p.y > r.y && p.y <= r.y + r.height;
}

// --- zoom ---------------------------------------------------------------

// Whether the window server's private zoom functions were found; looked up
// once, on the first magnified event, and never retried.
std::mutex g_zoom_lookup_mu;
std::optional<bool> g_zoom_usable;

bool ZoomFunctionsUsable() {
  std::scoped_lock lock(g_zoom_lookup_mu);
  if (!g_zoom_usable) g_zoom_usable = graphics::ZoomFunctionsAvailable();
  return *g_zoom_usable;
}

struct Zoom {
  graphics::DisplayId display = 0;
  Rect bounds;
  macshim::desktop::Point center;
  double factor = 1;
};

// The magnification of the display holding the point; none while the
// magnifier is off, its functions are missing, the display is unknown or not
// magnified.
std::optional<Zoom> ZoomParametersForPoint(MivoPoint point) {
  if (!graphics::IsZoomEnabled()) return std::nullopt;
  if (!ZoomFunctionsUsable()) return std::nullopt;
  const auto displays = graphics::DisplaysWithPoint({point.x, point.y}, 1);
  if (displays.empty() || displays.front() == 0) return std::nullopt;
  Zoom z;
  z.display = displays.front();
  z.bounds = graphics::DisplayBounds(z.display);
  const auto params = graphics::GetZoomParameters(z.display);
  if (!params) return std::nullopt;
  // A factor that is not a finite number above 1 magnifies nothing.
  if (!(params->factor > 1.0) || !std::isfinite(params->factor)) return std::nullopt;
  z.center = params->center;
  z.factor = params->factor;
  return z;
}

// Moves c so that p lies within reach of it.
double Follow(double c, double p, double reach) {
  if (p < c - reach) return p + reach;
  if (p > c + reach) return p - reach;
  return c;
}

// Keeps a viewport centre on the display; a bound that is not a number is
// ignored.
double KeepOnDisplay(double c, double min_edge, double max_edge, double half) {
  const double hi = max_edge - half;
  const double lo = min_edge + half;
  if (!std::isnan(hi)) c = std::min(c, hi);
  if (!std::isnan(lo)) c = std::max(c, lo);
  return c;
}

// --- accessibility --------------------------------------------------------

// The focused application's focused window, else its first window.
ax::Handle FrontmostWindow() {
  const ax::Handle app = mivo::darwin_native::FocusedApplication();
  if (!app.get()) return {};
  std::vector<ax::Value> answers;
  if (ax::CopyMultipleAttributeValues(app.get(), {"AXFocusedWindow", "AXWindows"}, false, &answers) !=
          ax::err::kSuccess ||
      answers.size() < 2) {
    return {};
  }
  if (const ax::Handle* focused = answers[0].As<ax::Handle>(); focused && focused->get()) return *focused;
  if (const auto* windows = answers[1].As<ax::Value::List>(); windows && !windows->empty()) {
    if (const ax::Handle* first = windows->front().As<ax::Handle>(); first && first->get()) return *first;
  }
  return {};
}

// Position and size in one read; a missing or mistyped half stays zero.
MivoRect PositionAndSize(ax::ElementRef element) {
  MivoRect r{};
  std::vector<ax::Value> answers;
  if (ax::CopyMultipleAttributeValues(element, {"AXPosition", "AXSize"}, false, &answers) != ax::err::kSuccess) {
    return r;
  }
  if (!answers.empty()) {
    if (const auto* p = answers[0].As<macshim::desktop::Point>()) r.origin = {p->x, p->y};
  }
  if (answers.size() > 1) {
    if (const auto* s = answers[1].As<macshim::desktop::Size>()) r.size = {s->width, s->height};
  }
  return r;
}

}  // namespace

extern "C" {

MivoPoint MivoGetCurrentCursorPosition() {
  const events::EventRef e = events::CreateEvent(nullptr);
  if (!e) return MivoPoint{0, 0};
  return MivoPoint{e->location.x, e->location.y};
}

MivoRect MivoGetActiveScreenBounds() {
  const macshim::desktop::Point p = appkit::MouseLocation();
  const std::vector<appkit::ScreenInfo> screens = appkit::Screens();
  const double height = PrimaryHeight(screens);
  for (const appkit::ScreenInfo& s : screens) {
    if (MouseInRect(p, s.frame)) return ToGlobal(s.frame, height);
  }
  const auto main = appkit::MainScreen();
  if (!main) return MivoRect{};
  return ToGlobal(main->frame, height);
}

MivoRect MivoGetMainScreenBounds() {
  const auto main = appkit::MainScreen();
  return main ? FromShim(main->frame) : MivoRect{};
}

MivoScreenRecord* MivoGetScreens(int* count) {
  if (count) *count = 0;
  const std::vector<appkit::ScreenInfo> screens = appkit::Screens();
  if (screens.empty() || !count) return nullptr;
  auto* out = static_cast<MivoScreenRecord*>(std::calloc(screens.size(), sizeof(MivoScreenRecord)));
  if (!out) return nullptr;
  const double height = PrimaryHeight(screens);
  int filled = 0;
  for (const appkit::ScreenInfo& s : screens) {
    if (s.name.empty()) continue;
    char* name = strdup(s.name.c_str());
    if (!name) continue;
    out[filled++] = MivoScreenRecord{name, ToGlobal(s.frame, height)};
  }
  if (filled == 0) {
    std::free(out);
    return nullptr;
  }
  *count = filled;
  return out;
}

void MivoFreeScreens(MivoScreenRecord* screens, int count) {
  if (!screens) return;
  for (int i = 0; i < count; ++i) std::free(screens[i].name);
  std::free(screens);
}

bool MivoIsScreenZoomed() { return graphics::IsZoomEnabled(); }

bool MivoGetZoomViewportForPoint(MivoPoint point, MivoRect* viewport) {
  const auto z = ZoomParametersForPoint(point);
  if (!z) return false;
  const double half_w = z->bounds.width / (2 * z->factor);
  const double half_h = z->bounds.height / (2 * z->factor);
  if (viewport) *viewport = MivoRect{{z->center.x - half_w, z->center.y - half_h}, {2 * half_w, 2 * half_h}};
  return true;
}

void MivoEnsureZoomViewportContainsPoint(MivoPoint point) {
  const auto z = ZoomParametersForPoint(point);
  if (!z) return;
  const double half_w = z->bounds.width / (2 * z->factor);
  const double half_h = z->bounds.height / (2 * z->factor);
  const double reach_x = half_w - std::min(0.5 * half_w, 8.0);
  const double reach_y = half_h - std::min(0.5 * half_h, 8.0);
  double x = Follow(z->center.x, point.x, reach_x);
  double y = Follow(z->center.y, point.y, reach_y);
  x = KeepOnDisplay(x, z->bounds.x, z->bounds.x + z->bounds.width, half_w);
  y = KeepOnDisplay(y, z->bounds.y, z->bounds.y + z->bounds.height, half_h);
  if (x == z->center.x && y == z->center.y) return;
  graphics::SetZoomParameters(z->display, graphics::ZoomParameters{{x, y}, z->factor});
}

MivoRect MivoGetScrollBounds(void* element) {
  if (!element) return MivoRect{};
  return PositionAndSize(static_cast<ax::ElementRef>(element));
}

MivoRect MivoGetFocusedWindowFrame() {
  const ax::Handle window = FrontmostWindow();
  if (!window.get()) return MivoRect{};
  return PositionAndSize(window.get());
}

void MivoResetZoomLookupForTesting() {
  std::scoped_lock lock(g_zoom_lookup_mu);
  g_zoom_usable.reset();
}

}  // extern "C"

namespace mivo::darwin_native {

macshim::ax::Handle FocusedApplication() {
  namespace ax = macshim::ax;
  ax::Handle system(ax::CreateSystemWide());
  ax::Value app;
  if (ax::CopyAttributeValue(system.get(), "AXFocusedApplication", &app) == ax::err::kSuccess) {
    if (const ax::Handle* h = app.As<ax::Handle>(); h && h->get()) return *h;
  }
  const auto front = macshim::appkit::FrontmostApplication();
  if (!front) return {};
  return ax::Handle(ax::CreateApplication(front->pid));
}

}  // namespace mivo::darwin_native
