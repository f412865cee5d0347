// Hint labels, the hint search box and the pointer label: the layer passes
// that place their layers, and the drawing of a hint box (optionally a
// tooltip whose arrow points at the element) and of the search box.
#include <algorithm>
#include <cmath>

#include "macshim/appkit/fonts.hpp"
#include "native/overlay/strings_native.hpp"
#include "native/overlay/view_native.hpp"

namespace mivo::native::overlay {
namespace {

double Round(double v) { return std::round(v); }  // halves away from zero

// Moves each side outwards by the same amount: a 10 by 10 rectangle grown by 2 becomes 14 by 14
// around the same centre.
Rect Grow(const Rect& r, double by) { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

// Gives the smallest rectangle that covers both, including any gap between them.
Rect Union(const Rect& a, const Rect& b) {
  const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const double x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

double PointSize(const FontRef& font, double fallback) { return font ? font->Size() : fallback; }

}  // namespace

// A negative padding means it follows the font: size 12 gives round(4.8) = 5, and small fonts stop
// at 4. An explicit 0 is honoured.
double OverlayView::ResolvedHintPaddingX() const {
  return hint_padding_x >= 0 ? hint_padding_x : std::max(Round(0.4 * PointSize(hint_font, 10)), 4.0);
}

// Same rule with a smaller share: size 20 gives 4, while size 12 gives round(2.4) = 2, which is
// also the minimum.
double OverlayView::ResolvedHintPaddingY() const {
  return hint_padding_y >= 0 ? hint_padding_y : std::max(Round(0.2 * PointSize(hint_font, 10)), 2.0);
}

// A hint centred on its point has no side for an arrow, so the request is ignored for placements
// other than top and bottom.
bool OverlayView::ShouldDrawArrowForPlacement(std::int64_t placement, bool show_arrow) {
  return show_arrow && (IsTopHintPlacement(placement) || IsBottomHintPlacement(placement));
}

// Positions count down from the top while view space counts upwards, so y is flipped first. With a
// height of 800, a point at y 100 lies at 700; a centred box 20 high then spans 690 to 710. The
// box is centred on the point horizontally in each placement.
Rect OverlayView::HintRectForPlacement(std::int64_t placement, Point position, double box_width, double box_height,
                                       double arrow_height, double screen_height) {
  const double y0 = screen_height - position.y;
  double y;
  if (IsBottomHintPlacement(placement)) {
    // The arrow counts on its own here although the height holds it: the
    // box's top edge lies 1 + arrow points below the point.
    y = y0 - 1 - arrow_height - box_height;
  } else if (IsTopHintPlacement(placement)) {
    // The lower edge sits 1 above the point. When there is an arrow, its strip is the lowest part
    // of this rectangle.
    y = y0 + 1;
  } else {
    y = y0 - 0.5 * box_height;
  }
  return {position.x - 0.5 * box_width, y, box_width, box_height};
}

// Single source of the badge geometry, used both to size the layer and to draw into it, so the two
// agree. The arrow height is 1 or 0 and is part of the returned height. Either out pointer may be
// null.
Rect OverlayView::HintRectForHint(const HintItem& hint, Size text_size, double* arrow_height,
                                  double* box_width) const {
  const double a = ShouldDrawArrowForPlacement(hint.placement, hint.show_arrow) ? 1.0 : 0.0;
  if (arrow_height) *arrow_height = a;
  const double inner_w = 2 * ResolvedHintPaddingX() + text_size.width;
  const double hb = 2 * ResolvedHintPaddingY() + text_size.height;
  // For example, text 6 by 14 with paddings 5 and 2 gives 16 by 18, which is widened to an 18 by
  // 18 box.
  const double w = std::max(inner_w, hb);  // never narrower than tall
  if (box_width) *box_width = w;
  return HintRectForPlacement(hint.placement, hint.position, w, hb + a, a, bounds().height);
}

// The rectangle includes a strip of height a for the arrow, and the body is what remains. The tip
// goes to cy, the hint's own point, which lies outside the rectangle. For top placement with a =
// 1, the rectangle starts 1 above the point and the body 2 above it.
layers::Path OverlayView::CreateTooltipPath(const Rect& rect, double a, double cx, double cy,
                                            std::int64_t placement) const {
  const double x = rect.x, w = rect.width;
  double yb = rect.y, bh = rect.height;
  if (IsBottomHintPlacement(placement)) {
    bh = rect.height - a;
  } else if (IsTopHintPlacement(placement)) {
    yb = rect.y + a;
    bh = rect.height - a;
  }
  const double yt = yb + bh;
  const double r = hint_border_radius >= 0 ? hint_border_radius : std::min(0.5 * bh, 6.0);
  // Half the width of the arrow's base: an arrow height of 1 gives 1.75, so the base is 3.5 wide.
  const double q = a * 3.5 * 0.5;
  // The base is held between the rounded corners, so on a narrow box it can end up shorter on one
  // side.
  const double al = std::max(x + r, cx - q);
  const double ar = std::min(cx + q, x + w - r);
  // The tip takes the middle of the base after that limit, which equals cx whenever neither end
  // was moved.
  const double am = (al + ar) / 2;
  layers::Path p;
  // The outline starts after the lower left corner and runs counterclockwise, y being upwards.
  // Both branches must end at the left end of the top edge, where the shared closing part picks
  // up.
  p.MoveTo({x + r, yb});
  if (IsTopHintPlacement(placement)) {  // the arrow on the bottom edge
    p.LineTo({al, yb});
    p.LineTo({am, cy});
    p.LineTo({ar, yb});
    p.LineTo({x + w - r, yb});
    p.ArcTo({x + w - r, yb + r}, r, 270, 360);
    p.LineTo({x + w, yt - r});
    p.ArcTo({x + w - r, yt - r}, r, 0, 90);
    p.LineTo({x + r, yt});
  } else {  // the arrow on the top edge
    p.LineTo({x + w - r, yb});
    p.ArcTo({x + w - r, yb + r}, r, 270, 360);
    p.LineTo({x + w, yt - r});
    p.ArcTo({x + w - r, yt - r}, r, 0, 90);
    p.LineTo({ar, yt});
    p.LineTo({am, cy});
    p.LineTo({al, yt});
    p.LineTo({x + r, yt});
  }
  p.ArcTo({x + r, yt - r}, r, 90, 180);
  p.LineTo({x, yb + r});
  p.ArcTo({x + r, yb + r}, r, 180, 270);
  p.Close();
  return p;
}

// Gives the area the badge's layer must cover. The margin is half the border plus 1, rounded up: a
// border of 1 gives 2 and a border of 3 gives 3. Colour does not affect size, so the text is
// measured with no matched prefix, in a buffer separate from the one used for drawing.
Rect OverlayView::BadgeRectForHint(const HintItem& hint) {
  const Size text = HintStringForLabel(hint.label, 0, cached_hint_measure_string).Measure();
  double a = 0;
  Rect r = Grow(HintRectForHint(hint, text, &a, nullptr), std::ceil(0.5 * hint_border_width) + 1);
  if (a > 0) {
    const double h = bounds().height;
    // The tip lies outside the hint's rectangle, so a 2 by 2 square around the point is added to
    // keep it from being cut off.
    r = Union(r, {hint.position.x - 1, h - hint.position.y - 1, 2, 2});  // the arrow's tip
  }
  return r;
}

// Fills the given buffer and returns a reference to it, so the result lasts only until the next
// call with the same buffer.
layers::AttributedText& OverlayView::HintStringForLabel(const std::string& label, std::int32_t n,
                                                       layers::AttributedText& buffer) const {
  buffer.Set(label, hint_font, hint_text_color);
  // The matched length counts UTF-16 units but colours are set by byte: "é" is one unit and two
  // bytes. A length beyond the label colours nothing.
  if (n > 0 && static_cast<std::size_t>(n) <= Utf16Length(label)) {
    buffer.SetColor(0, ByteOffsetOfUtf16(label, static_cast<std::size_t>(n)), hint_matched_text_color);
  }
  return buffer;
}

// Works in view coordinates and recomputes the same rectangle that BadgeRectForHint used. A change
// to the layout must go through HintRectForHint, or the drawing will no longer fit its layer.
void OverlayView::DrawHint(const HintItem& hint, std::int32_t n, layers::Context& context) {
  const layers::AttributedText& text = HintStringForLabel(hint.label, n, cached_hint_attributed_string);
  const Size size = text.Measure();
  double a = 0, w = 0;
  const Rect rect = HintRectForHint(hint, size, &a, &w);
  layers::Path outline;
  if (a > 0) {
    outline = CreateTooltipPath(rect, a, hint.position.x, bounds().height - hint.position.y, hint.placement);
  } else {
    outline.AddRoundedRect(rect, hint_border_radius >= 0 ? hint_border_radius : std::min(0.5 * rect.height, 6.0));
  }
  context.SetFillColor(hint_background_color);
  context.FillPath(outline);
  if (hint_border_width > 0) {
    context.SetStrokeColor(hint_border_color);
    context.SetLineWidth(hint_border_width);
    context.StrokePath(outline);
  }
  // With top placement the arrow strip is at the bottom of the rectangle, so the text moves up by
  // its height. With bottom placement the strip is above the text and no shift is needed.
  const double lift = a > 0 && IsTopHintPlacement(hint.placement) ? a : 0;
  // The text is centred from the final width, not placed at the padding, because a short label's
  // box may have been widened.
  context.DrawText(text, {rect.x + (w - size.width) / 2, rect.y + ResolvedHintPaddingY() + lift});
}

// Outlines the element itself, centred on the hint's position. In a view 800 high, a 40 by 20
// element at 100,100 gets the frame 80,690,40,20. An element without a positive size gets no
// outline.
void OverlayView::PlaceBoundaryLayer(layers::Layer& boundary, const HintItem& hint) {
  const double w = hint.size.width, h = hint.size.height;
  if (!hint_boundary_highlight_enabled || w <= 0 || h <= 0) {
    boundary.SetHidden(true);
    return;
  }
  // The radius cannot exceed half the shorter side: 4 on an element 40 by 6 becomes 3.
  const double r = std::min(hint_boundary_border_radius, 0.5 * std::min(w, h));
  boundary.SetHidden(false);
  boundary.SetFrame({hint.position.x - w / 2, bounds().height - hint.position.y - h / 2, w, h});
  boundary.SetCornerRadius(r);
  boundary.SetBackgroundColor(hint_boundary_background_color);
  if (!boundary.sublayers().empty()) {
    // The first sublayer is the border made by AddHintLayerAtScale. It is styled after SetFrame so
    // that it takes the new bounds.
    StyleBorderLayer(*boundary.sublayers().front(), hint_boundary_border_color, hint_boundary_border_width, r,
                     boundary.bounds());
  }
}

// Adds the boundary before the badge so the badge lies above it. They are siblings under
// hint_root, not parent and child, so whoever removes one must remove the other.
std::shared_ptr<MivoItemLayer> OverlayView::AddHintLayerAtScale(double scale) {
  auto boundary = MakePlainLayer();
  boundary->SetName("boundary");
  auto border = MakePlainLayer();
  border->SetName("border");
  boundary->AddSublayer(border);
  hint_root->AddSublayer(boundary);
  auto layer = MakeItemLayer(kHintKind, scale);
  layer->boundary = boundary;
  hint_root->AddSublayer(layer);
  hint_layers.push_back(layer);
  return layer;
}

// Keeps hint_layers parallel to hints, with layer i showing hint i, and reuses layers between
// passes so that unchanged hints are not measured again.
void OverlayView::RenderHintsAtScale(double scale) {
  const HintStyleSignature signature{KeyOf(hint_font),  hint_text_color,   hint_matched_text_color,
                                     hint_background_color, hint_border_color, hint_border_radius,
                                     hint_border_width, hint_padding_x,    hint_padding_y,
                                     bounds().height};
  // Any style change raises the generation, which makes each layer with an older number out of
  // date. The view height is part of the signature because the badge rectangles are flipped
  // against it.
  if (signature != hint_style_signature) {
    hint_style_signature = signature;
    ++hint_style_generation;
  }
  while (hint_layers.size() > hints.size()) {
    auto& last = hint_layers.back();
    if (last->boundary) last->boundary->RemoveFromSuperlayer();
    last->RemoveFromSuperlayer();
    hint_layers.pop_back();
  }
  for (std::size_t i = 0; i < hints.size(); ++i) {
    const HintItemRef& hint = hints[i];
    std::shared_ptr<MivoItemLayer> layer = i < hint_layers.size() ? hint_layers[i] : AddHintLayerAtScale(scale);
    if (hint->label.empty()) {
      // The layer is hidden but kept, since removing it would shift the indexes of the layers
      // after it.
      layer->SetHidden(true);
      if (layer->boundary) layer->boundary->SetHidden(true);
      continue;
    }
    bool changed = false;
    // The matched length is compared as well as the pointer because a prefix update edits the item
    // in place.
    if (layer->hint != hint || layer->matched_prefix_length != hint->matched_prefix_length ||
        layer->style_generation != hint_style_generation) {
      layer->hint = hint;
      layer->matched_prefix_length = hint->matched_prefix_length;
      layer->style_generation = hint_style_generation;
      layer->item_rect = BadgeRectForHint(*hint);
      changed = true;
    }
    PlaceItemLayer(*layer, layer->item_rect, {0, 0}, scale, /*snap=*/true, changed);
    // Boundary styles are not in the signature, so the boundary is placed again on each pass,
    // whether or not the badge changed.
    if (layer->boundary) PlaceBoundaryLayer(*layer->boundary, *hint);
  }
}

// --- the search box

layers::AttributedText& OverlayView::SearchInputString(const SearchInputItem& item) {
  // An empty query shows the placeholder without a count; the query "ab" with 3 results gives "/
  // ab  3".
  const std::string text =
      item.query.empty() ? "/ Search hints" : "/ " + item.query + "  " + std::to_string(item.result_count);
  cached_search_input_attributed_string.Set(text, search_input_font, search_input_text_color);
  return cached_search_input_attributed_string;
}

// Negative means derived from the font, here without rounding: size 10 gives 9, and size 8 gives
// 7.2, raised to 8.
double OverlayView::SearchInputPaddingXResolved() const {
  return search_input_padding_x >= 0 ? search_input_padding_x
                                     : std::max(0.9 * PointSize(search_input_font, 10), 8.0);
}

// Size 14 gives 7, and sizes up to 10 give the minimum of 5.
double OverlayView::SearchInputPaddingYResolved() const {
  return search_input_padding_y >= 0 ? search_input_padding_y
                                     : std::max(0.5 * PointSize(search_input_font, 10), 5.0);
}

// The item's width is a minimum that longer text can exceed. Its position is the box's top left
// corner: in a view 800 high, a box 24 high at y 30 spans 746 to 770.
Rect OverlayView::SearchInputBoxRect(const SearchInputItem& item, Size text_size) const {
  const double w = std::max(2 * SearchInputPaddingXResolved() + text_size.width, item.width);
  const double h = 2 * SearchInputPaddingYResolved() + text_size.height;
  return {item.position.x, bounds().height - item.position.y - h, w, h};
}

void OverlayView::DrawSearchInput(const SearchInputItem& item, layers::Context& context) {
  const layers::AttributedText& text = SearchInputString(item);
  const Size size = text.Measure();
  const Rect box = SearchInputBoxRect(item, size);
  layers::Path outline;
  outline.AddRoundedRect(box, search_input_border_radius >= 0 ? search_input_border_radius
                                                              : std::min(0.5 * box.height, 8.0));
  context.SetFillColor(search_input_background_color);
  context.FillPath(outline);
  if (search_input_border_width > 0) {
    context.SetStrokeColor(search_input_border_color);
    context.SetLineWidth(search_input_border_width);
    context.StrokePath(outline);
  }
  // The text starts at the left padding, even when the minimum width makes the box wider than the
  // text needs.
  context.DrawText(text, {box.x + SearchInputPaddingXResolved(), box.y + SearchInputPaddingYResolved()});
}

// Follows the same scheme as the hints, with one layer that exists only while there is an item.
// Dropping the item is what removes the box.
void OverlayView::RenderSearchInputAtScale(double scale) {
  if (!search_input) {
    if (search_input_layer) search_input_layer->RemoveFromSuperlayer();
    search_input_layer.reset();
    return;
  }
  const SearchStyleSignature signature{KeyOf(search_input_font),  search_input_text_color,
                                       search_input_background_color, search_input_border_color,
                                       search_input_border_radius,  search_input_border_width,
                                       search_input_padding_x,      search_input_padding_y,
                                       bounds().height};
  if (signature != search_input_style_signature) {
    search_input_style_signature = signature;
    ++search_input_style_generation;
  }
  if (!search_input_layer) {
    search_input_layer = MakeItemLayer(kSearchKind, scale);
    top_root->InsertSublayer(search_input_layer, 0);  // below the pointer label
  }
  MivoItemLayer& layer = *search_input_layer;
  bool changed = false;
  if (layer.search != search_input || layer.style_generation != search_input_style_generation) {
    layer.search = search_input;
    layer.style_generation = search_input_style_generation;
    // Text and box are measured only after a new item or style; other passes reuse the stored
    // rectangle.
    const Size size = SearchInputString(*search_input).Measure();
    layer.item_rect = Grow(SearchInputBoxRect(*search_input, size), std::ceil(0.5 * search_input_border_width) + 1);
    changed = true;
  }
  PlaceItemLayer(layer, layer.item_rect, {0, 0}, scale, /*snap=*/true, changed);
}

// --- the pointer label

void OverlayView::RenderCursorIndicatorAtScale(double scale) {
  if (!cursor_indicator_visible || cursor_indicator_label.empty()) {
    if (cursor_indicator_layer) cursor_indicator_layer->RemoveFromSuperlayer();
    cursor_indicator_layer.reset();
    return;
  }
  if (!cursor_indicator_layer) {
    cursor_indicator_layer = MakeItemLayer(kTextKind, scale);
    top_root->AddSublayer(cursor_indicator_layer);
  }
  MivoItemLayer& layer = *cursor_indicator_layer;
  const FontRef font = cursor_indicator_font ? cursor_indicator_font : appkit::SystemFont(8);
  const Color color = cursor_indicator_text_color.value_or(Color::White());
  bool changed = false;
  // The position is left out of this check, so moving the pointer only places the layer again,
  // without measuring the text.
  if (layer.text != cursor_indicator_label || KeyOf(layer.font) != KeyOf(font) || layer.color != color) {
    layer.text = cursor_indicator_label;
    layer.font = font;
    layer.color = color;
    // The colour here is irrelevant, as the string is used only for its size.
    layer.text_size = layers::AttributedText(cursor_indicator_label, font, Color::Black()).Measure();
    changed = true;
  }
  const Point p = CurrentCursorIndicatorPosition();
  const Size t = layer.text_size;
  // Centres the text on the pointer position, with y flipped into view space.
  layer.item_rect = {p.x - t.width / 2, bounds().height - p.y - t.height / 2, t.width, t.height};
  // Snapping is off during a transition, because rounding each step to whole pixels would make the
  // movement uneven.
  PlaceItemLayer(layer, layer.item_rect, {0, 0}, scale, /*snap=*/!cursor_indicator_transition_active, changed);
}

}  // namespace mivo::native::overlay
