/*
 * Implements the overlay port without drawing anything: most calls do nothing, and the frame calls
 * only check their context and track visibility. ShowFrame and ClearFrame set the flag that
 * IsVisible reports, while Destroy makes Health fail and keeps later frames from raising that
 * flag. The factory ignores its arguments and builds a new, independent overlay on each call.
 */
#include "internal/app/inertoverlay.hpp"

#include <atomic>
#include <mutex>

namespace mivo::app {
namespace {

class InertOverlay final : public ports::OverlayPort {
 public:
  void ApplyConfig(const config::Config&) override {}
  derrors::Status ClearFrame(const ctx::Context& c) override {
    // An ended context returns its error before the flag changes, so a failed clear leaves the
    // overlay as visible as it was.
    if (auto err = ports::OverlayContextError(c)) return derrors::Fail(*err);
    visible_ = false;
    return {};
  }
  void Destroy() override { destroyed_ = true; }
  derrors::Status DrawHintSearch(const ports::HintSearch&) override { return {}; }
  void DrawModeIndicator(int, int) override {}
  void DrawMouseActionIndicator(geom::Point, const ports::MouseActionIndicatorStyle&) override {}
  void DrawStickyModifiersIndicator(int, int, const std::string&) override {}
  void DrawVirtualPointer(int, int) override {}
  void Flush() override {}
  // Unlike the frame calls it ignores the context; only an earlier Destroy makes it fail.
  derrors::Status Health(const ctx::Context&) override {
    if (destroyed_) return derrors::Fail(derrors::New(derrors::kNotSupported, std::string(ports::kOverlayDestroyed)));
    return {};
  }
  void HideHintSearch() override {}
  void HideIndicator(ports::Indicator) override {}
  bool IsVisible() override { return visible_; }
  derrors::Status RedrawFrame(const ctx::Context& c, const ports::Frame&) override {
    if (auto err = ports::OverlayContextError(c)) return derrors::Fail(*err);
    return {};
  }
  derrors::Status Refresh(const ctx::Context& c) override {
    if (auto err = ports::OverlayContextError(c)) return derrors::Fail(*err);
    return {};
  }
  void RefreshStyles() override {}
  void ResizeIndicatorToActiveScreen(ports::Indicator) override {}
  void SetActiveScreen(geom::Rect screen) override {
    std::scoped_lock lock(mu_);
    screen_ = screen;
  }
  void SetGridHideUnmatched(bool) override {}
  void SetHiddenInScreenShare(bool) override {}
  derrors::Status ShowFrame(const ctx::Context& c, const ports::Frame&) override {
    if (auto err = ports::OverlayContextError(c)) return derrors::Fail(*err);
    // After Destroy the call still succeeds, but the overlay stays unshown; callers learn of the
    // destruction from Health.
    if (!destroyed_) visible_ = true;
    return {};
  }
  void ShowGridSubgrid(const grid::CellRef&, const ports::GridPointer&) override {}
  void ShowIndicator(ports::Indicator) override {}
  void UpdateGridMatches(const std::string&) override {}
  void UpdateGridPointer(domain::Mode, const ports::GridPointer&) override {}
  // A strip 24 high along the bottom edge, at full width: a screen from (0, 0) to (1440, 900)
  // gives (0, 876) to (1440, 900).
  geom::Rect VimStatusBar(geom::Rect screen) override {
    return geom::Rect{{screen.min.x, screen.max.y - 24}, screen.max};
  }

 private:
  // Both flags are atomic because they are read and written without taking mu_.
  std::atomic<bool> visible_{false};
  std::atomic<bool> destroyed_{false};
  std::mutex mu_;
  geom::Rect screen_;
};

}  // namespace

OverlayFactory NewInertOverlayFactory() {
  return [](const config::Config&, std::shared_ptr<ports::SystemPort>,
            logging::LoggerPtr) -> derrors::Result<std::shared_ptr<ports::OverlayPort>> {
    return std::make_shared<InertOverlay>();
  };
}

}  // namespace mivo::app
