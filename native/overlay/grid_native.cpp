// Grid cells: the grid layer pass and the per-cell placing it uses. In the
// steady state each cell layer remembers what it last placed, so a typed key
// touches only the cells whose match changed; while a transition runs every
// frame draws cells interpolated between the old and the new grid, cross-
// fading labels that change, without pixel snapping.
#include <algorithm>
#include <cmath>

#include "native/overlay/view_native.hpp"

namespace mivo::native::overlay {
namespace {

// Written with negated comparisons so that a NaN width or height also counts as empty.
bool IsEmpty(const Rect& r) { return !(r.width > 0) || !(r.height > 0); }

}  // namespace

// Appends one cell layer to both grid_root and cell_layers, which must stay in step:
// RenderGridAtScale pairs layer i with cell i. The anchor at 0,0 makes the layer's position its
// lower left corner. Labels are not made here but when first needed.
std::shared_ptr<MivoCellLayer> OverlayView::AddCellLayer() {
  auto cell = std::make_shared<MivoCellLayer>();
  cell->SetDelegate(layer_drawer);
  cell->SetAnchorPoint({0, 0});
  cell->border = MakePlainLayer();
  cell->border->SetName("border");
  cell->AddSublayer(cell->border);
  grid_root->AddSublayer(cell);
  cell_layers.push_back(cell);
  return cell;
}

// Moves the border so that its line stays crisp and on screen. v has its origin at the bottom
// left, so v.y <= 0 means the cell touches the bottom edge. With a line of 1 and a screen 900
// wide, the cell 600,0 of 300 by 300 gives 600.5,0.5 of 299 by 299.
Rect OverlayView::GridBorderRectForCellRect(const Rect& v, double screen_width) const {
  Rect r = v;
  if (static_cast<long long>(grid_border_width) % 2 == 1) {  // odd lines fall on whole pixels
    r.x += 0.5;
    r.y -= 0.5;
  }
  if (v.x + v.width >= screen_width) r.width -= 1;
  if (v.y <= 0) {
    const double d = std::ceil(0.5 * grid_border_width);
    r.y += d;
    r.height -= d;
  }
  return r;
}

// Returns the badge centred in the cell, or an empty rectangle when badges are off or the cell has
// no room beyond 2 points on each side.
Rect OverlayView::GridBadgeRectInCellRect(const Rect& v, Size text, const FontRef& font) const {
  if (!grid_draw_label_background) return {};
  const double room_w = std::max(v.width - 4, 0.0), room_h = std::max(v.height - 4, 0.0);
  if (!(room_w > 0) || !(room_h > 0)) return {};
  // A negative padding is derived from the font size: at 14 points it is 6 across and 3 down, at
  // least 4 and 2 for small fonts.
  const double pt = font ? font->Size() : 10;
  const double pad_x =
      grid_label_background_padding_x >= 0 ? grid_label_background_padding_x : std::max(std::round(0.4 * pt), 4.0);
  const double pad_y =
      grid_label_background_padding_y >= 0 ? grid_label_background_padding_y : std::max(std::round(0.2 * pt), 2.0);
  double h = 2 * pad_y + text.height;
  // The badge is at least as wide as it is high, so a single narrow character does not get an
  // upright sliver. A text of 20 by 16 with paddings 6 and 3 gives 32 by 22. The limits to the
  // cell come afterwards and may still make it narrower.
  double w = std::max(2 * pad_x + text.width, h);
  w = std::min(w, room_w);
  h = std::min(h, room_h);
  return {v.x + (v.width - w) / 2, v.y + (v.height - h) / 2, w, h};
}

// Shows a text in the given label layer, making the layer on first use, and returns the layer for
// the caller to store. A null or empty text, missing glyphs or an opacity of zero hides an
// existing label instead of removing it, so it can be used again; the result may then be null.
std::shared_ptr<MivoLabelLayer> OverlayView::PlaceGridLabel(
    std::shared_ptr<MivoLabelLayer> label, const std::string* text, MivoCellLayer& cell, const Rect& v,
    Point parent_origin, const MivoGlyphSetRef& glyphs, const MivoGlyphSetRef& matched_glyphs, bool is_matched,
    std::int32_t matched_prefix_length, double opacity, double scale, bool snap) {
  if (opacity <= 0 || !glyphs || !text || text->empty()) {
    if (label) label->SetHidden(true);
    return label;
  }
  if (!label) {
    label = MakeLabelLayer();
    // Above the sub-key labels, which get 1, whatever the order in which the layers were made.
    label->SetZPosition(2);
    cell.AddSublayer(label);
  }
  SetLabel(*label, *text, glyphs, matched_glyphs, is_matched ? matched_prefix_length : 0);
  const Size size = label->layout ? label->layout->size : Size{};
  const Rect badge = GridBadgeRectInCellRect(v, size, glyphs->font);
  // The text is centred in the badge if there is one, else in the cell.
  const Rect base = IsEmpty(badge) ? v : badge;
  const Point origin{base.x + (base.width - size.width) / 2, base.y + (base.height - size.height) / 2};
  // A given radius is cut to half the shorter side, beyond which corners would overlap. A negative
  // one means half the height but at most 6, so a badge 22 high gets 6.
  const double radius = grid_label_background_border_radius >= 0
                            ? std::min(grid_label_background_border_radius, 0.5 * std::min(badge.width, badge.height))
                            : std::min(0.5 * badge.height, 6.0);
  const Color border = is_matched && grid_matched_border_color ? *grid_matched_border_color : grid_border_color;
  PlaceLabel(*label, origin, badge, grid_label_background_color, border, grid_label_background_border_width, radius,
             parent_origin, scale, snap);
  label->SetOpacity(static_cast<float>(opacity));
  return label;
}

// Lays the sub-keys over the cell as a grid of cols by rows, reusing the cell's label layers in
// order. Null glyphs, missing labels or a label count other than cols * rows place nothing, and
// the cleanup at the end then removes the old preview.
void OverlayView::PlaceSubKeyPreviewInCell(MivoCellLayer& cell, const Rect& v, Point parent_origin,
                                           const MivoGlyphSetRef& glyphs, double scale, bool snap) {
  const std::int32_t cols = grid_sub_key_cols, rows = grid_sub_key_rows;
  std::size_t used = 0;
  if (rows > 0 && cols > 0 && glyphs && grid_sub_key_labels &&
      grid_sub_key_labels->size() == static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows)) {
    const double cw = v.width / cols, rh = v.height / rows;
    const bool centre_taken = cols % 2 == 1 && rows % 2 == 1;  // the main label stands there
    for (std::int32_t j = 0; j < rows; ++j) {
      for (std::int32_t k = 0; k < cols; ++k) {
        const std::string& key = (*grid_sub_key_labels)[static_cast<std::size_t>(j * cols + k)];
        // In a 3 by 3 preview the key at row 1, column 1 is left out. Skipped keys use up no
        // layer, so a layer's index in sub_keys is not its key's index.
        if ((centre_taken && j == rows / 2 && k == cols / 2) || key.empty()) continue;
        std::shared_ptr<MivoLabelLayer> label;
        if (used < cell.sub_keys.size()) {
          label = cell.sub_keys[used];
        } else {
          label = MakeLabelLayer();
          label->SetZPosition(1);
          cell.AddSublayer(label);
          cell.sub_keys.push_back(label);
        }
        SetLabel(*label, key, glyphs, nullptr, 0);
        const Size t = label->layout ? label->layout->size : Size{};
        // Rows count from the top while y grows upwards, hence rows - 1 - j: in a cell 300 high
        // with 3 rows, row 0 starts 200 above the cell's lower edge.
        const Point origin{v.x + k * cw + (cw - t.width) / 2, v.y + (rows - 1 - j) * rh + (rh - t.height) / 2};
        PlaceLabel(*label, origin, Rect{}, std::nullopt, std::nullopt, 0, 0, parent_origin, scale, snap);
        ++used;
      }
    }
  }
  // Layers beyond those used in this pass still show keys of an earlier one, so they are taken off
  // screen.
  while (cell.sub_keys.size() > used) {
    cell.sub_keys.back()->RemoveFromSuperlayer();
    cell.sub_keys.pop_back();
  }
}

