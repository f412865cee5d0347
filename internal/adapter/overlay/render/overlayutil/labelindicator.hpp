// The window-owning label box shared by the mode and sticky-modifier
// indicators: fits its window to the label at a global point and draws the
// label into it, skipping every draw whose arguments are already on screen.
//
// Threading: safe for concurrent use; drawMu guards the caches and the draw,
// the memo guards itself (in that order).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "internal/adapter/overlay/render/overlayutil/memo.hpp"
#include "internal/adapter/overlay/render/overlayutil/overlayutil.hpp"

namespace mivo::render::overlayutil {

// What a label indicator's box looks like, as configured.
struct LabelBoxUI {
  int font_size = 0;
  std::string font_family;  // resolved
  int border_width = 0;
  int padding_x = 0;
  int padding_y = 0;
  int border_radius = 0;
  int x_offset = 0;
  int y_offset = 0;
};

// The box's colours resolved for the theme.
struct LabelColors {
  std::string background;
  std::string text;
  std::string border;
};

// The arguments of one draw: the memo's key.
struct LabelDraw {
  std::string key;  // the mode name or the symbols
  int x = 0;
  int y = 0;
  bool operator==(const LabelDraw&) const = default;
};

class LabelIndicator {
 public:
  // OVERLAY_FAILED "failed to create overlay window" when no window is made.
  static derrors::Result<std::unique_ptr<LabelIndicator>> New(logging::LoggerPtr logger);
  ~LabelIndicator();

  // Draws text in a box fitted at (x + x_offset, y + y_offset). The style
  // strings are rebuilt (colors asked again) when style_key differs from the
  // last draw's, or after FreeCaches.
  void Draw(const LabelDraw& draw, const std::string& text, const std::string& style_key, const LabelBoxUI& ui,
            const std::function<LabelColors()>& colors);
  void Show();
  void Hide();
  void Clear();
  void Invalidate() { memo_.Invalidate(); }
  void SetSharingType(bool hidden);
  // Frees the style and label strings and forces the next draw.
  void FreeCaches();
  // Frees the caches and destroys the window.
  void Destroy();
  OverlayWindow Window() const { return base_.window; }

 private:
  explicit LabelIndicator(BaseOverlay base) : base_(std::move(base)) {}

  BaseOverlay base_;
  LabelCache labels_;
  std::mutex draw_mu_;
  std::string last_style_key_;
  IndicatorMemo<LabelDraw> memo_;
};

}  // namespace mivo::render::overlayutil
