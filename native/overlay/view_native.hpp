// The overlay view: the content view of every overlay panel. It holds what
// the overlay shows as small model objects (hints, the hint search box, grid
// cells, the pointer label) with their styles, and a layer tree it rebuilds
// from that state at each display pass (RenderLayers), re-placing every
// layer and redrawing only what changed. It also carries the grid and
// pointer transitions and the glyph cache of grid labels.
//
// Two coordinate spaces meet here. Model positions and cell rectangles come
// from the entry points relative to the overlay's top-left corner, y
// downwards. The view is not flipped: layer frames and all drawing use the
// view's space, origin bottom left; the render steps convert with
// y' = view height - y - height.
//
// Layer tree, bottom to top: the grid root (cell layers), the hint root
// (boundary and hint layers), the top root (search box and pointer label)
// and, once made, the vim root. Layers never animate implicitly: every pass
// runs in a transaction with actions off, and the layer delegate refuses
// every implicit action.
//
// Main thread only. Fields are the view's properties (the entry points set
// them, then mark the view as needing display).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "macshim/appkit/panel.hpp"
#include "macshim/dispatch/dispatch.hpp"
#include "native/overlay/glyphs_native.hpp"
#include "native/overlay/overlay_native.hpp"

namespace mivo::native::overlay {

namespace appkit = macshim::appkit;

// --- model objects

struct HintItem {
  std::string label;
  Point position;  // the element's point the label belongs to
  Size size;       // the element's size
  std::int32_t matched_prefix_length = 0;
  bool show_arrow = true;
  std::int32_t placement = 3;  // 1 above the point, 3 below it, else centred

  // Equal when at the same position (a NaN coordinate is never equal).
  bool IsEqual(const HintItem& other) const;
  std::uint64_t Hash() const;
};
using HintItemRef = std::shared_ptr<HintItem>;

struct SearchInputItem {
  std::string query;
  std::int64_t result_count = 0;
  Point position;  // the box's top-left corner
  double width = 0;
};
using SearchInputItemRef = std::shared_ptr<SearchInputItem>;

struct GridCellItem {
  std::string label;
  Rect bounds;
  bool is_matched = false;
  bool is_subgrid = false;
  std::int32_t matched_prefix_length = 0;

  // Equal when the bounds are equal.
  bool IsEqual(const GridCellItem& other) const;
  std::uint64_t Hash() const;
};
using GridCellItemRef = std::shared_ptr<GridCellItem>;
using GridCells = std::vector<GridCellItemRef>;
// The union of the cells' rectangles; none for no cells.
std::optional<Rect> UnionOfCells(const GridCells& cells);

// The cells of a grid transition paired by index. Where one grid has fewer
// cells, the missing end stands at the union of that grid's cells (of the
// other grid's when it has none). Holds references to both lists.
class GridTween {
 public:
  struct Cell {
    const GridCellItem* from;  // null past the end of the old grid
    const GridCellItem* to;    // null past the end of the new grid
    Rect bounds;               // at the progress
  };

  GridTween(const GridCells& from, const GridCells& to);
  std::size_t size() const { return std::max(from_.size(), to_.size()); }
  Cell At(std::size_t i, double progress) const;

 private:
  const GridCells& from_;
  const GridCells& to_;
  Rect from_union_;
  Rect to_union_;
};

// --- layers

inline constexpr std::int64_t kHintKind = 0;
inline constexpr std::int64_t kTextKind = 1;
inline constexpr std::int64_t kSearchKind = 2;

// A layer that draws one item through the view.
class MivoItemLayer : public layers::Layer {
 public:
  std::string_view ClassName() const override { return "item"; }
  std::string DumpDetails() const override;

  std::int64_t kind = kHintKind;
  HintItemRef hint;           // kind 0: the hint drawn
  SearchInputItemRef search;  // kind 2: the search box drawn
  std::string text;           // kind 1
  FontRef font;
  std::optional<Color> color;
  Size text_size;
  std::int32_t matched_prefix_length = 0;  // what the hint was last drawn with
  std::uint64_t style_generation = 0;
  Rect item_rect;    // where the item lies, in view coordinates
  Point draw_origin; // the placed origin; drawing is translated by its negative
  Rect drawn_rect;   // the item rectangle relative to the layer at the last redraw
  std::shared_ptr<layers::Layer> boundary;  // kind 0: the element-boundary highlight
};

// One grid cell on screen.
class MivoCellLayer : public layers::Layer {
 public:
  std::string_view ClassName() const override { return "cell"; }
  std::string DumpDetails() const override;

