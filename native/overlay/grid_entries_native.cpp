// The grid entry points: a full draw, an incremental change by rectangle,
// the typed-prefix matching, the animated depth change and the switch that
// hides unmatched cells.
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "macshim/appkit/fonts.hpp"
#include "native/overlay/controller_native.hpp"
#include "native/overlay/mainthread_native.hpp"
#include "native/overlay/strings_native.hpp"

namespace mivo::native::overlay {
namespace {

using ControllerRef = std::shared_ptr<OverlayWindowController>;

// Fallback for the matched text, matched background and matched border colours when a style gives
// none.
const Color kBlue{0, 0, 1, 1};
constexpr Color kGray = Color::Gray(0.5);

// What the main thread needs of a GridStyleRecord, copied on the caller's
// thread.
struct GridStyle {
  // The defaults of 10 and 6 match what CopyStyle puts in for a size that is zero or negative.
  double font_size = 10;
  std::optional<std::string> family;
  double sub_key_font_size = 6;
  std::optional<std::string> sub_key_family;
  // A colour without a value means the caller gave none. A full draw then uses its fallback
  // colour, while an increment leaves the view's current colour alone.
  std::optional<std::string> background, label_background, text, matched_text, matched_background, matched_border,
      border, sub_key_text;
  bool draw_label_background = false;
  bool hide_label = false;
  bool draw_sub_key_preview = false;
  // Copied without clamping, because a negative padding or radius has a meaning:
  // GridBadgeRectInCellRect and PlaceGridLabel then work out their own value.
  double label_padding_x = 0, label_padding_y = 0, label_radius = 0, label_border_width = 0;
  std::int32_t border_width = 0;
  std::int32_t sub_key_cols = 0, sub_key_rows = 0;
  // One entry per key, row by row from the top. PlaceSubKeyPreviewInCell draws them only if their
  // number is exactly sub_key_cols * sub_key_rows.
  std::optional<std::vector<std::string>> sub_keys;
  // Transition only.
  double transition_font_size = 10;
  double transition_sub_key_font_size = 6;
  bool transition_hide_label = false;
  bool transition_hide_sub_key_preview = false;
};

// Folds an empty text into no value, so that both select the system font in ResolveKeptFont and
// compare equal to each other there.
std::optional<std::string> NonEmpty(const char* s) {
  std::optional<std::string> t = CopyOptionalText(s);
  if (t && t->empty()) t.reset();
  return t;
}

// Runs on the caller's thread while the record's strings can still be read; the result owns its
// texts, so the queued work never touches the caller's memory. Sizes are made positive here, and
// colours stay text until the main thread resolves them through the view.
GridStyle CopyStyle(const GridStyleRecord& r) {
  GridStyle s;
  s.font_size = r.fontSize > 0 ? r.fontSize : 10;
  s.sub_key_font_size = r.subKeyFontSize > 0 ? r.subKeyFontSize : 6;
  s.family = NonEmpty(r.fontFamily);
  s.sub_key_family = NonEmpty(r.subKeyFontFamily);
  s.background = CopyOptionalText(r.backgroundColor);
  s.label_background = CopyOptionalText(r.labelBackgroundColor);
  s.text = CopyOptionalText(r.textColor);
  s.matched_text = CopyOptionalText(r.matchedTextColor);
  s.matched_background = CopyOptionalText(r.matchedBackgroundColor);
  s.matched_border = CopyOptionalText(r.matchedBorderColor);
  s.border = CopyOptionalText(r.borderColor);
  s.sub_key_text = CopyOptionalText(r.subKeyTextColor);
  s.draw_label_background = r.drawLabelBackground != 0;
  s.hide_label = r.hideLabel != 0;
  s.draw_sub_key_preview = r.drawSubKeyPreview != 0;
  s.label_padding_x = r.labelBackgroundPaddingX;
  s.label_padding_y = r.labelBackgroundPaddingY;
  s.label_radius = r.labelBackgroundBorderRadius;
  s.label_border_width = r.labelBackgroundBorderWidth;
  s.border_width = r.borderWidth;
  s.sub_key_cols = r.subKeyGridCols;
  s.sub_key_rows = r.subKeyGridRows;
  // Splits the keys by composed character sequence rather than by byte, so a letter with a
  // combining accent remains one key. Without keys the list stays unset and no preview is drawn.
  if (const std::string keys = CopyText(r.subKeyKeys); !keys.empty()) {
    s.sub_keys.emplace();
    for (const ComposedSequence& seq : ComposedSequences(keys)) s.sub_keys->emplace_back(seq.text);
  }
  // Has to follow the steady sizes above, which are the fallback: with fontSize 14 and
  // transitionFontSize 0 the transition also uses 14.
  s.transition_font_size = r.transitionFontSize > 0 ? r.transitionFontSize : s.font_size;
  s.transition_sub_key_font_size = r.transitionSubKeyFontSize > 0 ? r.transitionSubKeyFontSize : s.sub_key_font_size;
  s.transition_hide_label = r.transitionHideLabel != 0;
  s.transition_hide_sub_key_preview = r.transitionHideSubKeyPreview != 0;
  return s;
}

// Copies the records into items the view can keep, in the same order. A null array or a count of
// zero or less gives an empty list, which a full draw takes as an empty grid and an increment as
// nothing to add.
GridCells MakeGridCellItems(const GridCellRecord* records, int32_t count) {
  GridCells cells;
  if (!records || count <= 0) return cells;
  cells.reserve(static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const GridCellRecord& r = records[i];
    auto cell = std::make_shared<GridCellItem>();
    cell->label = CopyText(r.label);
    cell->bounds = {r.bounds.origin.x, r.bounds.origin.y, r.bounds.size.width, r.bounds.size.height};
    cell->is_matched = r.isMatched != 0;
    cell->is_subgrid = r.isSubgrid != 0;
    cell->matched_prefix_length = r.matchedPrefixLength;
    cells.push_back(std::move(cell));
  }
  return cells;
}

// Turns a rectangle into a hash key with six decimals, so tiny rounding differences between two
// calls usually do not keep equal cells apart. A cell at 0,200 of 100 by 100 becomes
// 0.000000,200.000000,100.000000,100.000000.
std::string RectKey(const Rect& r) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%.6f,%.6f,%.6f,%.6f", r.x, r.y, r.width, r.height);
  return buf;
}

// A font of the family in regular weight, else the system font; kept when
// family and size are the ones it was made for.
void ResolveKeptFont(OverlayView& view, FontRef& font, std::optional<std::string>& cached_family,
                     double& cached_size, const std::optional<std::string>& family, double size) {
  if (family == cached_family && size == cached_size) return;
  FontRef f = family ? view.ResolveFont(*family, size, false) : nullptr;
  font = f ? f : appkit::SystemFont(size);
  // The family asked for is remembered even when the system font stood in for it, so a family that
  // cannot be resolved is not looked up again on every draw.
  cached_family = family;
  cached_size = size;
}

// RenderGridAtScale takes its glyph sets from the cached pair, not from grid_text_color and
// grid_matched_text_color. Any entry point that changes those two must call this afterwards, or
// labels keep the old colours.
void CopyGridColors(OverlayView& view) {
  view.cached_grid_text_color = view.grid_text_color;
  view.cached_grid_matched_text_color = view.grid_matched_text_color;
}

// Replaces the whole steady style: what the record leaves out goes back to a fallback instead of
// keeping the previous draw's value. The exception is the sub-key font and colour, which are left
// alone while the preview is off. Main thread only, as it resolves fonts and colours through the
// view.
void ApplyFullStyle(OverlayView& view, const GridStyle& s) {
  ResolveKeptFont(view, view.grid_font, view.cached_grid_font_family, view.cached_grid_font_size, s.family,
                  s.font_size);
  // The view returned points into s, so it must not outlive the style.
  auto hex = [](const std::optional<std::string>& h) { return h ? std::string_view(*h) : std::string_view(); };
  view.grid_background_color = view.ColorFromHex(hex(s.background), Color::White());
  view.grid_label_background_color = view.ColorFromHex(hex(s.label_background), GoldColor(0.8));
  view.grid_text_color = view.ColorFromHex(hex(s.text), Color::Black());
  view.grid_matched_text_color = view.ColorFromHex(hex(s.matched_text), kBlue);
  view.grid_matched_background_color = view.ColorFromHex(hex(s.matched_background), kBlue);
  view.grid_matched_border_color = view.ColorFromHex(hex(s.matched_border), kBlue);
  view.grid_border_color = view.ColorFromHex(hex(s.border), kGray);
  view.grid_border_width = s.border_width > 0 ? s.border_width : 1;
  view.grid_draw_label_background = s.draw_label_background;
  view.grid_label_background_padding_x = s.label_padding_x;
  view.grid_label_background_padding_y = s.label_padding_y;
  view.grid_label_background_border_radius = s.label_radius;
  view.grid_label_background_border_width = s.label_border_width;
  view.grid_hide_label = s.hide_label;
  view.grid_draw_sub_key_preview = s.draw_sub_key_preview;
  view.grid_sub_key_cols = s.sub_key_cols;
  view.grid_sub_key_rows = s.sub_key_rows;
  view.grid_sub_key_labels = s.sub_keys;
  // The preview font is resolved only when it will be drawn, which spares a font lookup for grids
  // without a preview.
  if (s.draw_sub_key_preview) {
    ResolveKeptFont(view, view.grid_sub_key_font, view.cached_grid_sub_key_font_family,
                    view.cached_grid_sub_key_font_size, s.sub_key_family, s.sub_key_font_size);
    view.grid_sub_key_text_color = view.ColorFromHex(hex(s.sub_key_text), kGray);
  }
}

}  // namespace

