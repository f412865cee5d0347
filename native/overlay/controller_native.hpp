// The overlay window controller: one per overlay window. It owns a
// borderless, transparent, non-activating panel that floats over every space
// and ignores the mouse, and the panel's content view (an OverlayView). It
// keeps the caller's visibility intent and repairs the panel when the window
// server loses it (after sleep and wake, a change of screen parameters, a
// space change that leaves it off the active space, or a probe of the window
// list that finds it off screen): a fresh panel with the old frame and level
// takes over the view and is ordered front.
//
// Delayed work (re-attachment, verification) is one-shot work on the main
// queue; a scheduled flag and a generation counter replace cancellation, so
// stale work finds the state changed and does nothing. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "macshim/appkit/panel.hpp"
#include "native/overlay/overlay_native.hpp"
#include "native/overlay/view_native.hpp"

namespace mivo::native::overlay {

inline constexpr unsigned kOverlayCollectionBehavior = 337;  // all spaces, stationary, no cycling, full-screen auxiliary
inline constexpr int kOverlayCreationLevel = 1000;             // screen-saver level
inline constexpr int kOverlayTopLevel = 2147483631;            // the highest window level
inline constexpr const char* kOverlayTitle = "mivo-overlay";
inline constexpr std::int64_t kReattachDelayNs = 300'000'000;
inline constexpr std::chrono::milliseconds kVerifyDelay{80};
inline constexpr double kProbeIntervalSeconds = 1.0;
inline constexpr std::int32_t kMaxProbeStreak = 2;  // probing stops above it

class OverlayWindowController : public std::enable_shared_from_this<OverlayWindowController> {
 public:
  // A controller with its hidden 1 x 1 panel, its view and its observers.
  static std::shared_ptr<OverlayWindowController> Create();
  ~OverlayWindowController();
  OverlayWindowController(const OverlayWindowController&) = delete;
  OverlayWindowController& operator=(const OverlayWindowController&) = delete;

  void CreateWindow();
  std::shared_ptr<appkit::Panel> MakePanelWithFrame(const Rect& frame);
  void ApplyOverlayCollectionBehavior();
  bool HasDrawableFrame() const;
  void ReattachToAllSpacesIfVisibleAfterDelay(std::int64_t delay_ns);
  void ReattachToAllSpacesIfVisible() { ReattachToAllSpacesIfVisibleAfterDelay(0); }
  void ReplaceWindow();
  void ReassertOverlayOnActiveSpace();
  void VerifyOnscreenAfterFreshOrder();
  // Observer entry points: at once on the main thread, else queued there.
  void HandleActiveSpaceDidChange();
  void HandleWindowServerAttachmentInvalidated();
  void HandleWindowServerAttachmentWillInvalidate();

  std::shared_ptr<appkit::Panel> window;
  std::shared_ptr<OverlayView> overlay_view;
  std::int64_t sharing_type = 0;
  bool sharing_type_explicit = false;
  bool should_be_visible = false;
  bool needs_window_server_reattach = false;
  bool window_server_reattach_scheduled = false;
  double last_onscreen_verify_time = 0;  // media time
  std::int32_t onscreen_probe_failure_streak = 0;
  std::uint64_t fresh_order_generation = 0;

  // Panels replaced so far (tests count re-attachments).
  std::uint64_t replacements = 0;

 private:
  OverlayWindowController() = default;
  std::vector<std::uint64_t> observers_;
};

// A borderless, transparent, non-activating, click-through panel titled
// "mivo-overlay" at the creation level, without shadow or animations; the
// caller sets its collection behaviour and sharing type. Main thread.
std::shared_ptr<appkit::Panel> MakeOverlayPanel(const Rect& frame);

// The window server's on-screen flag of the window: false for a number of
// 0 or less and for a window it does not list.
bool IsWindowOnscreen(std::int64_t window_number);
// The number of on-screen probes so far (tests).
std::uint64_t OnscreenProbeCount();

// Orders a window that should be visible and has a drawable frame to the
// front (re-attaching when it must), probing the window server at most once
// a second while it stays visible.
void ReassertOverlayVisibility(OverlayWindowController* controller, bool force_display);

}  // namespace mivo::native::overlay

// What an OverlayWindow points to.
struct MivoOverlayWindow {
  std::shared_ptr<mivo::native::overlay::OverlayWindowController> controller;
};
