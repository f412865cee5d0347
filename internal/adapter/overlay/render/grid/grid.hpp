// The grid renderer: draws the labelled grid of the grid mode, the 3 × 3
// subgrid of a chosen cell and the grid's pointer dot on the shared main
// overlay window. Like the hints renderer it remembers what it drew and
// chooses between a match-only update, a structural update keyed by cell
// label and a full redraw (which a viewport and a cell limit may narrow).
//
// Threading: safe for concurrent use; configMu, gridStateMu, viewportMu and
// drawMu are never held together, and drawMu keeps cached strings alive
// while a native call uses them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "internal/adapter/overlay/render/badge/badge.hpp"
#include "internal/adapter/overlay/render/overlayutil/overlayutil.hpp"
#include "internal/adapter/overlay/render/overlayutil/windowrenderer.hpp"
#include "internal/config/color.hpp"
#include "internal/config/pointer.hpp"
#include "internal/config/regions.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/domain/grid/grid.hpp"
#include "internal/geom/geom.hpp"
#include "internal/logging/logging.hpp"
#include "internal/syncutil/syncutil.hpp"

namespace mivo::render::grid {

// The resolved look of the grid.
struct Style {
  int font_size = 0;
  std::string font_family;
  int border_width = 0;
  std::string background_color;
  std::string text_color;
  std::string matched_text_color;
  std::string matched_background_color;
  std::string matched_border_color;
  std::string border_color;
  bool show_labels = false;
  std::uint32_t background_color_argb = 0;
  std::uint32_t text_color_argb = 0;
  std::uint32_t matched_text_color_argb = 0;
  std::uint32_t matched_background_color_argb = 0;
  std::uint32_t matched_border_color_argb = 0;
  std::uint32_t border_color_argb = 0;
  badge::LabelMetrics character_metrics;  // one average grid character per point

  std::uint32_t LineColorARGB() const { return border_color_argb; }
  // The border width, or 1 when it is not positive.
  double LineWidth() const { return border_width > 0 ? border_width : 1; }
  double LabelFontSize() const { return font_size; }
  // The label size fitted to the grid's last cell at the scale.
  double LabelFontSizeFor(double scale, const mivo::grid::Grid& grid) const;
  // The smallest one-character fit over the rectangles, starting from
  // factor × the font size.
  double SubgridLabelFontSizeIn(double scale, double factor, const std::vector<geom::Rect>& rects) const;

  bool operator==(const Style&) const = default;
};

Style BuildStyle(const config::ThemeProvider* theme, const config::GridConfig& grid);

class Overlay : public overlayutil::WindowRenderer<Style> {
 public:
  // Starts warming the grid-layout cache on a task of its own when the
  // section asks for it.
  Overlay(logging::LoggerPtr logger, OverlayWindow window, config::GridConfig config);
  ~Overlay();

  const logging::LoggerPtr& Logger() const { return logger_; }
  config::GridConfig Config();
  void SetConfig(config::GridConfig config);

  // Draws the grid with the typed input; a grid without cells clears.
  derrors::Status DrawGrid(const mivo::grid::GridPtr& grid, const std::string& input, const Style& style);
  void UpdateMatches(const std::string& input);
  void ShowSubgrid(const mivo::grid::Cell& cell, const Style& style);
  void SetHideUnmatched(bool hide);
  // A non-empty viewport limits full redraws to the cells overlapping it
  // (while max cells is not 0), and forgets the remembered drawing.
  void SetViewport(geom::Rect viewport);
  // 0: no viewport filter; negative: the viewport without a count limit.
  void SetMaxCells(int max_cells);
  void Clear();

 private:
  bool IncrementalUpdate(const mivo::grid::Grid& grid, const std::string& input, const Style& style);
  bool StructuralUpdate(const mivo::grid::Grid& grid, const mivo::grid::Grid& previous, const std::string& input,
                        const std::string& previous_input, const Style& style, const Style& previous_style);
  std::vector<const mivo::grid::Cell*> FilterByViewport(const mivo::grid::Grid& grid);
  void DrawCells(const std::vector<const mivo::grid::Cell*>& cells, const std::string& input, int font_size,
                 const Style& style);
  GridStyleRecord StyleRecord(const Style& style, int font_size);
  GridCellRecord CellRecord(const mivo::grid::Cell& cell, const std::string& input);

  logging::LoggerPtr logger_;
  std::shared_mutex config_mu_;
  config::GridConfig config_;
  std::shared_mutex state_mu_;
  std::shared_ptr<const mivo::grid::Grid> previous_grid_;
  std::string previous_input_;
  Style previous_style_;
  std::shared_mutex viewport_mu_;
  geom::Rect viewport_;
  int max_cells_ = 0;
  syncutil::TaskGroup prewarm_;
};

}  // namespace mivo::render::grid
