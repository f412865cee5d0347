// The virtual pointer: a dot drawn where the pointer is while the system
// cursor is hidden, in a window of its own. An unchanged draw costs no
// native call.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>

#include "internal/adapter/overlay/render/overlayutil/memo.hpp"
#include "internal/adapter/overlay/render/overlayutil/overlayutil.hpp"
#include "internal/config/color.hpp"
#include "internal/config/pointer.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::render::virtualpointer {

class Overlay {
 public:
  static derrors::Result<std::unique_ptr<Overlay>> NewOverlay(std::string character, int font_size,
                                                              std::string font_family, std::string light_text_color,
                                                              std::string dark_text_color,
                                                              std::shared_ptr<const config::ThemeProvider> theme,
                                                              logging::LoggerPtr logger);
  // A dot of radius size at a global point; nothing for a size below 1 or
  // an empty fill colour.
  void Draw(int x, int y, int size, const std::string& fill_color);
  void Show();
  void Hide();
  // Hides the dot (the window stays).
  void Clear();
  void ResizeToActiveScreen() { memo_.Invalidate(); }
  void SetSharingType(bool hidden);
  void SetConfig(const config::VirtualPointerConfig& config);
  void Destroy();
  OverlayWindow Window() const { return window_; }

 private:
  struct Key {
    int x = 0;
    int y = 0;
    int size = 0;
    std::string fill_color;
    bool operator==(const Key&) const = default;
  };
  Overlay(OverlayWindow window, config::VirtualPointerUI ui, std::shared_ptr<const config::ThemeProvider> theme,
          logging::LoggerPtr logger)
      : window_(window), ui_(std::move(ui)), theme_(theme), logger_(std::move(logger)) {}

  OverlayWindow window_;
  std::shared_mutex config_mu_;
  config::VirtualPointerUI ui_;
  std::shared_ptr<const config::ThemeProvider> theme_;
  logging::LoggerPtr logger_;
  overlayutil::IndicatorMemo<Key> memo_;
};

}  // namespace mivo::render::virtualpointer
