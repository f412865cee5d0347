/*
 * Keeps one overlay panel on screen and rebuilds it when the window server loses it. Wake and
 * space notifications, the caller's reassert and a delayed check can each lead to
 * ReattachToAllSpacesIfVisibleAfterDelay, which swaps the panel, orders the new one front in a
 * later main-loop turn and starts another check. Two flags link these paths: one records that a
 * repair is due, even while the overlay is hidden, the other that a repair is already queued. The
 * failure streak bounds the cycle of checking and replacing.
 */
#include "native/overlay/controller_native.hpp"

#include <atomic>

#include "macshim/appkit/appkit.hpp"
#include "macshim/dispatch/dispatch.hpp"
#include "macshim/graphics/graphics.hpp"

namespace mivo::native::overlay {
namespace {

namespace dispatch = macshim::dispatch;
namespace graphics = macshim::graphics;
using macshim::desktop::NoteKind;

std::atomic<std::uint64_t> g_probes{0};

// Runs work on the main thread: at once there, else queued.
void OnMain(std::function<void()> work) {
  if (dispatch::IsMainThread()) {
    work();
  } else {
    dispatch::MainQueue()->Async(std::move(work));
  }
}

}  // namespace

bool IsWindowOnscreen(std::int64_t window_number) {
  // Counted before the number is checked, so a call with an invalid number adds to the total too.
  g_probes.fetch_add(1);
  if (window_number <= 0) return false;
  for (const graphics::WindowInfo& w : graphics::WindowList(false)) {
    if (w.number == window_number) return w.on_screen;
  }
  return false;
}

std::uint64_t OnscreenProbeCount() { return g_probes.load(); }

std::shared_ptr<OverlayWindowController> OverlayWindowController::Create() {
  // The window is built here and not in the constructor because weak_from_this yields a usable
  // pointer only once a shared_ptr owns the object.
  std::shared_ptr<OverlayWindowController> c(new OverlayWindowController());
  c->should_be_visible = false;
  c->needs_window_server_reattach = false;
  c->window_server_reattach_scheduled = false;
  c->CreateWindow();
  return c;
}

OverlayWindowController::~OverlayWindowController() {
  // This can run while observers are registered because their callbacks hold only weak pointers; a
  // strong one would keep the controller alive.
  for (std::uint64_t token : observers_) appkit::RemoveObserver(token);
}

// Meant to run once per controller, since each call appends another set of observers.
void OverlayWindowController::CreateWindow() {
  window = MakePanelWithFrame({0, 0, 1, 1});
  ApplyOverlayCollectionBehavior();
  const std::weak_ptr<OverlayWindowController> weak = weak_from_this();
  auto observe = [&](NoteKind kind, void (OverlayWindowController::*handler)()) {
    observers_.push_back(appkit::AddObserver(kind, [weak, handler](const macshim::desktop::Note&) {
      if (auto self = weak.lock()) ((*self).*handler)();
    }));
  };
  observe(NoteKind::kActiveSpaceChanged, &OverlayWindowController::HandleActiveSpaceDidChange);
  observe(NoteKind::kDidWake, &OverlayWindowController::HandleWindowServerAttachmentInvalidated);
  observe(NoteKind::kWillSleep, &OverlayWindowController::HandleWindowServerAttachmentWillInvalidate);
  observe(NoteKind::kScreenParametersChanged, &OverlayWindowController::HandleWindowServerAttachmentInvalidated);
  if (!sharing_type_explicit) sharing_type = appkit::kSharingReadOnly;
  window->SetSharingType(static_cast<int>(sharing_type));
  overlay_view = OverlayView::Create({0, 0, 1, 1});
  window->SetContentView(overlay_view);
}

std::shared_ptr<appkit::Panel> OverlayWindowController::MakePanelWithFrame(const Rect& frame) {
  return MakeOverlayPanel(frame);
}

void OverlayWindowController::ApplyOverlayCollectionBehavior() {
  if (window) window->SetCollectionBehavior(kOverlayCollectionBehavior);
}

bool OverlayWindowController::HasDrawableFrame() const {
  if (!window) return false;
  const Rect& f = window->frame();
  // One side above 1 is enough: the initial 1 x 1 panel is not drawable, a 200 x 1 panel is.
  return f.width > 1 || f.height > 1;
}

void OverlayWindowController::ReattachToAllSpacesIfVisibleAfterDelay(std::int64_t delay_ns) {
  // A refused request leaves needs_window_server_reattach as it was, so a repair asked for while
  // hidden is taken up by a later ReassertOverlayVisibility.
  if (!should_be_visible || !HasDrawableFrame() || window_server_reattach_scheduled) return;
  window_server_reattach_scheduled = true;
  dispatch::MainQueue()->After(dispatch::Duration(delay_ns), [self = shared_from_this()] {
    // The overlay may have been hidden during the delay. Clearing the scheduled flag here lets a
    // later request queue again.
    if (!self->should_be_visible || !self->HasDrawableFrame()) {
      self->window_server_reattach_scheduled = false;
      return;
    }
    self->ReplaceWindow();
    // A separate turn of the main loop, so the new panel exists in the window
    // server before it is ordered.
    dispatch::MainQueue()->Async([self] {
      // The flag stays set across both turns, so requests made between them do not start a second
      // replacement. It is cleared before the check so that an early return cannot block later
      // repairs.
      self->window_server_reattach_scheduled = false;
      if (!self->should_be_visible || !self->HasDrawableFrame()) return;
      self->needs_window_server_reattach = false;
      self->ApplyOverlayCollectionBehavior();
      self->window->OrderFrontRegardless();
      self->window->Display();
      self->overlay_view->SetNeedsDisplay(true);
      self->last_onscreen_verify_time = layers::MediaTime();
      self->VerifyOnscreenAfterFreshOrder();
    });
  });
}

// Carries the frame, level, sharing type and content view to a new panel. The collection behaviour
// is left to the caller, and the view moves over before the old panel is closed.
void OverlayWindowController::ReplaceWindow() {
  const Rect frame = window ? window->frame() : Rect{};
  auto old = window;
  auto fresh = MakePanelWithFrame(frame);
  if (old) fresh->SetLevel(old->level());
  fresh->SetSharingType(static_cast<int>(sharing_type));
  window = fresh;
  if (old) old->OrderOut();
  fresh->SetContentView(overlay_view);
  if (old) old->Close();
  ++replacements;
}

void OverlayWindowController::ReassertOverlayOnActiveSpace() {
  if (!should_be_visible || !HasDrawableFrame() || window_server_reattach_scheduled) return;
  // A panel that is hidden or on another space needs no probe and goes straight to repair.
  if (window->IsVisible() && window->IsOnActiveSpace()) {
    const double now = layers::MediaTime();
    if (now - last_onscreen_verify_time < kProbeIntervalSeconds) return;
    // The streak may be 0, 1 or 2 here; after a third failure it is 3 and this path stops probing
    // until a successful check elsewhere resets it.
    if (onscreen_probe_failure_streak > kMaxProbeStreak) return;
    last_onscreen_verify_time = now;
    if (IsWindowOnscreen(window->window_number())) {
      onscreen_probe_failure_streak = 0;
      return;
    }
    ++onscreen_probe_failure_streak;
  }
  needs_window_server_reattach = true;
  ReattachToAllSpacesIfVisible();
}

void OverlayWindowController::VerifyOnscreenAfterFreshOrder() {
  // Only the latest check acts: if orders 5 and 6 fall within the delay, the callback for 5 finds
  // generation 6 and returns.
  const std::uint64_t generation = ++fresh_order_generation;
  dispatch::MainQueue()->After(kVerifyDelay, [self = shared_from_this(), generation] {
    if (self->fresh_order_generation != generation || !self->should_be_visible || !self->HasDrawableFrame() ||
        self->window_server_reattach_scheduled) {
      return;
    }
    if (!self->window->IsVisible()) return;
    self->last_onscreen_verify_time = layers::MediaTime();
    // This probe runs whatever the streak is, so a success here can reopen the probing that the
    // other paths have stopped.
    if (self->window->IsOnActiveSpace() && IsWindowOnscreen(self->window->window_number())) {
      self->onscreen_probe_failure_streak = 0;
      return;
    }
    // Each repair starts a new check, so this limit is what ends the loop when replacing the panel
    // does not help.
    if (self->onscreen_probe_failure_streak > kMaxProbeStreak) return;
    ++self->onscreen_probe_failure_streak;
    self->needs_window_server_reattach = true;
    self->ReattachToAllSpacesIfVisible();
  });
}

void OverlayWindowController::HandleActiveSpaceDidChange() {
  OnMain([self = shared_from_this()] { self->ReassertOverlayOnActiveSpace(); });
}

void OverlayWindowController::HandleWindowServerAttachmentInvalidated() {
  OnMain([self = shared_from_this()] {
    self->needs_window_server_reattach = true;
    self->ReattachToAllSpacesIfVisibleAfterDelay(kReattachDelayNs);
  });
}

void OverlayWindowController::HandleWindowServerAttachmentWillInvalidate() {
  // Only marks the repair as due; the wake handler schedules it.
  OnMain([self = shared_from_this()] { self->needs_window_server_reattach = true; });
}

void ReassertOverlayVisibility(OverlayWindowController* c, bool force_display) {
  if (!c || !c->should_be_visible) return;
  if (!c->HasDrawableFrame()) return;
  // A panel about to be replaced is not ordered front; if a repair is already queued, the call
  // below does nothing.
  if (c->needs_window_server_reattach || c->window_server_reattach_scheduled) {
    c->ReattachToAllSpacesIfVisible();
    return;
  }
  // Read before ordering, which would make the panel visible and hide the difference between a
  // fresh show and a repeat.
  const bool was_visible = c->window->IsVisible();
  c->ApplyOverlayCollectionBehavior();
  c->window->OrderFrontRegardless();
  const double now = layers::MediaTime();
  if (was_visible) {
    if (now - c->last_onscreen_verify_time >= kProbeIntervalSeconds &&
        c->onscreen_probe_failure_streak <= kMaxProbeStreak) {
      c->last_onscreen_verify_time = now;
      if (IsWindowOnscreen(c->window->window_number())) {
        c->onscreen_probe_failure_streak = 0;
      } else {
        ++c->onscreen_probe_failure_streak;
        c->needs_window_server_reattach = true;
        c->ReattachToAllSpacesIfVisible();
        return;
      }
    }
  } else {
    c->last_onscreen_verify_time = now;
    // A panel just ordered front is checked after a delay, not probed at once.
    c->VerifyOnscreenAfterFreshOrder();
  }
  if (force_display) c->window->Display();
  c->overlay_view->SetNeedsDisplay(true);
}

std::shared_ptr<appkit::Panel> MakeOverlayPanel(const Rect& frame) {
  auto panel = appkit::Panel::Create(frame, appkit::kNonactivatingPanelMask, appkit::kBackingStoreBuffered, false);
  // Panels hide by default when their application is inactive, which would take the overlay away.
  panel->SetHidesOnDeactivate(false);
  // The shared_ptr owns the panel, so closing must not release it as well.
  panel->SetReleasedWhenClosed(false);
  panel->SetTitle(kOverlayTitle);
  if (panel->RespondsToAnimationBehavior()) panel->SetAnimationBehavior(appkit::kAnimationBehaviorNone);
  panel->ClearAnimations();
  panel->SetAlphaValue(1.0);
  panel->SetLevel(kOverlayCreationLevel);
  panel->SetOpaque(false);
  panel->SetBackgroundColor(Color::Clear());
  panel->SetIgnoresMouseEvents(true);
  panel->SetAcceptsMouseMovedEvents(false);
  panel->SetHasShadow(false);
  return panel;
}

}  // namespace mivo::native::overlay
