// The macOS overlay manager: the one main overlay window that the hints,
// grid, recursive-grid, bisect and vim drawings share, the screen-share flag
// every overlay window follows, the forwarding of drawing requests to the
// renderers, and the three drawings it makes itself (the vim scene, the
// monitor-select panels and the mouse-action marks).
//
// Threading: safe for concurrent use. shareMu is held for the whole of
// SetSharingType and Destroy; every other operation holds a counted
// reference to the renderer it calls (so a teardown on another thread never
// frees a renderer under it) and relies on the renderer's own locks. The
// daemon destroys the overlay only after it left the active mode.
#pragma once

#include <memory>
#include <shared_mutex>

#include "internal/adapter/overlay/manager/manager.hpp"
#include "internal/ports/capabilities.hpp"

namespace mivo::overlay::darwin {

class Manager : public manager::Base,
                public manager::VimDrawer,
                public manager::MonitorSelector,
                public ports::OverlayCapabilityReporter {
 public:
  // The process's manager: the first call makes it (and its main window);
  // later calls return it and ignore their logger.
  static std::shared_ptr<Manager> Init(logging::LoggerPtr logger);
  // A manager of its own, for tests.
  static std::shared_ptr<Manager> NewForTesting(logging::LoggerPtr logger);

  OverlayWindow WindowPtr();
  bool Headless();
  const logging::LoggerPtr& Logger() const { return logger_; }
  void SetKeyboardCaptureEnabled(bool) {}

  ports::FeatureCapability OverlayCapabilities() override;

  derrors::Result<manager::Components> BuildComponents(const config::Config* config,
                                                       std::shared_ptr<const config::ThemeProvider> theme) override;
  void Clear() override;
  void ClearCache() override {}
  void Destroy() override;
  derrors::Status DrawBisect(geom::Rect bounds, int depth, const std::string& keys,
                             const render::recursivegrid::Style& style,
                             const manager::VirtualPointerState& pointer) override;
  derrors::Status DrawGrid(const grid::GridPtr& grid, const std::string& input,
                           const render::grid::Style& style) override;
  derrors::Status DrawHintSearchInput(const std::string& query, int result_count,
                                      const render::hints::SearchInputFrame& frame,
                                      const render::hints::SearchInputStyle& style) override;
  derrors::Status DrawHintsWithStyle(const std::vector<render::hints::Hint>& hints,
                                     const render::hints::StyleMode& style) override;
  void DrawModeIndicator(int x, int y) override;
  void DrawMouseActionIndicator(geom::Point point, const ports::MouseActionIndicatorStyle& style) override;
  derrors::Status DrawRecursiveGrid(geom::Rect bounds, int depth, const std::string& keys,
                                    domain::GridDimensions dims, const std::string& next_keys,
                                    domain::GridDimensions next_dims, const render::recursivegrid::Style& style,
                                    const manager::VirtualPointerState& pointer) override;
  void DrawStickyModifiersIndicator(int x, int y, const std::string& symbols) override;
  void DrawVirtualPointer(int x, int y, int size, const std::string& fill_color) override;
  void Flush() override {}
  void Hide() override;
  void HideHintSearchInput() override;
  void ResizeToActiveScreen() override;
  void SetActiveScreenOrigin(geom::Point) override {}
  void SetHideUnmatched(bool hide) override;
  void SetSharingType(bool hidden) override;
  void Show() override;
  void ShowSubgrid(const grid::Cell& cell, const render::grid::Style& style,
                   const manager::VirtualPointerState& pointer) override;
  void UpdateGridMatches(const std::string& prefix) override;
  // Follows a screen-share hiding switched on before the renderer existed.
  void UseVirtualPointerOverlay(std::shared_ptr<render::virtualpointer::Overlay> overlay) override;

  derrors::Status DrawVim(const manager::VimScene& scene, const manager::VimStyle& style) override;
  derrors::Status DrawMonitorSelect(const std::vector<manager::MonitorSelectTarget>& targets,
                                    const manager::MonitorSelectStyle& style) override;
  void HideMonitorSelect() override;

 private:
  Manager(OverlayWindow window, logging::LoggerPtr logger);

  OverlayWindow window_;
  logging::LoggerPtr logger_;
  std::shared_mutex share_mu_;
  bool hide_in_screen_share_ = false;
};

}  // namespace mivo::overlay::darwin
