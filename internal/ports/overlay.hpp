// The overlay port and the frames a mode hands it. A mode never draws: it
// describes what should be on screen as one of eight frame records, and
// overlay management turns the frame into drawing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/domain/domain.hpp"
#include "internal/domain/grid/grid.hpp"
#include "internal/domain/hint/hint.hpp"
#include "internal/geom/geom.hpp"

namespace mivo::config {
struct Config;
}

namespace mivo::ports {

// The virtual pointer drawn inside a grid, recursive grid or bisect region.
struct GridPointer {
  bool visible = false;
  geom::Point position;
  bool operator==(const GridPointer&) const = default;
};

// The keys labelling the cells (one per cell, in order) and the shape.
struct RecursiveGridLayout {
  std::string keys;
  domain::GridDimensions dimensions;
  bool operator==(const RecursiveGridLayout&) const = default;
};

// One display offered in monitor-select mode.
struct MonitorSelectTarget {
  geom::Rect bounds;
  std::string label;  // the keys to type
  std::string name;   // the display's name
  bool selected = false;
  int matched_prefix_len = 0;  // leading label characters the input matches
  bool operator==(const MonitorSelectTarget&) const = default;
};

// The hint search input box.
struct HintSearch {
  geom::Rect screen;
  std::string query;
  int result_count = 0;
  bool operator==(const HintSearch&) const = default;
};

enum class Indicator : int { kMode = 1, kStickyModifiers = 2, kVirtualPointer = 3 };

// "mode", "sticky_modifiers", "virtual_pointer"; "unknown" otherwise.
std::string_view IndicatorString(Indicator indicator);

// The animated mark drawn where a mouse button action happens; colours are
// already resolved for the current appearance.
struct MouseActionIndicatorStyle {
  std::int64_t size = 0;
  std::int64_t border_width = 0;
  std::string background_color;
  std::string border_color;
  std::string shape;
  std::int64_t duration_ms = 0;
  double start_scale = 0;
  double end_scale = 0;
  double start_opacity = 0;
  double end_opacity = 0;
  std::string easing;
  bool hide_in_screen_share = false;
  bool operator==(const MouseActionIndicatorStyle&) const = default;
};

// Normal, visual (any kind), or any other vim state.
enum class VimModeKind : int { kNormal = 0, kVisual = 1, kOther = 2 };

// The vim status bar.
struct VimStatus {
  std::string mode;  // "NORMAL", "VISUAL", "V-LINE", "INSERT", ...
  VimModeKind kind = VimModeKind::kNormal;
  std::string text;    // command line, message, notice or keys typed so far
  std::string right;   // text for the right end of the bar
  bool typed = false;  // text is input being typed
  bool operator==(const VimStatus&) const = default;
};

// The word under the cursor split around the cursor's character.
struct VimLens {
  std::string before;
  std::string at;
  std::string after;
  bool operator==(const VimLens&) const = default;
};

// One jump label and the box it labels.
struct VimLabel {
  std::string text;
  geom::Rect bounds;
  bool operator==(const VimLabel&) const = default;
};

struct HintsFrame {
  static constexpr domain::Mode kMode = domain::Mode::kHints;
  geom::Rect screen;
  std::vector<hint::HintPtr> hints;
};

struct GridFrame {
  static constexpr domain::Mode kMode = domain::Mode::kGrid;
  grid::GridPtr grid;
  std::string input;
};

// Only clears the other drawings.
struct ScrollFrame {
  static constexpr domain::Mode kMode = domain::Mode::kScroll;
};

struct RecursiveGridFrame {
  static constexpr domain::Mode kMode = domain::Mode::kRecursiveGrid;
  geom::Rect bounds;
  int depth = 0;
  RecursiveGridLayout layout;
  // Empty keys and zero dimensions when the region cannot be divided further.
  RecursiveGridLayout next_layout;
  GridPointer pointer;
};

struct BisectFrame {
  static constexpr domain::Mode kMode = domain::Mode::kBisect;
  geom::Rect bounds;
  int depth = 0;     // cuts made so far
  std::string keys;  // the quadrant keys as the bisect keymap binds them
  GridPointer pointer;
};

struct MonitorSelectFrame {
  static constexpr domain::Mode kMode = domain::Mode::kMonitorSelect;
  std::vector<MonitorSelectTarget> targets;
};

// A user-defined mode's frame, drawn on a surface named after the mode.
struct CustomFrame {
  static constexpr domain::Mode kMode = domain::Mode::kMode;
  std::string name;
};

struct VimFrame {
  static constexpr domain::Mode kMode = domain::Mode::kVim;
  geom::Rect screen;
  geom::Rect region;  // the region whose text is shown
  geom::Rect cursor;  // the box of the character under the cursor
  bool pending = false;
  std::vector<geom::Rect> selection;  // visual selection segments, then flashed rectangles
  std::vector<geom::Rect> matches;
  int current = -1;      // index of the current match, -1 for none
  geom::Rect container;  // set only when the text has several containers
  geom::Rect block;
  VimStatus status;
  VimLens lens;
  std::vector<VimLabel> labels;
  std::string notice;
};

// The closed set of frame kinds.
using Frame = std::variant<HintsFrame, GridFrame, ScrollFrame, RecursiveGridFrame, BisectFrame,
                           MonitorSelectFrame, CustomFrame, VimFrame>;

domain::Mode FrameMode(const Frame& frame);
// The overlay surface a frame is drawn on: its mode's name, or the custom
// frame's own name.
std::string FrameSurface(const Frame& frame);

// Implemented by overlay management. Operations taking a context (but
// Health) answer CONTEXT_CANCELED "operation canceled" on an ended context
// and draw nothing. After Destroy every operation but Health returns at once
// without drawing (no error, false, or an empty rectangle).
class OverlayPort {
 public:
  virtual ~OverlayPort() = default;
  virtual void ApplyConfig(const config::Config& config) = 0;
  // Removes every drawing of the current frame, hides the overlay and
  // returns it to the idle surface.
  virtual derrors::Status ClearFrame(const ctx::Context& c) = 0;
  // Waits if a teardown is already running; later calls do nothing.
  virtual void Destroy() = 0;
  // NOT_SUPPORTED when the input cannot be placed, OVERLAY_FAILED when
  // drawing fails.
  virtual derrors::Status DrawHintSearch(const HintSearch& search) = 0;
  virtual void DrawModeIndicator(int x, int y) = 0;
  virtual void DrawMouseActionIndicator(geom::Point point,
                                        const MouseActionIndicatorStyle& style) = 0;
  virtual void DrawStickyModifiersIndicator(int x, int y, const std::string& text) = 0;
  virtual void DrawVirtualPointer(int x, int y) = 0;
  virtual void Flush() = 0;
  // NOT_SUPPORTED "the overlay has been destroyed" after Destroy.
  virtual derrors::Status Health(const ctx::Context& c) = 0;
  virtual void HideHintSearch() = 0;
  virtual void HideIndicator(Indicator indicator) = 0;
  // Whether a frame other than idle is shown.
  virtual bool IsVisible() = 0;
  // Redraws on the current surface without switching or resizing.
  virtual derrors::Status RedrawFrame(const ctx::Context& c, const Frame& frame) = 0;
  // Fits the overlay to the active screen again.
  virtual derrors::Status Refresh(const ctx::Context& c) = 0;
  virtual void RefreshStyles() = 0;
  virtual void ResizeIndicatorToActiveScreen(Indicator indicator) = 0;
  virtual void SetActiveScreen(geom::Rect screen) = 0;
  virtual void SetGridHideUnmatched(bool hide) = 0;
  virtual void SetHiddenInScreenShare(bool hidden) = 0;
  // Switches to the frame's surface, fits, shows and draws it in full.
  virtual derrors::Status ShowFrame(const ctx::Context& c, const Frame& frame) = 0;
  virtual void ShowGridSubgrid(const grid::CellRef& cell, const GridPointer& pointer) = 0;
  virtual void ShowIndicator(Indicator indicator) = 0;
  virtual void UpdateGridMatches(const std::string& input) = 0;
  virtual void UpdateGridPointer(domain::Mode mode, const GridPointer& pointer) = 0;
  // The rectangle the vim status bar takes on the screen.
  virtual geom::Rect VimStatusBar(geom::Rect screen) = 0;
};

// The message of Health, and the detail of the capability report, once the
// overlay is destroyed.
inline constexpr std::string_view kOverlayDestroyed = "the overlay has been destroyed";

// CONTEXT_CANCELED "operation canceled" (wrapping the context's own error)
// once the context has ended; none while it runs.
derrors::MaybeError OverlayContextError(const ctx::Context& c);

}  // namespace mivo::ports
