// The overlay window entry points: create, destroy, show, hide, clear,
// resize, replace, level and sharing type.
#include <mutex>

#include "macshim/appkit/appkit.hpp"
#include "macshim/snapshot/snapshot.hpp"
#include "native/overlay/controller_native.hpp"
#include "native/overlay/mainthread_native.hpp"
#include "native/overlay/overlay_native.hpp"

namespace mivo::native::overlay {
namespace {

using ControllerRef = std::shared_ptr<OverlayWindowController>;

ControllerRef ControllerOf(OverlayWindow window) { return window ? window->controller : nullptr; }

// Once an overlay exists, the stand-in's control socket can write a picture
// of it.
void InstallSnapshots() {
  static std::once_flag once;
  std::call_once(once, [] { macshim::snapshot::InstallControlRequest(); });
}

void ResizeToScreen(OverlayWindowController& c, const appkit::ScreenInfo& screen) {
  c.window->SetFrame(screen.frame, /*display=*/true);
  c.overlay_view->SetFrame({0, 0, screen.frame.width, screen.frame.height});
  c.overlay_view->SetNeedsDisplay(true);
  c.window->SetLevel(kOverlayTopLevel);
  ReassertOverlayVisibility(&c, /*force_display=*/false);
}

// The screen under the pointer (lower edges inside, upper edges outside),
// else the main screen.
std::optional<appkit::ScreenInfo> ActiveScreen() {
  const Point p = appkit::MouseLocation();
  for (const appkit::ScreenInfo& s : appkit::Screens()) {
    const Rect& f = s.frame;
    if (p.x >= f.x && p.x < f.x + f.width && p.y >= f.y && p.y < f.y + f.height) return s;
  }
  return appkit::MainScreen();
}

void ResizeToActiveScreen(OverlayWindowController& c) {
  if (auto screen = ActiveScreen()) ResizeToScreen(c, *screen);
}

}  // namespace

// The entry points have C linkage; declared in the namespace, they are the
// functions of overlay_native.hpp.
extern "C" {

OverlayWindow MivoCreateOverlayWindow() {
  ControllerRef controller;
  // No window once the main loop is gone.
  if (!RunWait([&] { controller = OverlayWindowController::Create(); }) || !controller) return nullptr;
  InstallSnapshots();
  return new MivoOverlayWindow{std::move(controller)};
}

void MivoDestroyOverlayWindow(OverlayWindow window) {
  if (!window) return;
  // The handle's reference goes on the main thread, where the view's layers
  // live; once the main loop is gone it is kept for the rest of the process.
  (void)RunWait([window] {
    const ControllerRef& c = window->controller;
    c->should_be_visible = false;
    if (c->window) c->window->Close();
    delete window;
  });
}

void MivoShowOverlayWindow(OverlayWindow window) {
  ControllerRef c = ControllerOf(window);
  if (!c) return;
  RunQueued([c] {
    c->should_be_visible = true;
    c->window->SetLevel(kOverlayTopLevel);
    c->ApplyOverlayCollectionBehavior();
    ReassertOverlayVisibility(c.get(), /*force_display=*/true);
  });
}

void MivoHideOverlayWindow(OverlayWindow window) {
  ControllerRef c = ControllerOf(window);
  if (!c) return;
  RunAtOnceOrQueued([c] {
    c->should_be_visible = false;
    ++c->fresh_order_generation;
    c->onscreen_probe_failure_streak = 0;
    c->window->OrderOut();
    c->window->SetFrame({0, 0, 1, 1}, /*display=*/false);
    c->overlay_view->SetFrame({0, 0, 1, 1});
  });
}

void MivoClearOverlay(OverlayWindow window) {
  ControllerRef c = ControllerOf(window);
  if (!c) return;
  RunAtOnceOrQueued([c] { c->overlay_view->ClearContent(); });
}

void MivoResizeOverlayToMainScreen(OverlayWindow window) {
  ControllerRef c = ControllerOf(window);
  if (!c) return;
  RunQueued([c] {
    if (auto main = appkit::MainScreen()) ResizeToScreen(*c, *main);
  });
}

void MivoResizeOverlayToActiveScreen(OverlayWindow window) {
  ControllerRef c = ControllerOf(window);
  if (!c) return;
  RunQueued([c] { ResizeToActiveScreen(*c); });
}

void MivoResizeOverlayToActiveScreenWithCallback(OverlayWindow window, void (*completion)(void*), void* data) {
  ControllerRef c = ControllerOf(window);
  if (!c) {
    if (completion) completion(data);
    return;
  }
  RunQueued([c, completion, data] {
    ResizeToActiveScreen(*c);
    if (completion) completion(data);
  });
}

void MivoReplaceOverlayWindow(OverlayWindow* window) {
  if (!window) return;
  RunWait([window] {
    ControllerRef old = ControllerOf(*window);
    const std::int64_t type = old ? old->sharing_type : appkit::kSharingReadOnly;
    ControllerRef fresh = OverlayWindowController::Create();
    fresh->sharing_type = type;
    fresh->sharing_type_explicit = true;
    fresh->window->SetSharingType(static_cast<int>(type));
    if (old) {
      old->should_be_visible = false;
      if (old->window) old->window->Close();
      delete *window;
    }
    *window = new MivoOverlayWindow{std::move(fresh)};
  });
  InstallSnapshots();
}

void MivoSetOverlayLevel(OverlayWindow window, int32_t level) {
  ControllerRef c = ControllerOf(window);
  if (!c) return;
  RunAtOnceOrQueued([c, level] { c->window->SetLevel(level); });
}

void MivoSetOverlaySharingType(OverlayWindow window, int32_t type) {
  ControllerRef c = ControllerOf(window);
  if (!c) return;
  RunQueued([c, type] {
    c->sharing_type = type;
    c->window->SetSharingType(type);
  });
}

}  // extern "C"

}  // namespace mivo::native::overlay
