/*
 * Sets up the overlay view's defaults and layer roots, runs its display pass, places and draws
 * item layers, and resolves colours and fonts. RenderLayers is the centre: it ends an expired
 * transition, then hands one scale to the grid, hint, search box and pointer steps. PlaceItemLayer
 * decides whether a layer is redrawn or merely moved. A redraw comes back through MivoLayerDrawer
 * to DrawItemLayer, which relies on the draw_origin stored at placement. ClearContent empties the
 * model but leaves the style fields as they are.
 */
#include "native/overlay/view_native.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "macshim/appkit/fonts.hpp"
#include "native/overlay/strings_native.hpp"

namespace mivo::native::overlay {
namespace {

// The hash of a double under which equal values hash alike (0 and -0 too).
std::uint64_t HashDouble(double v) {
  // 0 and -0 compare equal but differ in their sign bit, so both must return before the bits are
  // read.
  if (v == 0) return 0;
  std::uint64_t x = std::bit_cast<std::uint64_t>(v);
  // Round values such as 1.0 and 2.0 differ only in their upper bits; the shifts fold those into
  // the low bits, which hash tables tend to use.
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return x;
}

}  // namespace

Color GoldColor(double alpha) { return {1.0, 0.84, 0.0, alpha}; }

// Style signatures compare fonts by this key, so two font objects with the same name and size do
// not count as a style change.
std::optional<FontKey> KeyOf(const FontRef& font) {
  if (!font) return std::nullopt;
  return FontKey{font->PostScriptName(), font->Size()};
}

// --- model objects

bool HintItem::IsEqual(const HintItem& other) const {
  return this == &other || (position.x == other.position.x && position.y == other.position.y);
}

// The factor keeps the two axes apart: with a plain exclusive or, (10, 20) and (20, 10) would
// collide and every point with x == y would hash to 0.
std::uint64_t HintItem::Hash() const { return HashDouble(position.x) ^ (31 * HashDouble(position.y)); }

bool GridCellItem::IsEqual(const GridCellItem& other) const { return this == &other || bounds == other.bounds; }

std::uint64_t GridCellItem::Hash() const {
  return HashDouble(bounds.x) ^ (31 * HashDouble(bounds.y)) ^ (127 * HashDouble(bounds.width)) ^
         (8191 * HashDouble(bounds.height));
}

std::string MivoItemLayer::DumpDetails() const {
  switch (kind) {
    case kHintKind: {
      std::string s = "hint";
      if (hint) s += " " + layers::QuoteText(hint->label);
      return s + " matched=" + std::to_string(matched_prefix_length) + " gen=" + std::to_string(style_generation);
    }
    case kTextKind: return "text " + layers::QuoteText(text);
    case kSearchKind: return search ? "search " + layers::QuoteText(search->query) : "search";
    default: return "kind=" + std::to_string(kind);
  }
}

std::string MivoCellLayer::DumpDetails() const {
  std::string s = layers::QuoteText(placed_label);
  if (placed_matched) s += " matched=" + std::to_string(placed_matched_prefix_length);
  return s + " gen=" + std::to_string(placed_generation);
}

// Container and plain layers share this delegate, hence the cast that lets item layers alone
// through. The view owns the drawer, so the drawer holds it weakly to avoid a cycle; once the view
// is gone, nothing is drawn.
void MivoLayerDrawer::DrawLayer(layers::Layer& layer, layers::Context& context) {
  auto* item = dynamic_cast<MivoItemLayer*>(&layer);
  if (!item) return;
  if (auto v = view.lock()) v->DrawItemLayer(*item, context);
}

void StyleBorderLayer(layers::Layer& layer, const std::optional<Color>& color, double width, double radius,
                      const Rect& rect) {
  if (width <= 0 || !color) {
    layer.SetHidden(true);
    return;
  }
  layer.SetHidden(false);
  // A layer paints its border inside its own edge, so the frame grows by half the width on each
  // side. With x = 10, width 100 and a border of 2, the frame runs from 9 to 111 and the left
  // stroke covers 9 to 11, centred on 10.
  layer.SetFrame({rect.x - width / 2, rect.y - width / 2, rect.width + width, rect.height + width});
  layer.SetBorderWidth(width);
  layer.SetBorderColor(color);
  // The outer corner gets half the width more, which keeps the middle of the stroke at the asked
  // radius. Zero or less stays square.
  layer.SetCornerRadius(radius > 0 ? radius + width / 2 : 0);
}

// --- the view

OverlayView::OverlayView(const Rect& frame) : appkit::View(frame) {}

// The ticker holds the view weakly, so the view can be destroyed in mid-transition; the timer is
// stopped here.
OverlayView::~OverlayView() {
  if (grid_transition_timer) grid_transition_timer->Cancel();
}

// Init calls shared_from_this, which works only once a shared_ptr owns the view, so it cannot run
// inside the constructor. The constructor is private, which rules out make_shared.
std::shared_ptr<OverlayView> OverlayView::Create(const Rect& frame) {
  std::shared_ptr<OverlayView> view(new OverlayView(frame));
  view->Init();
  return view;
}

void OverlayView::Init() {
  SetWantsLayer(true);
  layer()->SetOpaque(false);
  layer()->SetBackgroundColor(Color::Clear());
  // The drawer must exist before the first container is made, since MakeContainerLayer hands it
  // over as the delegate. The order of the three roots below is their stacking order.
  layer_drawer = std::make_shared<MivoLayerDrawer>();
  layer_drawer->view = std::static_pointer_cast<OverlayView>(shared_from_this());
  grid_root = MakeContainerLayer();
  grid_root->SetName("grid");
  hint_root = MakeContainerLayer();
  hint_root->SetName("hints");
  top_root = MakeContainerLayer();
  top_root->SetName("top");
  hints.reserve(100);
  grid_cells.reserve(100);
  color_cache_.reserve(kColorCacheLimit);

  // This agrees with the initial cached font key (no family, size 10), so a first ApplyStyle
  // asking for just that keeps this font.
  hint_font = appkit::BoldSystemFont(10);
  hint_matched_text_color = appkit::SystemBlueColor();
  hint_background_color = GoldColor(0.95);
  hint_boundary_background_color = appkit::SystemBlueColor().WithAlpha(0.08);
  hint_boundary_border_color = appkit::SystemBlueColor().WithAlpha(0.45);
  search_input_font = appkit::SystemFont(10);
  grid_font = appkit::SystemFont(10);
}

std::shared_ptr<layers::Layer> OverlayView::MakeContainerLayer() {
  auto l = layers::Layer::Create();
  l->SetDelegate(layer_drawer);
  layer()->AddSublayer(l);
  return l;
}

// The layer is returned without a parent; the caller adds it where it belongs. The zero anchor
// makes its position the bottom-left corner.
std::shared_ptr<layers::Layer> OverlayView::MakePlainLayer() {
  auto l = layers::Layer::Create();
  l->SetDelegate(layer_drawer);
  l->SetAnchorPoint({0, 0});
  return l;
}

std::shared_ptr<MivoItemLayer> OverlayView::MakeItemLayer(std::int64_t kind, double scale) {
  auto l = std::make_shared<MivoItemLayer>();
  l->kind = kind;
  l->SetDelegate(layer_drawer);
  l->SetContentsScale(scale);
  l->SetAnchorPoint({0, 0});
  return l;
}

void OverlayView::PlaceItemLayer(MivoItemLayer& layer, const Rect& rect, Point parent_origin, double scale, bool snap,
                                 bool changed) {
  Rect placed = rect;
  if (snap) {
    // Edges are rounded, not the size, so the layer always covers the item. At scale 2, x = 10.3
    // and width 5 give left 10 and right 15.5: a layer 5.5 wide with the item 0.3 inside it.
    const double left = std::floor(rect.x * scale) / scale;
    const double bottom = std::floor(rect.y * scale) / scale;
    const double right = std::ceil((rect.x + rect.width) * scale) / scale;
    const double top = std::ceil((rect.y + rect.height) * scale) / scale;
    placed = {left, bottom, right - left, top - bottom};
  }
  // The item's offset within its layer. A move by whole device pixels, say from 10.3 to 11.3,
  // leaves it unchanged, so the existing drawing can be kept and the layer just moved.
  const Rect local{rect.x - placed.x, rect.y - placed.y, rect.width, rect.height};
  bool redraw = false;
  if (layer.contents_scale() != scale) {
    layer.SetContentsScale(scale);
    redraw = true;
  } else if (changed) {
    redraw = true;
  } else {
    // This reads the size from the previous placement, so it has to run before SetFrame below.
    redraw = !(layer.drawn_rect == local && layer.bounds().width == placed.width &&
               layer.bounds().height == placed.height);
  }
  if (redraw) {
    layer.drawn_rect = local;
    layer.SetNeedsDisplay();
  }
  // Kept in view coordinates, unlike the frame, which is relative to the parent. It is updated
  // even without a redraw so that a later one translates correctly.
  layer.draw_origin = {placed.x, placed.y};
  layer.SetFrame({placed.x - parent_origin.x, placed.y - parent_origin.y, placed.width, placed.height});
  layer.SetHidden(false);
}

void OverlayView::RenderLayers() {
  layers::ScopedTransaction transaction(/*disable_actions=*/true);
  ++render_passes;
  if (grid_transition_active) {
    const double d = grid_transition_duration > 0 ? grid_transition_duration : kDefaultTransitionDuration;
    // Checked before anything is rendered, so this pass already shows the final cells. The pointer
    // goes by the grid's clock and must end with it; cancelling also stops the ticker and its
    // requests for passes.
    if ((layers::MediaTime() - grid_transition_start_time) / d >= 1) {
      CancelGridTransition();
      CancelCursorIndicatorTransition();
    }
  }
  const double scale = CurrentBackingScaleFactor();
  RenderGridAtScale(scale);
  RenderHintsAtScale(scale);
  RenderSearchInputAtScale(scale);
  RenderCursorIndicatorAtScale(scale);
}

void OverlayView::DrawItemLayer(MivoItemLayer& layer, layers::Context& context) {
  context.SaveState();
  // Items draw in view coordinates. With draw_origin (10, 20), a point at (10.3, 20) lands at
  // (0.3, 0) in the layer.
  context.Translate(-layer.draw_origin.x, -layer.draw_origin.y);
  switch (layer.kind) {
    case kHintKind:
      if (layer.hint) DrawHint(*layer.hint, layer.matched_prefix_length, context);
      break;
    case kTextKind:
      context.DrawText(layers::AttributedText(layer.text, layer.font, layer.color.value_or(Color::White())),
                       {layer.item_rect.x, layer.item_rect.y});
      break;
    case kSearchKind:
      if (layer.search) DrawSearchInput(*layer.search, context);
      break;
    default: break;
  }
  context.RestoreState();
}

void OverlayView::ApplyStyle(const HintStyleRecord& style) {
  const double size = style.fontSize > 0 ? style.fontSize : 10;
  std::optional<std::string> family;
  if (style.fontFamily && *style.fontFamily) family = CopyText(style.fontFamily);
  // The requested family is compared, not the font found, so a name that fell back to the system
  // font is not looked up again on each call.
  if (family != cached_hint_font_family || size != cached_hint_font_size) {
    FontRef font = family ? ResolveFont(*family, size, true) : nullptr;
    hint_font = font ? font : appkit::BoldSystemFont(size);
    cached_hint_font_family = family;
    cached_hint_font_size = size;
  }
  const Color blue = appkit::SystemBlueColor();
  // Building a string_view from a null pointer is undefined, so null becomes empty, which
  // ColorFromHex answers with the default.
  auto text = [](const char* s) { return s ? std::string_view(s) : std::string_view(); };
  hint_background_color = ColorFromHex(text(style.backgroundColor), GoldColor(0.95));
  hint_text_color = ColorFromHex(text(style.textColor), Color::Black());
  hint_matched_text_color = ColorFromHex(text(style.matchedTextColor), blue);
  hint_border_color = ColorFromHex(text(style.borderColor), Color::Black());
  hint_boundary_background_color = ColorFromHex(text(style.boundaryBackgroundColor), blue.WithAlpha(0.08));
  hint_boundary_border_color = ColorFromHex(text(style.boundaryBorderColor), blue.WithAlpha(0.45));
  // Negative radius and padding are stored as they come, whereas negative border widths become 1
  // and a negative boundary radius becomes 4. Zero is kept throughout.
  hint_border_radius = style.borderRadius;
  hint_border_width = style.borderWidth < 0 ? 1 : style.borderWidth;
  hint_padding_x = style.paddingX;
  hint_padding_y = style.paddingY;
  hint_boundary_highlight_enabled = style.boundaryHighlightEnabled != 0;
  hint_boundary_border_width = style.boundaryBorderWidth < 0 ? 1 : style.boundaryBorderWidth;
  hint_boundary_border_radius = style.boundaryBorderRadius < 0 ? 4 : style.boundaryBorderRadius;
}

Color OverlayView::ColorFromHex(std::string_view hex, const Color& default_color) {
  if (hex.empty()) return default_color;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!hex.empty() && space(hex.front())) hex.remove_prefix(1);
  while (!hex.empty() && space(hex.back())) hex.remove_suffix(1);
  if (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
  // The cache key is the normalised text: " #F80 " and "ff8800" share one entry.
  std::string key(hex);
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (key.size() == 3) key = {key[0], key[0], key[1], key[1], key[2], key[2]};
  if (auto it = color_cache_.find(key); it != color_cache_.end()) return it->second;
  if (key.size() != 6 && key.size() != 8) return default_color;
  // The leading hexadecimal digits, after an optional "0x"; the rest is
  // ignored, as a scanner reading one number would.
  std::size_t at = key.starts_with("0x") ? 2 : 0;
  std::uint64_t v = 0;
  std::size_t digits = 0;
  for (; at < key.size() && std::isxdigit(static_cast<unsigned char>(key[at])); ++at, ++digits) {
    const char c = key[at];  // lower case
    const auto d = static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    v = std::min<std::uint64_t>((v << 4) | d, 0xFFFFFFFFULL);
  }
  // Defaults are returned without being cached, because the same text may come with another
  // default next time.
  if (digits == 0) return default_color;
  // "80ff0000" gives alpha 128/255 and full red; six digits are opaque.
  const Color c{static_cast<double>((v >> 16) & 0xFF) / 255, static_cast<double>((v >> 8) & 0xFF) / 255,
                static_cast<double>(v & 0xFF) / 255,
                key.size() == 8 ? static_cast<double>((v >> 24) & 0xFF) / 255 : 1.0};
  // The map has no order of age, so an arbitrary entry makes room. Colours are returned by value,
  // so eviction cannot disturb a caller.
  if (color_cache_.size() >= kColorCacheLimit) color_cache_.erase(color_cache_.begin());
  color_cache_.emplace(std::move(key), c);
  return c;
}

FontRef OverlayView::ResolveFont(std::string_view family, double size, bool bold) {
  return ResolveNamedFont(family, size, bold);
}

FontRef ResolveNamedFont(std::string_view family, double size, bool bold) {
  if (family.empty()) return nullptr;
  FontRef font = appkit::FontWithName(family, size);
  if (!font) font = appkit::FontManagerFont(family, bold, bold ? 9 : 5, size);
  if (bold && font && !appkit::HasBoldTrait(font)) {
    // The conversion counts only if the result really is bold; otherwise the face found first is
    // kept.
    if (FontRef b = appkit::ConvertToBold(font); appkit::HasBoldTrait(b)) font = b;
  }
  return font;
}

FontRef OverlayView::TransitionFontForFamily(std::string_view family, double size) {
  char printed[64];
  std::snprintf(printed, sizeof printed, "%.0f", size);
  const std::string key = std::string(family) + "|" + printed;
  if (auto it = grid_transition_font_cache.find(key); it != grid_transition_font_cache.end()) return it->second;
  FontRef font = family.empty() ? nullptr : ResolveFont(family, size, false);
  // The system fallback is cached under the requested name too, so an unknown family is searched
  // for once per key.
  if (!font) font = appkit::SystemFont(size);
  grid_transition_font_cache.emplace(key, font);
  return font;
}

double OverlayView::CurrentBackingScaleFactor() const {
  double scale = window() ? window()->BackingScaleFactor() : 0;
  if (scale == 0) {
    if (auto main = appkit::MainScreen()) scale = main->scale;
  }
  // The result is always positive, which PlaceItemLayer needs because it divides by it.
  return scale > 0 ? scale : 1;
}

void OverlayView::ClearContent() {
  // Taken before the state is cleared, since afterwards nothing would tell whether the layers
  // still show something.
  const bool shown = !hints.empty() || !grid_cells.empty() || search_input || cursor_indicator_visible;
  CancelGridTransition();
  CancelCursorIndicatorTransition();
  hints.clear();
  grid_cells.clear();
  search_input.reset();
  cursor_indicator_visible = false;
  cursor_indicator_label.clear();
  cursor_indicator_font.reset();
  cursor_indicator_text_color.reset();
  color_cache_.clear();
  cached_hint_attributed_string = {};
  cached_hint_measure_string = {};
  cached_search_input_attributed_string = {};
  // Renders directly instead of marking the view for display, so the layers are updated before
  // this returns.
  if (shown) RenderLayers();
}

}  // namespace mivo::native::overlay
