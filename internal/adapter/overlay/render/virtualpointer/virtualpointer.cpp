/*
 * Draws a dot in a window of its own, with memo_ deciding whether a draw, show, hide or clear
 * needs a native call at all. Draw asks the memo first, copies the settings, makes the native call
 * and then reports the finished draw back. The memo compares only position, size and fill colour,
 * so a change of settings has to invalidate it explicitly.
 */
#include "internal/adapter/overlay/render/virtualpointer/virtualpointer.hpp"

#include <chrono>

namespace mivo::render::virtualpointer {

using overlayutil::Native;

derrors::Result<std::unique_ptr<Overlay>> Overlay::NewOverlay(std::string character, int font_size,
                                                              std::string font_family, std::string light_text_color,
                                                              std::string dark_text_color,
                                                              std::shared_ptr<const config::ThemeProvider> theme,
                                                              logging::LoggerPtr logger) {
  auto base = overlayutil::NewBaseOverlay(logger);
  if (!base) return derrors::Fail(base.error());
  config::VirtualPointerUI ui;
  ui.character = std::move(character);
  ui.font_size = font_size;
  ui.font_family = std::move(font_family);
  ui.text_color = {std::move(light_text_color), std::move(dark_text_color)};
  return std::unique_ptr<Overlay>(new Overlay(base->window, std::move(ui), theme, std::move(logger)));
}

void Overlay::Draw(int x, int y, int size, const std::string& fill_color) {
  if (size <= 0 || fill_color.empty()) return;
  const Key key{x, y, size, fill_color};
  auto [skip, epoch] = memo_.BeginDraw(key);
  if (skip) return;
  config::VirtualPointerUI ui;
  {
    // Copying the settings keeps the lock short: it is not held during the native call, and
    // SetConfig need not wait for the drawing.
    std::shared_lock lock(config_mu_);
    ui = ui_;
  }
  // The style record receives its text through this object, which therefore has to stay in scope
  // until the native call returns.
  overlayutil::CallStrings strings;
  CursorIndicatorStyleRecord style{};
  style.radius = size;
  style.fillColor = strings.Copy(fill_color);
  style.labelChar = strings.Copy(ui.character);
  style.fontFamily = strings.Copy(ui.font_family);
  style.fontSize = static_cast<int32_t>(ui.font_size);
  style.textColor = strings.Copy(ui.text_color.ForTheme(theme_.get(), "#0B2377", "#8FA2F0"));
  Native().PositionAndDrawVirtualPointer(window_, x, y, style);
  // The epoch was taken before the settings were copied and goes back only now, so a SetConfig in
  // between falls inside that span.
  memo_.EndDraw(key, epoch);
}

void Overlay::Show() {
  if (memo_.Show(std::chrono::steady_clock::now())) Native().ShowOverlayWindow(window_);
}

void Overlay::Hide() {
  if (memo_.Hide()) Native().HideOverlayWindow(window_);
}

void Overlay::Clear() {
  if (memo_.Clear()) Native().HideCursorIndicator(window_);
}

void Overlay::SetSharingType(bool hidden) { Native().SetOverlaySharingType(window_, hidden ? 0 : 1); }

void Overlay::SetConfig(const config::VirtualPointerConfig& config) {
  std::unique_lock lock(config_mu_);
  ui_.character = config.ui.character;
  ui_.font_size = config.ui.font_size;
  ui_.font_family = config.ui.font_family;
  ui_.text_color = config.ui.text_color;
  // Still under the lock, so a Draw that copies the new settings does so after the invalidation.
  memo_.Invalidate();
}

void Overlay::Destroy() {
  // Resetting the handle makes a second Destroy do nothing.
  if (window_) {
    Native().DestroyOverlayWindow(window_);
    window_ = nullptr;
  }
}

}  // namespace mivo::render::virtualpointer
