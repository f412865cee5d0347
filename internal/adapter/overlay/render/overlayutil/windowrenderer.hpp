// What the renderers drawing on the shared main overlay window have in
// common: the window, the resize callback manager, and the native string
// caches, which drawMu guards (read side around every native call that
// passes cached strings, write side while they are freed) and which are
// rebuilt whenever a draw brings a style other than the one they were made
// for.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "internal/adapter/overlay/render/overlayutil/overlayutil.hpp"

namespace mivo::render::overlayutil {

template <class Style>
class WindowRenderer {
 public:
  WindowRenderer(const WindowRenderer&) = delete;
  WindowRenderer& operator=(const WindowRenderer&) = delete;

  OverlayWindow Window() const { return window_; }
  void Show() { Native().ShowOverlayWindow(window_); }
  void Hide() { Native().HideOverlayWindow(window_); }
  // Fits the window to the active screen, with a completion when an id is free.
  void ResizeToActiveScreen() { ResizeWithCompletion(*callback_manager_, window_); }
  void ResizeToMainScreen() { Native().ResizeOverlayToMainScreen(window_); }
  void ReplaceWindow() { Native().ReplaceOverlayWindow(&window_); }
  void SetSharingType(bool hidden) { Native().SetOverlaySharingType(window_, hidden ? 0 : 1); }
  // The pointer dot's settings and its label colour resolved for the theme.
  void SetVirtualPointerConfig(config::VirtualPointerUI settings, std::string label_color) {
    std::scoped_lock lock(pointer_mu_);
    pointer_settings_ = std::move(settings);
    pointer_color_ = std::move(label_color);
  }
  // The pointer dot of a grid surface at a point of the window.
  void ShowVirtualPointer(geom::Point point, int radius, const std::string& fill_color) {
    config::VirtualPointerUI settings;
    std::string color;
    {
      std::scoped_lock lock(pointer_mu_);
      settings = pointer_settings_;
      color = pointer_color_;
    }
    ShowCursorIndicator(window_, point, radius, fill_color, color, settings);
  }
  void HideVirtualPointer() { Native().HideCursorIndicator(window_); }
  // Ends resize waiters and frees the caches; the shared window stays.
  void Cleanup() {
    callback_manager_->Cleanup();
    FreeAllCaches();
  }
  // Cleanup, then destroys the window.
  void Destroy() {
    Cleanup();
    if (window_) {
      Native().DestroyOverlayWindow(window_);
      window_ = nullptr;
    }
  }

 protected:
  WindowRenderer(OverlayWindow window, std::shared_ptr<CallbackManager> callback_manager)
      : window_(window), callback_manager_(std::move(callback_manager)) {}
  ~WindowRenderer() { Cleanup(); }

  void FreeAllCaches() {
    std::unique_lock lock(draw_mu_);
    style_cache_.Free();
    labels_.Free();
    std::scoped_lock cached(cached_mu_);
    cached_for_.reset();
  }

  // Frees the cached style strings when they were made for another style;
  // call before taking drawMu for a draw.
  void UseStyle(const Style& style) {
    {
      std::scoped_lock lock(cached_mu_);
      if (cached_for_ && *cached_for_ == style) return;
    }
    std::unique_lock lock(draw_mu_);
    std::scoped_lock cached(cached_mu_);
    if (cached_for_ && *cached_for_ == style) return;
    style_cache_.Free();
    cached_for_ = style;
  }

  OverlayWindow window_;
  std::shared_ptr<CallbackManager> callback_manager_;
  StyleCache style_cache_;
  LabelCache labels_;
  std::shared_mutex draw_mu_;

 private:
  std::mutex cached_mu_;
  std::optional<Style> cached_for_;
  std::mutex pointer_mu_;
  config::VirtualPointerUI pointer_settings_;
  std::string pointer_color_;
};

}  // namespace mivo::render::overlayutil
