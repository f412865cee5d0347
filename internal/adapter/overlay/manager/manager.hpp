// The contract between the overlay adapter and a platform's overlay
// manager, the records that cross it, and Base, the platform-independent
// half of every manager: the overlay's surface name with its subscribers,
// the seven renderers (built from the configuration and reconfigured on
// every style push), and the routing of indicator and grid-pointer
// requests. Also three pure helpers: fitting the monitor-select style to a
// panel, scaling the vim style and the vim status-bar strip.
//
// Threading: the surface name and subscribers are guarded by Base's lock;
// subscriber callbacks run outside it on the switching thread. The renderer
// references have a lock of their own; every call takes a counted reference
// and calls the renderer outside that lock, so a teardown that clears the
// references never frees a renderer under a running call. Each renderer
// guards itself.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "internal/adapter/overlay/render/grid/grid.hpp"
#include "internal/adapter/overlay/render/hints/hints.hpp"
#include "internal/adapter/overlay/render/modeindicator/modeindicator.hpp"
#include "internal/adapter/overlay/render/recursivegrid/recursivegrid.hpp"
#include "internal/adapter/overlay/render/stickyindicator/stickyindicator.hpp"
#include "internal/adapter/overlay/render/virtualpointer/virtualpointer.hpp"
#include "internal/config/config.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/domain/domain.hpp"
#include "internal/domain/grid/grid.hpp"
#include "internal/geom/geom.hpp"
#include "internal/logging/logging.hpp"
#include "internal/ports/overlay.hpp"

namespace mivo::overlay::manager {

// The surface the overlay shows: "idle", a mode's name or a custom mode's.
using Mode = std::string;
inline constexpr std::string_view kIdle = "idle";

struct StateChange {
  Mode prev;
  Mode next;
  const Mode& Prev() const { return prev; }
  const Mode& Next() const { return next; }
};

// How the pointer dot drawn with a grid looks.
struct PointerAppearance {
  std::string FillColor;
  std::string FontFamily;
  std::string Char;
  int FontSize = 0;
  bool operator==(const PointerAppearance&) const = default;
};

using VirtualPointerState = render::recursivegrid::VirtualPointerState;

struct ComponentSpec {
  const config::Config* Config = nullptr;  // null: the default configuration
  std::shared_ptr<const config::ThemeProvider> Theme;
  logging::LoggerPtr Logger;
  OverlayWindow Window = nullptr;
  bool Headless = false;
};

struct Components {
  std::shared_ptr<render::hints::Overlay> Hints;
  std::shared_ptr<render::grid::Overlay> Grid;
  std::shared_ptr<render::recursivegrid::Overlay> RecursiveGrid;
  std::shared_ptr<render::recursivegrid::Overlay> Bisect;
  std::shared_ptr<render::modeindicator::Overlay> ModeIndicator;
  std::shared_ptr<render::stickyindicator::Overlay> StickyModifiers;
  std::shared_ptr<render::virtualpointer::Overlay> VirtualPointer;
};

// One display's monitor-select panel.
struct MonitorSelectTarget {
  geom::Rect Bounds;  // global
  std::string Label;
  std::string Subtitle;
  bool Selected = false;
  int MatchedPrefixLen = 0;
  bool operator==(const MonitorSelectTarget&) const = default;
};

struct MonitorSelectStyle {
  int FontSize = 0;
  int SubtitleFontSize = 0;
  std::string FontFamily;
  std::string SubtitleFontFamily;
  int BorderRadius = 0;
  int PaddingX = 0;  // negative: derived from the font when a panel is fitted
  int PaddingY = 0;
  int BorderWidth = 0;
  std::string BackgroundColor;
  std::string TextColor;
  std::string MatchedTextColor;
  std::string BorderColor;
  std::string BackdropColor;
  std::string SubtitleTextColor;
  bool HideInScreenShare = false;

