/*
 * Keeps one label drawn in a native window of its own. A draw asks the memo whether its key is
 * already on screen, takes its strings from the caches, fits the window to the label and draws it
 * as a single hint. Show, Hide and Clear reach the native layer only when the memo lets them
 * through.
 */
#include "internal/adapter/overlay/render/overlayutil/labelindicator.hpp"

namespace mivo::render::overlayutil {

derrors::Result<std::unique_ptr<LabelIndicator>> LabelIndicator::New(logging::LoggerPtr logger) {
  auto base = NewBaseOverlay(std::move(logger));
  if (!base) return derrors::Fail(base.error());
  return std::unique_ptr<LabelIndicator>(new LabelIndicator(std::move(*base)));
}

LabelIndicator::~LabelIndicator() { FreeCaches(); }

void LabelIndicator::Draw(const LabelDraw& draw, const std::string& text, const std::string& style_key,
                          const LabelBoxUI& ui, const std::function<LabelColors()>& colors) {
  if (text.empty()) return;
  std::scoped_lock lock(draw_mu_);
  // The epoch goes back to EndDraw, which drops the key if a hide or clear came in between, so the
  // next draw is not skipped.
  auto [skip, epoch] = memo_.BeginDraw(draw);
  if (skip) return;
  if (style_key != last_style_key_) {
    base_.style_cache->Free();
    last_style_key_ = style_key;
  }
  const char* label = labels_.Get(text);
  // colors runs under draw_mu_ and the cache's lock, so it must not call back into Draw or
  // FreeCaches.
  const CachedStyle c = base_.style_cache->Get([&](CachedStyle& c) {
    const LabelColors resolved = colors();
    c.font_family = NativeString(ui.font_family);
    c.bg_color = NativeString(resolved.background);
    c.text_color = NativeString(resolved.text);
    c.matched_text_color = NativeString(resolved.text);
    c.border_color = NativeString(resolved.border);
  });
  HintStyleRecord style{};
  style.fontSize = ui.font_size;
  style.fontFamily = c.font_family;
  style.backgroundColor = c.bg_color;
  style.textColor = c.text_color;
  style.matchedTextColor = c.matched_text_color;
  style.borderColor = c.border_color;
  style.borderRadius = ui.border_radius;
  style.borderWidth = ui.border_width;
  style.paddingX = ui.padding_x;
  style.paddingY = ui.padding_y;
  style.forceFlush = 1;
  double w = 0, h = 0;
  Native().PositionAndSizeOverlayToFitHint(base_.window, draw.x + ui.x_offset, draw.y + ui.y_offset, label, style,
                                           &w, &h);
  // The box fills the fitted window: a fit of 100 by 20 gives the point (50, 10) and the size
  // (100, 20).
  const HintRecord record{label, {w / 2, h / 2}, {w, h}, 0};
  Native().DrawHints(base_.window, &record, 1, style);
  memo_.EndDraw(draw, epoch);
}

void LabelIndicator::Show() {
  if (memo_.Show(std::chrono::steady_clock::now())) Native().ShowOverlayWindow(base_.window);
}

void LabelIndicator::Hide() {
  if (memo_.Hide()) Native().HideOverlayWindow(base_.window);
}

void LabelIndicator::Clear() {
  if (memo_.Clear()) Native().ClearOverlay(base_.window);
}

void LabelIndicator::SetSharingType(bool hidden) { Native().SetOverlaySharingType(base_.window, hidden ? 0 : 1); }

void LabelIndicator::FreeCaches() {
  std::scoped_lock lock(draw_mu_);
  base_.style_cache->Free();
  last_style_key_.clear();
  labels_.Free();
  memo_.Invalidate();
}

void LabelIndicator::Destroy() {
  FreeCaches();
  // Clearing the handle below keeps a second Destroy from destroying the window twice.
  if (base_.window) {
    Native().DestroyOverlayWindow(base_.window);
    base_.window = nullptr;
  }
}

}  // namespace mivo::render::overlayutil
