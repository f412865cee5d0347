// The pointer label and the indicator windows: showing and hiding the label
// at a point of a window (gliding with a running grid transition), the
// virtual pointer's own window, and indicator windows fitted to a label.
#include "native/overlay/pointer_native.hpp"

#include <algorithm>
#include <cmath>

#include "macshim/appkit/fonts.hpp"
#include "macshim/graphics/graphics.hpp"
#include "native/overlay/controller_native.hpp"
#include "native/overlay/mainthread_native.hpp"
#include "native/overlay/strings_native.hpp"

namespace mivo::native::overlay {
namespace {

namespace graphics = macshim::graphics;
using ControllerRef = std::shared_ptr<OverlayWindowController>;

constexpr const char* kDefaultPointerLabel = "\xE2\x97\x8F";  // ● U+25CF
constexpr double kDefaultPointerFontSize = 8;

// The pointer label's style, copied on the caller's thread.
struct PointerStyle {
  // Owned strings, because the queued work may run after the caller has freed its own.
  std::string label;
  std::string family;  // empty: the system font
  std::string color;
  double size = kDefaultPointerFontSize;
};

PointerStyle CopyPointerStyle(const CursorIndicatorStyleRecord& r) {
  PointerStyle s;
  // Only a null label becomes the dot. An empty label, or one that is not valid UTF-8, stays
  // empty.
  s.label = r.labelChar ? CopyText(r.labelChar) : kDefaultPointerLabel;
  s.family = CopyText(r.fontFamily);
  s.color = CopyText(r.textColor);
  s.size = r.fontSize > 0 ? r.fontSize : kDefaultPointerFontSize;
  return s;
}

// The label's font and colour on the view (regular weight, white).
void SetPointerStyle(OverlayView& view, const PointerStyle& s) {
  // An empty family skips the lookup, and a family that cannot be resolved ends at the same system
  // font, so the view is left with a font either way.
  FontRef font = s.family.empty() ? nullptr : view.ResolveFont(s.family, s.size, false);
  view.cursor_indicator_font = font ? font : appkit::SystemFont(s.size);
  view.cursor_indicator_text_color = view.ColorFromHex(s.color, Color::White());
}

// Asks for at most one display; none means that the point lies outside them all, and the callers
// then turn to the main screen.
std::optional<graphics::DisplayId> DisplayAt(double x, double y) {
  const auto displays = graphics::DisplaysWithPoint({x, y}, 1);
  if (displays.empty()) return std::nullopt;
  return displays.front();
}

// Moves a centre so that a box of the half sizes around it stays on the
// screen; an axis on which the screen is smaller than the box is left alone.
Point ClampIntoScreen(Point c, const std::optional<appkit::ScreenInfo>& screen, double half_w, double half_h) {
  if (!screen) return c;
  const Rect& f = screen->frame;
  // The test keeps the lower bound from passing the upper one. On a screen from 0 to 1512 with a
  // half width of 26, a centre at 5 becomes 26 and one at 1510 becomes 1486.
  if (f.x + f.width - half_w >= f.x + half_w) c.x = std::max(std::min(c.x, f.x + f.width - half_w), f.x + half_w);
  if (f.y + f.height - half_h >= f.y + half_h) c.y = std::max(std::min(c.y, f.y + f.height - half_h), f.y + half_h);
  return c;
}

}  // namespace

Point CocoaPointFromGlobalPoint(double x, double y) {
  // Flips y against the main screen's top edge: on a 982 point high screen at the origin, y = 200
  // becomes 782. Without a main screen the empty rectangle leaves just -y.
  auto through_main = [&] {
    const auto main = appkit::MainScreen();
    const Rect f = main ? main->frame : Rect{};
    return Point{x, (f.y + f.height) - y};
  };
  const auto display = DisplayAt(x, y);
  if (!display) return through_main();
  const Rect d = graphics::DisplayBounds(*display);
  for (const appkit::ScreenInfo& s : appkit::Screens()) {
    if (s.display_id != *display) continue;
    // Takes the offset inside the display and applies it to the matching screen, x from the left
    // and y down from the top. With display bounds at (1512, 0) and a screen frame at (1512, 182)
    // that is 800 high, the point (1600, 100) becomes (1600, 882).
    return {x - d.x + s.frame.x, (s.frame.y + s.frame.height) - (y - d.y)};
  }
  // Reached when the display has no entry in the screen list.
  return through_main();
}

std::optional<appkit::ScreenInfo> ScreenForGlobalPoint(double x, double y) {
  const auto screens = appkit::Screens();
  if (screens.empty()) return std::nullopt;
  if (const auto display = DisplayAt(x, y)) {
    for (const appkit::ScreenInfo& s : screens) {
      if (s.display_id == *display) return s;
    }
  }
  if (auto main = appkit::MainScreen()) return main;
  return screens.front();
}

extern "C" {

void MivoShowCursorIndicator(OverlayWindow window, double x, double y, CursorIndicatorStyleRecord style) {
  if (!window) return;
  // The copied reference keeps the controller alive until the queued work has run, even if the
  // window's handle is destroyed first.
  ControllerRef c = window->controller;
  RunQueued([c, x, y, s = CopyPointerStyle(style)] {
    OverlayView& view = *c->overlay_view;
    if (view.grid_transition_active && view.cursor_indicator_visible) {
      // The glide starts from the label's current position, so a second call during a glide
      // carries on from there. It is read before the position fields below are overwritten.
      view.cursor_indicator_from_position = view.CurrentCursorIndicatorPosition();
      view.cursor_indicator_to_position = {x, y};
      view.cursor_indicator_transition_active = true;
    } else {
      view.CancelCursorIndicatorTransition();
    }
    view.cursor_indicator_visible = true;
    // Holds the target at once, also while a glide is still on its way there.
    view.cursor_indicator_position = {x, y};
    view.cursor_indicator_label = s.label;
    SetPointerStyle(view, s);
    view.SetNeedsDisplay(true);
  });
}

void MivoHideCursorIndicator(OverlayWindow window) {
  if (!window) return;
  ControllerRef c = window->controller;
  RunQueued([c] {
    OverlayView& view = *c->overlay_view;
    // Hiding a label that is not shown costs no redraw.
    if (!view.cursor_indicator_visible) return;
    view.CancelCursorIndicatorTransition();
    view.cursor_indicator_visible = false;
    view.SetNeedsDisplay(true);
  });
}

void MivoPositionAndDrawVirtualPointer(OverlayWindow window, double x, double y, CursorIndicatorStyleRecord style) {
  if (!window) return;
  ControllerRef c = window->controller;
  PointerStyle s = CopyPointerStyle(style);
  // The window's side is measured here, on the caller's thread.
  FontRef measuring;
  // Goes to the font functions directly and not through the view's ResolveFont, because the view
  // belongs to the main thread and this may be any thread.
  if (!s.family.empty()) {
    measuring = appkit::FontWithName(s.family, s.size);
    if (!measuring) measuring = appkit::FontManagerFont(s.family, false, 5, s.size);
  }
  if (!measuring) measuring = appkit::SystemFont(s.size);
  const Size text = layers::AttributedText(s.label, measuring, Color::Black()).Measure();
  // A square with 2 points to spare on each side of the longer dimension: text of 9 x 12 gives a
  // side of 16.
  const double side = std::max(text.width, text.height) + 4;
  RunQueued([c, x, y, s = std::move(s), side] {
    const double half = side / 2;
    // The conversion must come first, since clamping compares the centre with a screen frame whose
    // y runs upwards.
    const Point centre = ClampIntoScreen(CocoaPointFromGlobalPoint(x, y), ScreenForGlobalPoint(x, y), half, half);
    c->window->SetFrame({centre.x - half, centre.y - half, side, side}, /*display=*/false);
    OverlayView& view = *c->overlay_view;
    view.SetFrame({0, 0, side, side});
    ReassertOverlayVisibility(c.get(), /*force_display=*/false);
    view.CancelCursorIndicatorTransition();
    view.cursor_indicator_visible = true;
    // The window itself does the moving; inside it the label stays at the centre.
    view.cursor_indicator_position = {half, half};
    view.cursor_indicator_label = s.label;
    SetPointerStyle(view, s);
    view.SetNeedsDisplay(true);
  });
}

void MivoPositionAndSizeOverlayToFitHint(OverlayWindow window, double x, double y, const char* label,
                                         HintStyleRecord style, double* width, double* height) {
  // Zero also when the main loop is gone and the work never runs.
  if (width) *width = 0;
  if (height) *height = 0;
  if (!window || !label) return;
  ControllerRef c = window->controller;
  // Capturing by reference works because the caller blocks until the work has run, which also
  // keeps label and the style's strings valid without copies made beforehand.
  RunWait([&] {
    OverlayView& view = *c->overlay_view;
    const std::string family = CopyText(style.fontFamily);
    const double s = style.fontSize > 0 ? style.fontSize : 10;
    FontRef font = family.empty() ? nullptr : view.ResolveFont(family, s, true);
    if (!font) font = appkit::BoldSystemFont(s);
    const Size t = layers::AttributedText(CopyText(label), font, Color::Black()).Measure();
    // Derived padding grows with the font but has a floor: size 10 gives 4 and 2, size 13 gives 5
    // and 3. An explicit 0 is kept.
    const double pad_x = style.paddingX >= 0 ? style.paddingX : std::max(4.0, std::round(0.4 * s));
    const double pad_y = style.paddingY >= 0 ? style.paddingY : std::max(2.0, std::round(0.2 * s));
    const double bw = style.borderWidth >= 0 ? style.borderWidth : 1;
    const double inner_w = t.width + 2 * pad_x, inner_h = t.height + 2 * pad_y;
    // The box is never narrower than it is high. Text of 8 x 12 at size 10 with derived padding
    // and a border of 1 has an inner box of 16 x 16, so the window is 16 + 2 + 4 = 22 each way.
    const double w = std::max(inner_w, inner_h) + 2 * bw + 4;
    const double h = inner_h + 2 * bw + 4;
    const Point centre = ClampIntoScreen(CocoaPointFromGlobalPoint(x, y), ScreenForGlobalPoint(x, y), w / 2, h / 2);
    c->window->SetFrame({centre.x - w / 2, centre.y - h / 2, w, h}, /*display=*/false);
    view.SetFrame({0, 0, w, h});
    ReassertOverlayVisibility(c.get(), /*force_display=*/false);
    if (width) *width = w;
    if (height) *height = h;
  });
}

}  // extern "C"

}  // namespace mivo::native::overlay