  std::shared_ptr<layers::Layer> border;  // first sublayer
  std::shared_ptr<MivoLabelLayer> label;
  std::shared_ptr<MivoLabelLayer> fade_label;
  std::vector<std::shared_ptr<MivoLabelLayer>> sub_keys;
  std::uint64_t placed_generation = 0;  // 0 forces the next placement
  Rect placed_rect;
  bool placed_matched = false;
  std::int32_t placed_matched_prefix_length = 0;
  std::string placed_label;
};

class OverlayView;

// The delegate of every layer the view makes: refuses implicit actions and
// forwards item layers to the view's drawing.
class MivoLayerDrawer : public layers::LayerDelegate {
 public:
  bool WantsImplicitAction(layers::Layer&, std::string_view) override { return false; }
  void DrawLayer(layers::Layer& layer, layers::Context& context) override;
  std::weak_ptr<OverlayView> view;
};

// What a font counts as in a style signature: its name and size.
struct FontKey {
  std::string name;
  double size = 0;
  bool operator==(const FontKey&) const = default;
};
std::optional<FontKey> KeyOf(const FontRef& font);

struct HintStyleSignature {
  std::optional<FontKey> font;
  Color text, matched, background, border;
  double radius, width, padding_x, padding_y, height;
  bool operator==(const HintStyleSignature&) const = default;
};

struct SearchStyleSignature {
  std::optional<FontKey> font;
  Color text, background, border;
  double radius, width, padding_x, padding_y, height;
  bool operator==(const SearchStyleSignature&) const = default;
};

struct GridStyleSignature {
  Color text, matched_text;
  Color label_background, background;
  std::optional<Color> matched_background, matched_border;
  Color border;
  double border_width;
  bool draw_label_background;
  double label_padding_x, label_padding_y, label_radius, label_border_width;
  std::optional<FontKey> font;
  bool hide_labels, draw_sub_keys;
  std::optional<FontKey> sub_key_font;
  std::optional<Color> sub_key_color;
  std::optional<std::vector<std::string>> sub_key_labels;
  std::int32_t sub_key_cols, sub_key_rows;
  double scale, width, height;
  bool operator==(const GridStyleSignature&) const = default;
};

// Shows a border around rect (centred on its edge) in the layer, or hides
// the layer when there is no colour or width.
void StyleBorderLayer(layers::Layer& layer, const std::optional<Color>& color, double width, double radius,
                      const Rect& rect);

class OverlayView : public appkit::View {
 public:
  // A view with every default below.
  static std::shared_ptr<OverlayView> Create(const Rect& frame);
  ~OverlayView() override;

  std::string_view ClassName() const override { return "OverlayView"; }
  bool WantsUpdateLayer() const override { return true; }
  void UpdateLayer() override { RenderLayers(); }
  void ViewDidChangeBackingProperties() override { SetNeedsDisplay(true); }

  // --- shared machinery
  std::shared_ptr<layers::Layer> MakeContainerLayer();
  std::shared_ptr<layers::Layer> MakePlainLayer();
  std::shared_ptr<MivoItemLayer> MakeItemLayer(std::int64_t kind, double scale);
  // Positions the layer over rect (snapped outwards to whole device pixels
  // when asked) and marks it for redraw when its scale, its content
  // (changed) or its drawn rectangle differ.
  void PlaceItemLayer(MivoItemLayer& layer, const Rect& rect, Point parent_origin, double scale, bool snap,
                      bool changed);
  void RenderLayers();
  void DrawItemLayer(MivoItemLayer& layer, layers::Context& context);
  void ApplyStyle(const HintStyleRecord& style);
  // "#RGB", "#RRGGBB", "#AARRGGBB" (alpha first), with or without "#" and
  // surrounding white space; anything else gives the default.
  Color ColorFromHex(std::string_view hex, const Color& default_color);
  FontRef ResolveFont(std::string_view family, double size, bool bold);
  FontRef TransitionFontForFamily(std::string_view family, double size);
  double CurrentBackingScaleFactor() const;
  void ClearContent();
  std::size_t color_cache_size() const { return color_cache_.size(); }

  // --- transitions
  void StartGridTransitionToCells(const GridCells& cells, double duration);
  double CurrentGridTransitionProgress() const;
  GridCells InterpolatedGridCellsForProgress(double progress) const;
  void CancelGridTransition();
  Point CurrentCursorIndicatorPosition() const;
  void CancelCursorIndicatorTransition();