  // The style with the label and subtitle sizes fitted to the target's
  // panel at the scale (each at least 1); everything else unchanged.
  MonitorSelectStyle FittedTo(const MonitorSelectTarget& target, double scale) const;
  bool operator==(const MonitorSelectStyle&) const = default;
};

// 0 normal, 1 visual, 2 any other state.
using VimModeKind = int;

struct VimLabel {
  std::string Text;
  geom::Rect Bounds;
  bool operator==(const VimLabel&) const = default;
};

// The vim drawing, every rectangle relative to the screen's top-left corner.
struct VimScene {
  geom::Rect Region;
  geom::Rect Cursor;
  bool Pending = false;
  std::vector<geom::Rect> Selection;
  std::vector<geom::Rect> Matches;
  int Current = -1;
  geom::Rect Container;
  geom::Rect Block;
  std::string Mode;
  VimModeKind ModeKind = 0;
  std::string Status;
  std::string StatusRight;
  bool StatusTyped = false;
  std::string Lens[3];  // before, at and after the cursor
  std::vector<VimLabel> Labels;
  std::string Notice;
  int Spin = 0;
  bool operator==(const VimScene&) const = default;
};

struct VimBadge {
  int FontSize = 0;
  std::string FontFamily;
  std::string Background;
  std::string Text;
  std::string Border;
  int BorderWidth = 0;
  int PaddingX = 0;
  int PaddingY = 0;
  int BorderRadius = 0;
  bool operator==(const VimBadge&) const = default;
};

struct VimStyle {
  int FontSize = 0;
  std::string FontFamily;
  std::string CursorColor;
  std::string SelectionColor;
  std::string MatchColor;
  std::string ContainerColor;
  std::string StatusBackgroundColor;
  std::string StatusTextColor;
  VimBadge Badge;
  std::string ModeColor;
  std::string VisualModeColor;
  std::string OnModeColor;
  bool operator==(const VimStyle&) const = default;
};

// The font sizes and badge paddings times the scale, rounded half away
// from zero.
VimStyle ScaleVimStyle(double scale, const VimStyle& style);
// The bottom strip of the rectangle the status bar takes: f × 1.3 + 12 rows
// high (f the font size, 13 when not positive); zero for an empty rectangle.
geom::Rect VimStatusBar(geom::Rect rect, const VimStyle& style);

// The manager contract the overlay adapter and the style resolver use.
class Interface {
 public:
  virtual ~Interface() = default;
  virtual derrors::Result<Components> BuildComponents(const config::Config* config,
                                                      std::shared_ptr<const config::ThemeProvider> theme) = 0;
  virtual void Clear() = 0;
  virtual void ClearCache() = 0;
  virtual void ConfigureComponents(const config::Config* config, const PointerAppearance& appearance) = 0;
  virtual void Destroy() = 0;
  virtual derrors::Status DrawBisect(geom::Rect bounds, int depth, const std::string& keys,
                                     const render::recursivegrid::Style& style,
                                     const VirtualPointerState& pointer) = 0;
  virtual derrors::Status DrawGrid(const grid::GridPtr& grid, const std::string& input,
                                   const render::grid::Style& style) = 0;
  virtual void DrawGridPointer(const Mode& mode, geom::Point point, const PointerAppearance& appearance) = 0;
  virtual derrors::Status DrawHintSearchInput(const std::string& query, int result_count,
                                              const render::hints::SearchInputFrame& frame,
                                              const render::hints::SearchInputStyle& style) = 0;
  virtual derrors::Status DrawHintsWithStyle(const std::vector<render::hints::Hint>& hints,
                                             const render::hints::StyleMode& style) = 0;
  virtual void DrawModeIndicator(int x, int y) = 0;
  virtual void DrawMouseActionIndicator(geom::Point point, const ports::MouseActionIndicatorStyle& style) = 0;
  virtual derrors::Status DrawRecursiveGrid(geom::Rect bounds, int depth, const std::string& keys,
                                            domain::GridDimensions dims, const std::string& next_keys,
                                            domain::GridDimensions next_dims,
                                            const render::recursivegrid::Style& style,
                                            const VirtualPointerState& pointer) = 0;
  virtual void DrawStickyModifiersIndicator(int x, int y, const std::string& symbols) = 0;
  virtual void DrawVirtualPointer(int x, int y, int size, const std::string& fill_color) = 0;
  virtual void Flush() = 0;
  virtual void Hide() = 0;
  virtual void HideGridPointer(const Mode& mode) = 0;
  virtual void HideHintSearchInput() = 0;
  virtual void HideIndicator(ports::Indicator indicator) = 0;
  virtual Mode CurrentMode() = 0;
  virtual void ResizeIndicatorToActiveScreen(ports::Indicator indicator) = 0;
  virtual void ResizeToActiveScreen() = 0;
  virtual void SetActiveScreenOrigin(geom::Point origin) = 0;
  virtual void SetHideUnmatched(bool hide) = 0;
  virtual void SetSharingType(bool hidden) = 0;
  virtual void Show() = 0;
  virtual void ShowIndicator(ports::Indicator indicator) = 0;
  virtual void ShowSubgrid(const grid::Cell& cell, const render::grid::Style& style,
                           const VirtualPointerState& pointer) = 0;
  virtual std::uint64_t Subscribe(std::function<void(const StateChange&)> callback) = 0;
  virtual void SwitchTo(const Mode& next) = 0;
  virtual void Unsubscribe(std::uint64_t id) = 0;
  virtual void UpdateGridMatches(const std::string& prefix) = 0;
};

// Capabilities a manager may offer besides Interface.
class VimDrawer {
 public:
  virtual ~VimDrawer() = default;
  virtual derrors::Status DrawVim(const VimScene& scene, const VimStyle& style) = 0;
};
class VimScaler {
 public:
  virtual ~VimScaler() = default;
  virtual double VimScale(geom::Rect rect) = 0;
};
class MonitorSelector {
 public:
  virtual ~MonitorSelector() = default;
  virtual derrors::Status DrawMonitorSelect(const std::vector<MonitorSelectTarget>& targets,
                                            const MonitorSelectStyle& style) = 0;
  virtual void HideMonitorSelect() = 0;
};

// The platform-independent half of a manager. Platform managers derive
// from it and supply the rest of Interface.
class Base : public Interface {
 public:
  explicit Base(logging::LoggerPtr logger) : logger_(std::move(logger)) {}

