// Panels and views of the stand-in, shaped after the platform's window
// kit: borderless panels with a level, a collection behaviour, a sharing
// type and a content view; layer-backed views with a display pass. Every
// panel is a window of the window server (the desktop's window list, owned
// by this process), so the on-screen probes of the window list see it.
//
// Display: marking a view as needing display schedules one display pass of
// its panel on the main queue; the pass runs when the panel is visible: a
// view that updates its layer gets UpdateLayer, then every layer marked as
// needing display is drawn (layers::Transaction::Flush). Display() runs the
// pass at once. A panel that moves to a screen of another scale tells its
// content view (ViewDidChangeBackingProperties).
//
// Frames are in the platform's screen coordinates: origin at the bottom-left
// corner of the primary screen, y upwards. Main thread only (debug builds
// assert it); panels stay in the list of open panels until closed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "macshim/appkit/appkit.hpp"
#include "macshim/layers/dump.hpp"
#include "macshim/layers/layer.hpp"

namespace macshim::appkit {

class Panel;

class View : public std::enable_shared_from_this<View> {
 public:
  explicit View(const Rect& frame);
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  virtual std::string_view ClassName() const { return "view"; }

  const Rect& frame() const { return frame_; }  // in the panel's content
  void SetFrame(const Rect& frame);
  Rect bounds() const { return {0, 0, frame_.width, frame_.height}; }

  // Makes the backing layer: a plain layer over the bounds, anchor 0,0.
  void SetWantsLayer(bool wants);
  const std::shared_ptr<layers::Layer>& layer() const { return layer_; }

  void SetNeedsDisplay(bool needs);
  bool needs_display() const { return needs_display_; }

  // A view that updates its layer instead of drawing.
  virtual bool WantsUpdateLayer() const { return false; }
  virtual void UpdateLayer() {}
  virtual void ViewDidChangeBackingProperties() {}

  // The panel showing the view; null before it is a content view.
  Panel* window() const { return window_; }

 private:
  friend class Panel;
  Rect frame_;
  std::shared_ptr<layers::Layer> layer_;
  bool needs_display_ = false;
  Panel* window_ = nullptr;
};

// Style and behaviour constants of the platform.
inline constexpr unsigned kNonactivatingPanelMask = 128;
inline constexpr int kBackingStoreBuffered = 2;
inline constexpr int kAnimationBehaviorNone = 2;
inline constexpr unsigned kCanJoinAllSpaces = 1;
inline constexpr int kSharingNone = 0;
inline constexpr int kSharingReadOnly = 1;

class Panel : public std::enable_shared_from_this<Panel> {
 public:
  // A new panel over the content rectangle, not yet ordered in.
  static std::shared_ptr<Panel> Create(const Rect& content_rect, unsigned style_mask, int backing, bool defer);
  ~Panel();
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  // The window server's number (the desktop's window list).
  std::uint32_t window_number() const { return number_; }

  const std::string& title() const { return title_; }
  void SetTitle(std::string title);
  void SetHidesOnDeactivate(bool v);
  void SetReleasedWhenClosed(bool v);
  // Panels answer the animation-behaviour setting.
  bool RespondsToAnimationBehavior() const { return true; }
  int animation_behavior() const { return animation_behavior_; }
  void SetAnimationBehavior(int behavior);
  // An empty dictionary of window animations.
  void ClearAnimations();
  double alpha() const { return alpha_; }
  void SetAlphaValue(double alpha);
  int level() const { return level_; }
  void SetLevel(int level);
  bool opaque() const { return opaque_; }
  void SetOpaque(bool opaque);
  const layers::Color& background_color() const { return background_; }
  void SetBackgroundColor(const layers::Color& c);
  bool ignores_mouse_events() const { return ignores_mouse_; }
  void SetIgnoresMouseEvents(bool v);
  void SetAcceptsMouseMovedEvents(bool v);
  void SetHasShadow(bool v);
  unsigned collection_behavior() const { return collection_; }
  void SetCollectionBehavior(unsigned behavior);
  int sharing_type() const { return sharing_; }
  void SetSharingType(int type);

  const Rect& frame() const { return frame_; }
  // Moves and sizes the panel; with display, a display pass follows when
  // something needs one.
  void SetFrame(const Rect& frame, bool display);

  void SetContentView(std::shared_ptr<View> view);
  const std::shared_ptr<View>& content_view() const { return content_; }

  // Orders the panel in above its level's windows, whichever application
  // is active; it joins the active space unless it can join all.
  void OrderFrontRegardless();
  void OrderOut();
  // Orders out and leaves the window server; the content view stays set.
  void Close();
  bool closed() const { return closed_; }
  bool IsVisible() const { return visible_ && !closed_; }
  bool IsOnActiveSpace() const;

  // The display pass, now.
  void Display();
  // The display pass when something needs one and the panel is visible.
  void DisplayIfNeeded();

  // The screen holding most of the panel; none without screens.
  std::optional<ScreenInfo> Screen() const;
  // That screen's scale, else the main screen's; 0 without screens.
  double BackingScaleFactor() const;

  // What the window server counts: how often the panel was ordered in and
  // how many display passes it ran.
  std::uint64_t order_front_count() const { return order_fronts_; }
  std::uint64_t display_count() const { return displays_; }

 private:
  friend class View;
  explicit Panel(const Rect& frame);
  void ScheduleDisplay();
  void SyncWindow();  // mirrors the panel into the desktop's window list
  void RunDisplay(bool forced);

  std::uint32_t number_ = 0;
  Rect frame_;
  std::string title_;
  int animation_behavior_ = 0;
  double alpha_ = 1;
  int level_ = 0;
  bool opaque_ = true;
  layers::Color background_ = layers::Color::Gray(0.93);
  bool ignores_mouse_ = false;
  unsigned collection_ = 0;
  int sharing_ = kSharingReadOnly;
  std::shared_ptr<View> content_;
  bool visible_ = false;
  bool closed_ = false;
  bool display_scheduled_ = false;
  double last_scale_ = 0;
  std::uint64_t order_fronts_ = 0;
  std::uint64_t displays_ = 0;
};

// The panels not closed, in creation order. Main thread.
std::vector<std::shared_ptr<Panel>> OpenPanels();

// One panel as the tree dump shows it: a line for the panel, then its
// content view's layer tree.
struct PanelSnapshot {
  std::uint32_t number = 0;
  std::string title;
  Rect frame;         // screen coordinates
  Rect global_frame;  // global points (origin top-left of the primary screen)
  int level = 0;
  bool visible = false;
  double alpha = 1;
  int sharing = 1;
  unsigned collection = 0;
  double scale = 1;
  std::string view_class;
  std::optional<layers::LayerSnapshot> layer;
};
// The open panels in drawing order: by level, then creation. Main thread.
std::vector<PanelSnapshot> SnapshotPanels();
std::string DumpPanelsText(const std::vector<PanelSnapshot>& panels, const layers::DumpOptions& options = {});
std::string DumpPanelsJson(const std::vector<PanelSnapshot>& panels);

}  // namespace macshim::appkit