  // --- glyph cache
  MivoGlyphSetRef GlyphSetForFont(const FontRef& font, const std::optional<Color>& color, double scale);
  MivoGlyphRef Glyph(const std::string& character, MivoGlyphSet& set);
  MivoTextLayoutRef LayoutOfText(const std::string& text, MivoGlyphSet& set);
  void PrepareLayoutsOfTexts(const std::vector<std::string>& texts, MivoGlyphSet& set);
  std::shared_ptr<MivoLabelLayer> MakeLabelLayer();
  void SetLabel(MivoLabelLayer& label, const std::string& text, const MivoGlyphSetRef& glyphs,
                const MivoGlyphSetRef& matched_glyphs, std::int32_t matched_prefix_length);
  void PlaceLabel(MivoLabelLayer& label, Point text_origin, const Rect& badge_rect, const std::optional<Color>& fill,
                  const std::optional<Color>& border, double border_width, double radius, Point parent_origin,
                  double scale, bool snap);

  // --- hints, search box, pointer label
  double ResolvedHintPaddingX() const;
  double ResolvedHintPaddingY() const;
  static bool IsTopHintPlacement(std::int64_t placement) { return placement == 1; }
  static bool IsBottomHintPlacement(std::int64_t placement) { return placement == 3; }
  static bool ShouldDrawArrowForPlacement(std::int64_t placement, bool show_arrow);
  static Rect HintRectForPlacement(std::int64_t placement, Point position, double box_width, double box_height,
                                   double arrow_height, double screen_height);
  Rect HintRectForHint(const HintItem& hint, Size text_size, double* arrow_height, double* box_width) const;
  layers::Path CreateTooltipPath(const Rect& rect, double arrow_size, double element_center_x,
                                 double element_center_y, std::int64_t placement) const;
  Rect BadgeRectForHint(const HintItem& hint);
  layers::AttributedText& HintStringForLabel(const std::string& label, std::int32_t matched_prefix_length,
                                             layers::AttributedText& buffer) const;
  void DrawHint(const HintItem& hint, std::int32_t matched_prefix_length, layers::Context& context);
  void PlaceBoundaryLayer(layers::Layer& boundary, const HintItem& hint);
  std::shared_ptr<MivoItemLayer> AddHintLayerAtScale(double scale);
  void RenderHintsAtScale(double scale);
  layers::AttributedText& SearchInputString(const SearchInputItem& item);
  double SearchInputPaddingXResolved() const;
  double SearchInputPaddingYResolved() const;
  Rect SearchInputBoxRect(const SearchInputItem& item, Size text_size) const;
  void DrawSearchInput(const SearchInputItem& item, layers::Context& context);
  void RenderSearchInputAtScale(double scale);
  void RenderCursorIndicatorAtScale(double scale);

  // --- grid cells
  void RenderGridAtScale(double scale);
  std::shared_ptr<MivoCellLayer> AddCellLayer();
  Rect GridBorderRectForCellRect(const Rect& rect, double screen_width) const;
  Rect GridBadgeRectInCellRect(const Rect& rect, Size text_size, const FontRef& font) const;
  std::shared_ptr<MivoLabelLayer> PlaceGridLabel(std::shared_ptr<MivoLabelLayer> label, const std::string* text,
                                                 MivoCellLayer& cell, const Rect& cell_rect, Point parent_origin,
                                                 const MivoGlyphSetRef& glyphs, const MivoGlyphSetRef& matched_glyphs,
                                                 bool is_matched, std::int32_t matched_prefix_length, double opacity,
                                                 double scale, bool snap);
  void PlaceSubKeyPreviewInCell(MivoCellLayer& cell, const Rect& cell_rect, Point parent_origin,
                                const MivoGlyphSetRef& glyphs, double scale, bool snap);

  // --- hint state and style
  std::vector<HintItemRef> hints;
  FontRef hint_font;
  Color hint_text_color = Color::Black();
  Color hint_matched_text_color;
  Color hint_background_color;
  Color hint_border_color = Color::Black();
  Color hint_boundary_background_color;
  Color hint_boundary_border_color;
  double hint_border_radius = -1;
  double hint_border_width = 1;
  double hint_padding_x = -1;
  double hint_padding_y = -1;
  bool hint_boundary_highlight_enabled = false;
  double hint_boundary_border_width = 1;
  double hint_boundary_border_radius = 4;

  // --- search box
  SearchInputItemRef search_input;
  FontRef search_input_font;
  Color search_input_text_color = Color::Black();
  Color search_input_background_color = Color::White().WithAlpha(0.95);
  Color search_input_border_color = Color::Black();
  double search_input_border_radius = -1;
  double search_input_border_width = 1;
  double search_input_padding_x = -1;
  double search_input_padding_y = -1;