extern "C" {

// Replaces the grid. A null array is ignored, but a non-null one with count 0 clears the cells.
void MivoDrawGridCells(OverlayWindow window, const GridCellRecord* cells, int32_t count, GridStyleRecord style) {
  if (!window || !cells) return;
  ControllerRef c = window->controller;
  // The captures are built here, before the work is queued, so the caller may free its arrays once
  // this returns. Holding the controller by shared pointer keeps it alive until the work has run.
  RunQueued([c, items = MakeGridCellItems(cells, count), s = CopyStyle(style)] {
    OverlayView& view = *c->overlay_view;
    ApplyFullStyle(view, s);
    CopyGridColors(view);
    // While grid_transition_active is set, RenderGridAtScale draws from the transition lists and
    // would not show grid_cells, so a running transition is ended before the new cells are set.
    view.CancelGridTransition();
    view.CancelCursorIndicatorTransition();
    view.grid_cells = items;
    view.SetNeedsDisplay(true);
  });
}

// Applies the style of the new grid at once, sets the fonts and hide flags that hold only while
// the transition runs, then hands the cells to the view. Here grid_cells is not assigned directly;
// the view's transition takes the items over.
void MivoAnimateRecursiveGridTransition(OverlayWindow window, const GridCellRecord* cells, int32_t count,
                                        GridStyleRecord style, double duration) {
  if (!window || !cells) return;
  ControllerRef c = window->controller;
  RunQueued([c, items = MakeGridCellItems(cells, count), s = CopyStyle(style), duration] {
    OverlayView& view = *c->overlay_view;
    ApplyFullStyle(view, s);
    view.grid_transition_hide_label = s.transition_hide_label;
    // A null transition font is allowed: RenderGridAtScale falls back to grid_font, and with the
    // labels hidden that font is not seen anyway.
    view.grid_transition_font =
        s.transition_hide_label ? nullptr : view.TransitionFontForFamily(s.family.value_or(""), s.transition_font_size);
    view.grid_transition_hide_sub_key_preview = s.transition_hide_sub_key_preview;
    view.grid_transition_sub_key_font =
        s.draw_sub_key_preview && !s.transition_hide_sub_key_preview
            ? view.TransitionFontForFamily(s.sub_key_family.value_or(""), s.transition_sub_key_font_size)
            : nullptr;
    CopyGridColors(view);
    // Comes last, so that the transition starts with its fonts, flags and text colours already in
    // place.
    view.StartGridTransitionToCells(items, duration);
  });
}

// Changes the current grid in place: first the given parts of the style, then the removals, then
// the additions. Either array may be null. The sub-key preview settings and grid_hide_label are
// not touched.
void MivoDrawIncrementGrid(OverlayWindow window, const GridCellRecord* add, int32_t add_count,
                           const MivoOverlayRect* remove, int32_t remove_count, GridStyleRecord style) {
  if (!window) return;
  ControllerRef c = window->controller;
  std::vector<Rect> removed;
  if (remove && remove_count > 0) {
    for (int32_t i = 0; i < remove_count; ++i) {
      removed.push_back({remove[i].origin.x, remove[i].origin.y, remove[i].size.width, remove[i].size.height});
    }
  }
  RunQueued([c, added = MakeGridCellItems(add, add_count), removed = std::move(removed), s = CopyStyle(style)] {
    OverlayView& view = *c->overlay_view;
    // The font has no way to say unchanged: CopyStyle has already turned a missing size into 10,
    // and a missing family means the system font. An increment must therefore repeat the grid's
    // font to keep it.
    ResolveKeptFont(view, view.grid_font, view.cached_grid_font_family, view.cached_grid_font_size, s.family,
                    s.font_size);
    auto set = [&view](Color& field, const std::optional<std::string>& hex, const Color& fallback) {
      if (hex) field = view.ColorFromHex(*hex, fallback);
    };
    auto set_optional = [&view](std::optional<Color>& field, const std::optional<std::string>& hex,
                                const Color& fallback) {
      if (hex) field = view.ColorFromHex(*hex, fallback);
    };
    set(view.grid_background_color, s.background, Color::White());
    set(view.grid_label_background_color, s.label_background, GoldColor(0.8));
    set(view.grid_text_color, s.text, Color::Black());
    set(view.grid_matched_text_color, s.matched_text, kBlue);
    set_optional(view.grid_matched_background_color, s.matched_background, kBlue);
    set_optional(view.grid_matched_border_color, s.matched_border, kBlue);
    set(view.grid_border_color, s.border, kGray);
    // A width of zero or less keeps the current one, whereas a full draw turns it into 1.
    if (s.border_width > 0) view.grid_border_width = s.border_width;
    view.grid_draw_label_background = s.draw_label_background;
    view.grid_label_background_padding_x = s.label_padding_x;
    view.grid_label_background_padding_y = s.label_padding_y;
    view.grid_label_background_border_radius = s.label_radius;
    view.grid_label_background_border_width = s.label_border_width;
    CopyGridColors(view);
    view.CancelGridTransition();
    view.CancelCursorIndicatorTransition();

    GridCells& cells = view.grid_cells;
    // Removal runs before the maps below are built, because erasing shifts the indices they store.
    // It also means an added cell cannot match one that was just removed: moving AA while removing
    // its old rectangle appends AA at the end.
    if (!removed.empty()) {
      std::unordered_set<std::string> keys;
      for (const Rect& r : removed) keys.insert(RectKey(r));
      std::erase_if(cells, [&](const GridCellItemRef& cell) { return keys.contains(RectKey(cell->bounds)); });
    }
    if (!added.empty()) {
      // Each current cell by its rectangle and by its label (the later of
      // equal keys wins), with its index; the maps are not updated while
      // adding.
      std::unordered_map<std::string, std::pair<std::size_t, GridCellItem*>> by_rect, by_label;
      // The stored indices stay valid during the loop over added, since that loop only replaces
      // cells in place or appends.
      for (std::size_t i = 0; i < cells.size(); ++i) {
        by_rect.insert_or_assign(RectKey(cells[i]->bounds), std::pair{i, cells[i].get()});
        if (!cells[i]->label.empty()) by_label.insert_or_assign(cells[i]->label, std::pair{i, cells[i].get()});
      }
      for (const GridCellItemRef& item : added) {
        const std::pair<std::size_t, GridCellItem*>* target = nullptr;
        // The rectangle is tried before the label, so a new label at an existing place replaces
        // the cell there even if another cell already carries that label.
        if (auto r = by_rect.find(RectKey(item->bounds)); r != by_rect.end()) {
          target = &r->second;
        } else if (auto l = by_label.find(item->label); !item->label.empty() && l != by_label.end()) {
          // A cell that moved keeps its label: it takes the place of the
          // cell it was, so its old rectangle does not stay on screen.
          target = &l->second;
        }
        if (!target) {
          cells.push_back(item);
          continue;
        }
        auto [index, cell] = *target;
        // The stored pointer is only compared, never followed, as its cell may be gone by now. If
        // two added cells are both labelled AA and neither matches a rectangle, the first replaces
        // the old AA and the second finds that slot changed.
        if (cells[index].get() == cell) cells[index] = item;  // else it was replaced already: dropped
      }
    }
    view.SetNeedsDisplay(true);
  });
}

// Updates the match state of the current items in place and asks for a pass only if some cell
// changed. Going from S to SD, the cell SA drops from 1 to 0, SD rises to 2 and AA is left alone.
// An empty prefix unmatches every cell.
void MivoUpdateGridMatchPrefix(OverlayWindow window, const char* prefix) {
  if (!window) return;
  ControllerRef c = window->controller;
  RunQueued([c, prefix = CopyText(prefix)] {
    OverlayView& view = *c->overlay_view;
    if (view.grid_cells.empty()) return;
    // The comparison below is on bytes, but the stored length counts UTF-16 units, the same units
    // as the locations of a text layout. A precomposed é is two bytes and one unit.
    const std::size_t units = Utf16Length(prefix);
    bool changed = false;
    for (const GridCellItemRef& cell : view.grid_cells) {
      const bool matches = units > 0 && cell->label.starts_with(prefix);
      const std::int32_t n = matches ? static_cast<std::int32_t>(units) : 0;
      if (matches == cell->is_matched && n == cell->matched_prefix_length) continue;
      cell->is_matched = matches;
      cell->matched_prefix_length = n;
      changed = true;
    }
    if (changed) view.SetNeedsDisplay(true);
  });
}

// Only sets the flag and asks for a pass. RenderGridAtScale does the hiding, and it keeps subgrid
// cells visible whether they match or not.
void MivoSetHideUnmatched(OverlayWindow window, int32_t hide) {
  if (!window) return;
  ControllerRef c = window->controller;
  RunQueued([c, hide] {
    c->overlay_view->hide_unmatched = hide != 0;
    c->overlay_view->SetNeedsDisplay(true);
  });
}

}  // extern "C"

}  // namespace mivo::native::overlay
