// The mode indicator: a label box with the active mode's name next to the
// pointer, in a window of its own. Redrawn every 16 ms by the indicator
// ticker; an unchanged draw costs no native call.
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>

#include "internal/adapter/overlay/render/overlayutil/labelindicator.hpp"
#include "internal/config/color.hpp"
#include "internal/config/pointer.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::render::modeindicator {

class Overlay {
 public:
  // custom_labels: a custom mode's name to its indicator text.
  static derrors::Result<std::unique_ptr<Overlay>> NewOverlay(std::map<std::string, std::string> custom_labels,
                                                              std::shared_ptr<const config::ThemeProvider> theme,
                                                              logging::LoggerPtr logger,
                                                              config::ModeIndicatorConfig config);

  // Draws the label of the mode (a surface name); an unknown mode or an
  // empty text draws nothing.
  void DrawModeIndicator(const std::string& mode, int x, int y);
  void Show() { box_->Show(); }
  void Hide() { box_->Hide(); }
  void Clear() { box_->Clear(); }
  void ResizeToActiveScreen() { box_->Invalidate(); }
  void SetSharingType(bool hidden) { box_->SetSharingType(hidden); }
  void SetConfig(config::ModeIndicatorConfig config, std::map<std::string, std::string> custom_labels);
  void Destroy() { box_->Destroy(); }
  OverlayWindow Window() const { return box_->Window(); }
  const logging::LoggerPtr& Logger() const { return logger_; }

 private:
  Overlay(std::unique_ptr<overlayutil::LabelIndicator> box, std::map<std::string, std::string> custom_labels,
          std::shared_ptr<const config::ThemeProvider> theme, logging::LoggerPtr logger, config::ModeIndicatorConfig config);

  std::unique_ptr<overlayutil::LabelIndicator> box_;
  std::shared_mutex config_mu_;
  config::ModeIndicatorConfig config_;
  std::map<std::string, std::string> custom_labels_;
  std::shared_ptr<const config::ThemeProvider> theme_;
  logging::LoggerPtr logger_;
};

}  // namespace mivo::render::modeindicator