  // --- grid state and style
  GridCells grid_cells;
  GridCells transition_from_grid_cells;
  GridCells transition_to_grid_cells;
  std::shared_ptr<macshim::dispatch::Timer> grid_transition_timer;
  double grid_transition_start_time = 0;
  double grid_transition_duration = 0.18;
  bool grid_transition_active = false;
  bool grid_transition_use_linear_easing = false;
  FontRef grid_font;
  Color grid_text_color = Color::Gray(0.2);
  Color grid_matched_text_color = {0, 0.4, 1.0, 1};
  std::optional<Color> grid_matched_background_color;
  std::optional<Color> grid_matched_border_color;
  Color grid_background_color = Color::White();
  Color grid_label_background_color = Color{1.0, 0.84, 0.0, 0.8};
  Color grid_border_color = Color::Gray(0.7);
  double grid_border_width = 1;
  bool grid_draw_label_background = false;
  double grid_label_background_padding_x = -1;
  double grid_label_background_padding_y = -1;
  double grid_label_background_border_radius = -1;
  double grid_label_background_border_width = 1;
  bool hide_unmatched = false;
  bool grid_hide_label = false;
  FontRef grid_transition_font;
  bool grid_transition_hide_label = false;
  FontRef grid_transition_sub_key_font;
  bool grid_transition_hide_sub_key_preview = false;
  std::unordered_map<std::string, FontRef> grid_transition_font_cache;
  bool grid_draw_sub_key_preview = false;
  std::int32_t grid_sub_key_cols = 0;
  std::int32_t grid_sub_key_rows = 0;
  FontRef grid_sub_key_font;
  std::optional<Color> grid_sub_key_text_color;
  double cached_grid_sub_key_font_size = 0;
  std::optional<std::string> cached_grid_sub_key_font_family;
  std::optional<std::vector<std::string>> grid_sub_key_labels;
  Color cached_grid_text_color = Color::Gray(0.2);
  Color cached_grid_matched_text_color = {0, 0.4, 1.0, 1};
  std::optional<std::string> cached_grid_font_family;
  double cached_grid_font_size = 10;

  // --- pointer label
  bool cursor_indicator_visible = false;
  Point cursor_indicator_position;
  std::string cursor_indicator_label;
  FontRef cursor_indicator_font;
  std::optional<Color> cursor_indicator_text_color;
  bool cursor_indicator_transition_active = false;
  Point cursor_indicator_from_position;
  Point cursor_indicator_to_position;

  // --- caches, layers and style bookkeeping
  layers::AttributedText cached_hint_attributed_string;
  layers::AttributedText cached_hint_measure_string;
  layers::AttributedText cached_search_input_attributed_string;
  std::optional<std::string> cached_hint_font_family;
  double cached_hint_font_size = 10;
  std::shared_ptr<MivoLayerDrawer> layer_drawer;
  std::shared_ptr<layers::Layer> grid_root;
  std::shared_ptr<layers::Layer> hint_root;
  std::shared_ptr<layers::Layer> top_root;
  std::shared_ptr<layers::Layer> vim_root;  // made on first use by the vim scene
  std::vector<std::shared_ptr<MivoCellLayer>> cell_layers;
  std::vector<std::shared_ptr<MivoItemLayer>> hint_layers;
  std::shared_ptr<MivoItemLayer> search_input_layer;
  std::shared_ptr<MivoItemLayer> cursor_indicator_layer;
  std::unordered_map<std::string, MivoGlyphSetRef> glyph_sets;
  std::optional<HintStyleSignature> hint_style_signature;
  std::uint64_t hint_style_generation = 0;
  std::optional<GridStyleSignature> grid_style_signature;
  std::uint64_t grid_style_generation = 0;
  std::optional<SearchStyleSignature> search_input_style_signature;
  std::uint64_t search_input_style_generation = 0;

  // How many render passes ran (tests and benchmarks count them).
  std::uint64_t render_passes = 0;

 private:
  explicit OverlayView(const Rect& frame);
  void Init();

  std::unordered_map<std::string, Color> color_cache_;
};

inline constexpr std::size_t kColorCacheLimit = 64;
inline constexpr double kDefaultTransitionDuration = 0.18;

// A font by exact name, else the font manager's of that family (bold or
// regular), converted to bold when bold is asked and the face lacks it;
// none for an empty or unknown name.
FontRef ResolveNamedFont(std::string_view family, double size, bool bold);

// Built-in colours of the defaults.
Color GoldColor(double alpha);

}  // namespace mivo::native::overlay