  Mode CurrentMode() override;
  void SwitchTo(const Mode& next) override;
  std::uint64_t Subscribe(std::function<void(const StateChange&)> callback) override;
  void Unsubscribe(std::uint64_t id) override;
  void ConfigureComponents(const config::Config* config, const PointerAppearance& appearance) override;
  void DrawGridPointer(const Mode& mode, geom::Point point, const PointerAppearance& appearance) override;
  void HideGridPointer(const Mode& mode) override;
  void ShowIndicator(ports::Indicator indicator) override;
  void HideIndicator(ports::Indicator indicator) override;
  void ResizeIndicatorToActiveScreen(ports::Indicator indicator) override;

  // Builds the seven renderers; fails only when the virtual pointer cannot
  // be built (the six others are kept).
  derrors::Result<Components> BuildComponents(const ComponentSpec& spec);
  // Draws or hides the grid pointer of a surface from a pointer state.
  void ApplyGridPointer(const Mode& mode, const VirtualPointerState& state);

  // The renderers. Each accessor hands out a counted reference, so a call
  // that draws through it keeps its renderer alive while another thread
  // replaces or clears the reference (Destroy, a rebuild).
  void UseHintOverlay(std::shared_ptr<render::hints::Overlay> o) { Set(hints_, std::move(o)); }
  void UseGridOverlay(std::shared_ptr<render::grid::Overlay> o) { Set(grid_, std::move(o)); }
  void UseRecursiveGridOverlay(std::shared_ptr<render::recursivegrid::Overlay> o) {
    Set(recursive_grid_, std::move(o));
  }
  void UseBisectOverlay(std::shared_ptr<render::recursivegrid::Overlay> o) { Set(bisect_, std::move(o)); }
  void UseModeIndicatorOverlay(std::shared_ptr<render::modeindicator::Overlay> o) {
    Set(mode_indicator_, std::move(o));
  }
  void UseStickyModifiersOverlay(std::shared_ptr<render::stickyindicator::Overlay> o) { Set(sticky_, std::move(o)); }
  virtual void UseVirtualPointerOverlay(std::shared_ptr<render::virtualpointer::Overlay> o) {
    Set(virtual_pointer_, std::move(o));
  }
  std::shared_ptr<render::hints::Overlay> HintOverlay() const { return Get(hints_); }
  std::shared_ptr<render::grid::Overlay> GridOverlay() const { return Get(grid_); }
  std::shared_ptr<render::recursivegrid::Overlay> RecursiveGridOverlay() const { return Get(recursive_grid_); }
  std::shared_ptr<render::recursivegrid::Overlay> BisectOverlay() const { return Get(bisect_); }
  std::shared_ptr<render::modeindicator::Overlay> ModeIndicatorOverlay() const { return Get(mode_indicator_); }
  std::shared_ptr<render::stickyindicator::Overlay> StickyModifiersOverlay() const { return Get(sticky_); }
  std::shared_ptr<render::virtualpointer::Overlay> VirtualPointerOverlay() const { return Get(virtual_pointer_); }

 protected:
  const logging::LoggerPtr& BaseLogger() const { return logger_; }

 private:
  // The bisect or recursive-grid renderer of that surface; none for others.
  std::shared_ptr<render::recursivegrid::Overlay> LayeredGridOverlay(const Mode& mode) const;
  template <class T>
  std::shared_ptr<T> Get(const std::shared_ptr<T>& field) const {
    std::shared_lock lock(renderers_mu_);
    return field;
  }
  // The replaced renderer is released outside the lock (its destructor may
  // close windows).
  template <class T>
  void Set(std::shared_ptr<T>& field, std::shared_ptr<T> next) {
    std::unique_lock lock(renderers_mu_);
    field.swap(next);
  }

  logging::LoggerPtr logger_;
  std::shared_mutex mu_;
  Mode mode_{kIdle};
  std::map<std::uint64_t, std::function<void(const StateChange&)>> subs_;
  std::uint64_t next_id_ = 0;
  mutable std::shared_mutex renderers_mu_;  // guards the seven references below
  std::shared_ptr<render::hints::Overlay> hints_;
  std::shared_ptr<render::grid::Overlay> grid_;
  std::shared_ptr<render::modeindicator::Overlay> mode_indicator_;
  std::shared_ptr<render::recursivegrid::Overlay> recursive_grid_;
  std::shared_ptr<render::recursivegrid::Overlay> bisect_;
  std::shared_ptr<render::stickyindicator::Overlay> sticky_;
  std::shared_ptr<render::virtualpointer::Overlay> virtual_pointer_;
};

// The custom modes whose indicator text is set: name to text.
std::map<std::string, std::string> CustomModeLabels(const config::Config& config);

}  // namespace mivo::overlay::manager
