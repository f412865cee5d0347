// The recursive-grid renderer, used for the recursive-grid mode and (as a
// second instance configured from the bisect section) for bisect: one draw
// divides a rectangle into labelled cells, fits the label and sub-key
// preview sizes to them and hands them to the native layer plainly, or as
// an animated move when the depth changed since the last draw.
//
// Threading: draws of one instance come one at a time (the mode handler's
// lock); the configuration and the caches are guarded for concurrent pushes.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "internal/adapter/overlay/logonce/logonce.hpp"
#include "internal/adapter/overlay/render/badge/badge.hpp"
#include "internal/adapter/overlay/render/overlayutil/overlayutil.hpp"
#include "internal/adapter/overlay/render/overlayutil/windowrenderer.hpp"
#include "internal/config/color.hpp"
#include "internal/config/pointer.hpp"
#include "internal/config/regions.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/domain/domain.hpp"
#include "internal/geom/geom.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::render::recursivegrid {

struct FittedSizes {
  double LabelSize = 0;
  bool ShowLabel = false;
  double PreviewSize = 0;
  bool ShowPreview = false;
  bool operator==(const FittedSizes&) const = default;
};

struct SubKeyPreviewCell {
  geom::Rect Bounds;
  std::string Label;
  bool operator==(const SubKeyPreviewCell&) const = default;
};

// The pointer dot drawn with a grid surface.
struct VirtualPointerState {
  bool Visible = false;
  geom::Point Position;
  int Size = 0;  // the dot's radius
  std::string FillColor;
  std::string Char;
  std::string FontName;
  bool operator==(const VirtualPointerState&) const = default;
};

struct Style {
  std::string line_color;
  int line_width = 0;
  std::string highlight_color;
  std::string text_color;
  int font_size = 0;
  std::string font_family;
  int min_font_size = 0;
  bool label_background = false;
  std::string label_background_color;
  int label_background_padding_x = 0;  // negative: derived from the font
  int label_background_padding_y = 0;
  int label_background_border_radius = 0;
  int label_background_border_width = 0;
  std::string label_char;  // when set, the label of every cell
  double label_autohide_multiplier = 0;
  bool sub_key_preview = false;
  int sub_key_preview_font_size = 0;
  double sub_key_preview_autohide_multiplier = 0;
  std::string sub_key_preview_text_color;
  std::string sub_key_preview_label_char;
  badge::LabelMetrics label_metrics;
  badge::LabelMetrics sub_key_preview_metrics;

  FittedSizes FitDraw(double scale, const std::vector<geom::Rect>& cells, domain::GridDimensions next) const;
  FittedSizes FitTransition(double scale, const std::vector<geom::Rect>& from, const std::vector<geom::Rect>& to,
                            domain::GridDimensions next) const;
  std::pair<double, bool> LabelFontSizeIn(double scale, const std::vector<geom::Rect>& rects) const;
  std::pair<double, bool> SubKeyPreviewFontSizeIn(double scale, domain::GridDimensions next,
                                                  const std::vector<geom::Rect>& rects) const;
  // The previews inside one cell, laid out as the native layer draws them.
  std::vector<SubKeyPreviewCell> SubKeyPreviewCells(geom::Rect bounds, const std::vector<std::string>& keys,
                                                    domain::GridDimensions dims) const;
  bool PreviewsNextDepth(int n, domain::GridDimensions dims) const;
  double LabelFontSize() const { return font_size; }
  double LineWidthF() const { return line_width > 0 ? line_width : 1; }
  double SubKeyPreviewFontSizeF() const { return sub_key_preview_font_size > 0 ? sub_key_preview_font_size : 1; }
  double LabelBackgroundBorderWidthF() const {
    return label_background_border_width < 0 ? 0 : label_background_border_width;
  }
  bool operator==(const Style&) const = default;
};

Style BuildStyle(const config::RecursiveGridConfig& config, const config::ThemeProvider* theme);

class Overlay : public overlayutil::WindowRenderer<Style> {
 public:
  Overlay(OverlayWindow window, config::RecursiveGridConfig config, logging::LoggerPtr logger,
          std::shared_ptr<overlayutil::CallbackManager> callback_manager);

  // Draws one level; never fails. Empty bounds clear.
  derrors::Status DrawRecursiveGrid(geom::Rect bounds, int depth, const std::string& keys,
                                    domain::GridDimensions dims, const std::string& next_keys,
                                    domain::GridDimensions next_dims, const Style& style,
                                    const VirtualPointerState& pointer);
  void Clear();
  void SetConfig(config::RecursiveGridConfig config);
  config::RecursiveGridConfig Config();
  const logging::LoggerPtr& Logger() const { return logger_; }

 private:
  std::shared_mutex config_mu_;
  config::RecursiveGridConfig config_;
  logging::LoggerPtr logger_;
  logonce::Latch keys_mismatch_;
  geom::Rect last_bounds_;
  domain::GridDimensions last_dims_;
  int last_depth_ = 0;
  bool has_last_ = false;
};

}  // namespace mivo::render::recursivegrid