// Brings the cell layers in line with the grid, or with one moment of a running transition. Cell i
// is drawn by layer i, with layers added or dropped to fit. In the steady state a cell is placed
// again only if its own data or the style generation differs from what its layer recorded.
void OverlayView::RenderGridAtScale(double scale) {
  const bool transition = grid_transition_active;
  const FontRef font = transition && grid_transition_font ? grid_transition_font : grid_font;
  const bool hide_labels = transition ? grid_transition_hide_label : grid_hide_label;
  const bool draw_sub_keys = grid_draw_sub_key_preview && !(transition && grid_transition_hide_sub_key_preview);
  const FontRef sub_key_font = transition && grid_transition_sub_key_font ? grid_transition_sub_key_font : grid_sub_key_font;
  const double width = bounds().width, height = bounds().height;

  // Must hold each style input that affects how a steady cell is drawn. A setting left out would
  // not reach cells that are already placed. hide_unmatched can stay out because the loop checks
  // it for each cell before the comparison.
  const GridStyleSignature signature{cached_grid_text_color,
                                     cached_grid_matched_text_color,
                                     grid_label_background_color,
                                     grid_background_color,
                                     grid_matched_background_color,
                                     grid_matched_border_color,
                                     grid_border_color,
                                     grid_border_width,
                                     grid_draw_label_background,
                                     grid_label_background_padding_x,
                                     grid_label_background_padding_y,
                                     grid_label_background_border_radius,
                                     grid_label_background_border_width,
                                     KeyOf(font),
                                     hide_labels,
                                     draw_sub_keys,
                                     KeyOf(sub_key_font),
                                     grid_sub_key_text_color,
                                     grid_sub_key_labels,
                                     grid_sub_key_cols,
                                     grid_sub_key_rows,
                                     scale,
                                     width,
                                     height};
  if (signature != grid_style_signature) {
    grid_style_signature = signature;
    ++grid_style_generation;
  }
  const std::uint64_t generation = grid_style_generation;

  const MivoGlyphSetRef plain = GlyphSetForFont(font, cached_grid_text_color, scale);
  const MivoGlyphSetRef matched = GlyphSetForFont(font, cached_grid_matched_text_color, scale);
  const MivoGlyphSetRef sub_keys = draw_sub_keys ? GlyphSetForFont(sub_key_font, grid_sub_key_text_color, scale) : nullptr;
  const bool batch_allowed = !transition && plain;
  bool batch_made = false;

  std::optional<GridTween> tween;
  if (transition) tween.emplace(transition_from_grid_cells, transition_to_grid_cells);
  const std::size_t n = tween ? tween->size() : grid_cells.size();
  const double progress = tween ? CurrentGridTransitionProgress() : 1;
  // With no cells the layers are only hidden, and the next grid reuses them.
  grid_root->SetHidden(n == 0);
  if (n == 0) return;
  while (cell_layers.size() > n) {
    cell_layers.back()->RemoveFromSuperlayer();
    cell_layers.pop_back();
  }

  static const std::string kEmpty;
  for (std::size_t i = 0; i < n; ++i) {
    std::shared_ptr<MivoCellLayer> cell = i < cell_layers.size() ? cell_layers[i] : AddCellLayer();
    Rect r;
    bool m = false;
    std::int32_t prefix = 0;
    const std::string* text = &kEmpty;
    std::optional<std::string> fade;
    double opacity = 1;
    if (transition) {
      const GridTween::Cell step = tween->At(i, progress);
      r = step.bounds;
      const std::string& from_text = step.from ? step.from->label : kEmpty;
      text = step.to ? &step.to->label : &from_text;
      // While the label changes, the new text fades in as the old one fades out: at progress
      // 0.15625 their opacities are 0.15625 and 0.84375. Equal labels stay at full opacity without
      // a second layer.
      if (from_text != *text) {
        fade = from_text;
        opacity = progress;
      }
      cell->placed_generation = 0;  // the first steady pass places every cell again
    } else {
      const GridCellItem& item = *grid_cells[i];
      // The record of the last placing is kept while a cell is hidden, so showing it again
      // unchanged needs no new placing.
      if (hide_unmatched && !item.is_matched && !item.is_subgrid) {
        if (!cell->hidden()) cell->SetHidden(true);
        continue;
      }
      r = item.bounds;
      m = item.is_matched;
      prefix = item.matched_prefix_length;
      text = &item.label;
      const bool unchanged = cell->placed_generation == generation && cell->placed_rect == r &&
                             cell->placed_matched == m && cell->placed_matched_prefix_length == prefix &&
                             cell->placed_label == *text;
      // Has to come before the early exit, or an unchanged cell that had been hidden would stay
      // hidden.
      if (cell->hidden()) cell->SetHidden(false);
      if (unchanged) continue;
      cell->placed_generation = generation;
      cell->placed_rect = r;
      cell->placed_matched = m;
      cell->placed_matched_prefix_length = prefix;
      cell->placed_label = *text;
    }

    // Placing the cell.
    const bool snap = !transition;
    // Grid rectangles count y from the top and layers from the bottom: in a view 900 high, a cell
    // at y 0 of height 300 lands at y 600.
    const Rect v{r.x, height - r.y - r.height, r.width, r.height};
    const Point origin{v.x, v.y};
    cell->SetHidden(false);
    cell->SetFrame(v);
    cell->SetBackgroundColor(m && grid_matched_background_color ? *grid_matched_background_color
                                                                : grid_background_color);
    // The border rule needs the cell's place on screen, so the rectangle is computed in view
    // coordinates and only then made relative to the cell layer, its parent.
    Rect b = GridBorderRectForCellRect(v, width);
    b.x -= v.x;
    b.y -= v.y;
    StyleBorderLayer(*cell->border, m && grid_matched_border_color ? *grid_matched_border_color : grid_border_color,
                     grid_border_width, 0, b);
    // In the steady state a cell without a label gets no preview; during a transition it keeps
    // one.
    PlaceSubKeyPreviewInCell(*cell, v, origin, draw_sub_keys && (transition || !text->empty()) ? sub_keys : nullptr,
                             scale, snap);
    // One missing layout is taken as the sign of a new grid, and batch_made limits this to one
    // batch per pass. Transitions are left out because their texts come from the tween, not from
    // grid_cells.
    if (batch_allowed && !hide_labels && !batch_made && !text->empty() && !plain->layouts.Find(*text)) {
      // The first pass of a new grid lays out every label still to come in
      // one line.
      std::vector<std::string> rest;
      rest.reserve(grid_cells.size() - std::min(i, grid_cells.size()));
      for (std::size_t k = i; k < grid_cells.size(); ++k) rest.push_back(grid_cells[k]->label);
      PrepareLayoutsOfTexts(rest, *plain);
      batch_made = true;
    }
    cell->label = PlaceGridLabel(cell->label, hide_labels ? nullptr : text, *cell, v, origin, plain, matched, m,
                                 prefix, opacity, scale, snap);
    // In a steady pass fade is unset, so a label left over from a transition is hidden here.
    // Resetting placed_generation ensures the pass gets this far for each cell that is shown.
    cell->fade_label = PlaceGridLabel(cell->fade_label, hide_labels || !fade ? nullptr : &*fade, *cell, v, origin,
                                      plain, nullptr, false, 0, 1 - progress, scale, snap);
  }
}

}  // namespace mivo::native::overlay
