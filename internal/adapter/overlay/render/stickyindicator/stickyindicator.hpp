// The sticky-modifier indicator: a label box with the symbols of the sticky
// modifiers held, in a window of its own. An unchanged draw costs no native
// call.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>

#include "internal/adapter/overlay/render/overlayutil/labelindicator.hpp"
#include "internal/config/color.hpp"
#include "internal/config/pointer.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::render::stickyindicator {

class Overlay {
 public:
  static derrors::Result<std::unique_ptr<Overlay>> NewOverlay(std::shared_ptr<const config::ThemeProvider> theme,
                                                              logging::LoggerPtr logger, config::StickyModifiersUI ui);
  // Empty symbols draw nothing.
  void Draw(int x, int y, const std::string& symbols);
  void Show() { box_->Show(); }
  void Hide() { box_->Hide(); }
  void Clear() { box_->Clear(); }
  void ResizeToActiveScreen() { box_->Invalidate(); }
  void SetSharingType(bool hidden) { box_->SetSharingType(hidden); }
  void SetConfig(config::StickyModifiersUI ui);
  void Destroy() { box_->Destroy(); }
  OverlayWindow Window() const { return box_->Window(); }

 private:
  Overlay(std::unique_ptr<overlayutil::LabelIndicator> box, std::shared_ptr<const config::ThemeProvider> theme,
          logging::LoggerPtr logger, config::StickyModifiersUI ui)
      : box_(std::move(box)), ui_(std::move(ui)), theme_(theme), logger_(std::move(logger)) {}

  std::unique_ptr<overlayutil::LabelIndicator> box_;
  std::shared_mutex config_mu_;
  config::StickyModifiersUI ui_;
  std::shared_ptr<const config::ThemeProvider> theme_;
  logging::LoggerPtr logger_;
};

}  // namespace mivo::render::stickyindicator
