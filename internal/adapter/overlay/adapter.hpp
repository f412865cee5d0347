// The overlay adapter: the system's implementation of the overlay port.
// Turns each frame a mode hands it into the overlay manager's drawing calls
// with the matching member of one style snapshot, decides which frames clear
// first, routes the grid pointer, places the hint search box, forwards the
// indicator, mouse-action and screen-share requests, reports the overlay's
// capability and health, and does nothing once destroyed.
//
// Threading: no lock of its own; its state is three atomic flags and the
// teardown signal. Called by the mode handler (under its lock), the
// indicator ticker, the services and the command controller.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "internal/adapter/overlay/manager/manager.hpp"
#include "internal/adapter/overlay/style.hpp"
#include "internal/logging/logging.hpp"
#include "internal/ports/capabilities.hpp"
#include "internal/ports/overlay.hpp"
#include "internal/syncutil/syncutil.hpp"

namespace mivo::overlay {

// The surface a mode is drawn on; none for an id outside the modes.
std::optional<std::string> SurfaceName(domain::Mode mode);

class Adapter : public ports::OverlayPort, public ports::OverlayCapabilityReporter {
 public:
  // styles may be null: every style value is then zero.
  Adapter(std::shared_ptr<manager::Interface> manager, std::shared_ptr<StyleOwner> styles,
          logging::LoggerPtr logger);

  void ApplyConfig(const config::Config& config) override;
  derrors::Status ClearFrame(const ctx::Context& c) override;
  void Destroy() override;
  derrors::Status DrawHintSearch(const ports::HintSearch& search) override;
  void DrawModeIndicator(int x, int y) override;
  void DrawMouseActionIndicator(geom::Point point, const ports::MouseActionIndicatorStyle& style) override;
  void DrawStickyModifiersIndicator(int x, int y, const std::string& text) override;
  void DrawVirtualPointer(int x, int y) override;
  void Flush() override;
  derrors::Status Health(const ctx::Context& c) override;
  void HideHintSearch() override;
  void HideIndicator(ports::Indicator indicator) override;
  bool IsVisible() override;
  derrors::Status RedrawFrame(const ctx::Context& c, const ports::Frame& frame) override;
  derrors::Status Refresh(const ctx::Context& c) override;
  void RefreshStyles() override;
  void ResizeIndicatorToActiveScreen(ports::Indicator indicator) override;
  void SetActiveScreen(geom::Rect screen) override;
  void SetGridHideUnmatched(bool hide) override;
  void SetHiddenInScreenShare(bool hidden) override;
  derrors::Status ShowFrame(const ctx::Context& c, const ports::Frame& frame) override;
  void ShowGridSubgrid(const grid::CellRef& cell, const ports::GridPointer& pointer) override;
  void ShowIndicator(ports::Indicator indicator) override;
  void UpdateGridMatches(const std::string& input) override;
  void UpdateGridPointer(domain::Mode mode, const ports::GridPointer& pointer) override;
  geom::Rect VimStatusBar(geom::Rect screen) override;
  ports::FeatureCapability OverlayCapabilities() override;

 private:
  Style Snapshot();
  bool Ignored(std::string_view call);
  derrors::Status Draw(const ports::Frame& frame, bool first);
  void HideMonitorSelectPanels();

  std::shared_ptr<manager::Interface> manager_;
  std::shared_ptr<StyleOwner> styles_;
  logging::LoggerPtr logger_;
  std::atomic<bool> destroyed_{false};
  syncutil::Signal teardown_done_;
  std::atomic<bool> subgrid_drawn_{false};
  std::atomic<bool> monitor_select_drawn_{false};
};

}  // namespace mivo::overlay
