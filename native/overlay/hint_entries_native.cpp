// The hint entry points: a full draw, an incremental change by position, the
// typed-prefix highlighting and the search box.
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

// A hint style whose strings the work owns (a null string stays null).
class OwnedHintStyle {
 public:
  // The seven string pointers in record_ still point into the caller's memory after construction.
  // They must not be read from there; Record() swaps in pointers to the owned copies.
  explicit OwnedHintStyle(const HintStyleRecord& s)
      : record_(s),
        family_(CopyOptionalText(s.fontFamily)),
        background_(CopyOptionalText(s.backgroundColor)),
        text_(CopyOptionalText(s.textColor)),
        matched_(CopyOptionalText(s.matchedTextColor)),
        border_(CopyOptionalText(s.borderColor)),
        boundary_background_(CopyOptionalText(s.boundaryBackgroundColor)),
        boundary_border_(CopyOptionalText(s.boundaryBorderColor)) {}

  // The pointers are taken afresh on each call because moving or copying this object can move the
  // string buffers. The record returned borrows from this object, so it must not outlive it.
  HintStyleRecord Record() const {
    HintStyleRecord r = record_;
    r.fontFamily = Ptr(family_);
    r.backgroundColor = Ptr(background_);
    r.textColor = Ptr(text_);
    r.matchedTextColor = Ptr(matched_);
    r.borderColor = Ptr(border_);
    r.boundaryBackgroundColor = Ptr(boundary_background_);
    r.boundaryBorderColor = Ptr(boundary_border_);
    return r;
  }

 private:
  static const char* Ptr(const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; }
  HintStyleRecord record_;
  std::optional<std::string> family_, background_, text_, matched_, border_, boundary_background_, boundary_border_;
};

// Builds new items on each call, with one arrow flag and one placement shared by the whole batch.
// Null records or a count of zero or less give an empty list.
std::vector<HintItemRef> MakeHintItems(const HintRecord* records, int32_t count, bool show_arrow,
                                       int32_t placement) {
  std::vector<HintItemRef> items;
  if (!records || count <= 0) return items;
  items.reserve(static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const HintRecord& r = records[i];
    auto item = std::make_shared<HintItem>();
    item->label = CopyText(r.label);
    item->position = {r.position.x, r.position.y};
    item->size = {r.size.width, r.size.height};
    item->matched_prefix_length = r.matchedPrefixLength;
    item->show_arrow = show_arrow;
    item->placement = placement;
    items.push_back(std::move(item));
  }
  return items;
}

// Turns a point into a text key with six decimals, so hints are matched by position and not by
// identity. The point 100,200 gives "100.000000,200.000000", and two points that agree to six
// decimals count as the same place.
std::string PositionKey(Point p) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.6f,%.6f", p.x, p.y);
  return buf;
}

// Whether the label begins with the prefix, and the matched length it gives.
std::int32_t MatchedLength(const std::string& label, const std::string& prefix, std::size_t prefix_units) {
  // It is all or nothing: against the prefix "SF" the label "SA" gives 0, not 1. The test on
  // prefix_units is needed because every label starts with an empty prefix.
  return prefix_units > 0 && label.starts_with(prefix) ? static_cast<std::int32_t>(prefix_units) : 0;
}

}  // namespace

extern "C" {

// Null hints leave the view as it is, whereas a non-null array with a count of 0 clears the hints
// and still applies the style.
void MivoDrawHints(OverlayWindow window, const HintRecord* hints, int32_t count, HintStyleRecord style) {
  if (!window || !hints) return;
  // The captured reference keeps the controller alive until the work has run, even if the window
  // lets go of it first.
  ControllerRef c = window->controller;
  auto items = MakeHintItems(hints, count, style.showArrow != 0, style.placement);
  RunAtOnceOrQueued([c, items = std::move(items), owned = OwnedHintStyle(style)] {
    OverlayView& view = *c->overlay_view;
    const HintStyleRecord s = owned.Record();
    // The old items are dropped whole and not updated, so the next pass finds new item pointers
    // and measures each labelled hint again.
    view.hints.clear();
    view.ApplyStyle(s);
    view.hints.insert(view.hints.end(), items.begin(), items.end());
    view.SetNeedsDisplay(true);
    ReassertOverlayVisibility(c.get(), /*force_display=*/s.forceFlush != 0);
  });
}

// Either list may be null or empty; the style is applied all the same. Strings are copied on the
// calling thread, and the view is touched only inside the queued work.
void MivoDrawIncrementHints(OverlayWindow window, const HintRecord* add, int32_t add_count,
                            const MivoOverlayPoint* remove, int32_t remove_count, HintStyleRecord style) {
  if (!window) return;
  ControllerRef c = window->controller;
  auto added = MakeHintItems(add, add_count, style.showArrow != 0, style.placement);
  std::vector<Point> removed;
  if (remove && remove_count > 0) {
    for (int32_t i = 0; i < remove_count; ++i) removed.push_back({remove[i].x, remove[i].y});
  }
  const double size = style.fontSize > 0 ? style.fontSize : 10;
  std::optional<std::string> family = CopyOptionalText(style.fontFamily);
  // An empty family means the same as a null one. Folding both into no value keeps the font cache
  // check below from seeing a change between them.
  if (family && family->empty()) family.reset();
  struct Colors {
    std::optional<std::string> background, text, matched, border, boundary_background, boundary_border;
  } colors{CopyOptionalText(style.backgroundColor),         CopyOptionalText(style.textColor),
           CopyOptionalText(style.matchedTextColor),        CopyOptionalText(style.borderColor),
           CopyOptionalText(style.boundaryBackgroundColor), CopyOptionalText(style.boundaryBorderColor)};
  // Clearing the pointers in the captured copy means the work holds nothing that points into the
  // caller's memory.
  HintStyleRecord numbers = style;  // the work reads only the numbers
  numbers.fontFamily = numbers.backgroundColor = numbers.textColor = numbers.matchedTextColor = nullptr;
  numbers.borderColor = numbers.boundaryBackgroundColor = numbers.boundaryBorderColor = nullptr;
  RunQueued([c, added = std::move(added), removed = std::move(removed), size, family = std::move(family),
             colors = std::move(colors), style = numbers] {
    OverlayView& view = *c->overlay_view;
    // The font is looked up again only when the requested family or size differs from the last
    // request. The family is cached even if it does not resolve, so repeating it keeps the bold
    // system font without another lookup.
    if (family != view.cached_hint_font_family || size != view.cached_hint_font_size) {
      FontRef font = family ? view.ResolveFont(*family, size, true) : nullptr;
      view.hint_font = font ? font : appkit::BoldSystemFont(size);
      view.cached_hint_font_family = family;
      view.cached_hint_font_size = size;
    }
    const Color blue = appkit::SystemBlueColor();
    // A null colour leaves the view's field unchanged; the fallback plays a part only when a
    // string was given.
    auto set = [&view](Color& field, const std::optional<std::string>& hex, const Color& fallback) {
      if (hex) field = view.ColorFromHex(*hex, fallback);
    };
    set(view.hint_background_color, colors.background, GoldColor(0.95));
    set(view.hint_text_color, colors.text, Color::Black());
    set(view.hint_matched_text_color, colors.matched, blue);
    set(view.hint_border_color, colors.border, Color::Black());
    set(view.hint_boundary_background_color, colors.boundary_background, blue.WithAlpha(0.08));
    set(view.hint_boundary_border_color, colors.boundary_border, blue.WithAlpha(0.45));
    // A negative radius or padding is stored as it is and resolved when the hint is laid out,
    // since the result depends on the text or font size. A negative border width becomes 1 here,
    // while 0 stays 0 and draws no border.
    view.hint_border_radius = style.borderRadius;
    view.hint_border_width = style.borderWidth < 0 ? 1 : style.borderWidth;
    view.hint_padding_x = style.paddingX;
    view.hint_padding_y = style.paddingY;
    view.hint_boundary_highlight_enabled = style.boundaryHighlightEnabled != 0;
    view.hint_boundary_border_width = style.boundaryBorderWidth < 0 ? 1 : style.boundaryBorderWidth;
    // PlaceBoundaryLayer limits this radius only from above, so a negative value has to be
    // replaced before it is stored.
    view.hint_boundary_border_radius = style.boundaryBorderRadius < 0 ? 4 : style.boundaryBorderRadius;

    // Removals come before additions. A point in both lists therefore loses its old hint and gets
    // the new one at the end of the list, not at the old index.
    if (!removed.empty()) {
      std::unordered_set<std::string> keys;
      for (Point p : removed) keys.insert(PositionKey(p));
      std::erase_if(view.hints, [&](const HintItemRef& h) { return keys.contains(PositionKey(h->position)); });
    }
    if (!added.empty()) {
      // Each current hint by its key (the later of equal keys wins), with its
      // index; the map is not updated while adding.
      std::unordered_map<std::string, std::pair<std::size_t, HintItem*>> at;
      for (std::size_t i = 0; i < view.hints.size(); ++i) {
        // The raw pointer is there to be compared, not followed: the hint it names may already be
        // freed once its slot has been replaced.
        at.insert_or_assign(PositionKey(view.hints[i]->position), std::pair{i, view.hints[i].get()});
      }
      // If two added hints share the point of a current hint at index 2, the first takes index 2
      // and the second finds another pointer there and is dropped. Indexes stay valid because this
      // loop replaces or appends but does not erase.
      for (const HintItemRef& item : added) {
        auto it = at.find(PositionKey(item->position));
        if (it == at.end()) {
          view.hints.push_back(item);
          continue;
        }
        auto [index, hint] = it->second;
        if (view.hints[index].get() == hint) view.hints[index] = item;  // else it was replaced already: dropped
      }
    }
    view.SetNeedsDisplay(true);
  });
}

// Changes the items in place, so their pointers stay the same. RenderHintsAtScale notices the
// change by comparing the matched length with the one its layer last used.
void MivoUpdateHintMatchPrefix(OverlayWindow window, const char* prefix) {
  if (!window) return;
  ControllerRef c = window->controller;
  RunQueued([c, prefix = CopyText(prefix)] {
    OverlayView& view = *c->overlay_view;
    // The length is counted in UTF-16 units because HintStringForLabel turns it back into a byte
    // offset before colouring.
    const std::size_t units = Utf16Length(prefix);
    bool changed = false;
    for (const HintItemRef& hint : view.hints) {
      const std::int32_t n = MatchedLength(hint->label, prefix, units);
      if (n == hint->matched_prefix_length) continue;
      hint->matched_prefix_length = n;
      changed = true;
    }
    if (changed) view.SetNeedsDisplay(true);
  });
}

void MivoDrawHintSearchInput(OverlayWindow window, SearchInputRecord input, SearchInputStyleRecord style) {
  if (!window) return;
  ControllerRef c = window->controller;
  // A new item is made for each call, even for the same query, and RenderSearchInputAtScale relies
  // on the new pointer to see that the box changed.
  auto item = std::make_shared<SearchInputItem>();
  item->query = CopyText(input.query);
  item->result_count = input.resultCount;
  item->position = {input.position.x, input.position.y};
  item->width = input.width;
  struct Strings {
    std::string family, background, text, border;
  } strings{CopyText(style.fontFamily), CopyText(style.backgroundColor), CopyText(style.textColor),
            CopyText(style.borderColor)};
  // The captured style still carries the caller's string pointers, so the work may read only its
  // numbers and must take text from strings.
  RunQueued([c, item = std::move(item), strings = std::move(strings), style] {
    OverlayView& view = *c->overlay_view;
    view.search_input = item;
    const double size = style.fontSize > 0 ? style.fontSize : 10;
    FontRef font = strings.family.empty() ? nullptr : view.ResolveFont(strings.family, size, false);
    view.search_input_font = font ? font : appkit::SystemFont(size);
    // Unlike an incremental hint draw, each call sets all three colours, so a colour left out does
    // not keep the previous box's value.
    view.search_input_background_color = view.ColorFromHex(strings.background, Color::White().WithAlpha(0.95));
    view.search_input_text_color = view.ColorFromHex(strings.text, Color::Black());
    view.search_input_border_color = view.ColorFromHex(strings.border, Color::Black());
    // Negative radius and paddings are kept and resolved at layout time. A border width of zero or
    // less draws no border.
    view.search_input_border_radius = style.borderRadius;
    view.search_input_border_width = style.borderWidth;
    view.search_input_padding_x = style.paddingX;
    view.search_input_padding_y = style.paddingY;
    view.SetNeedsDisplay(true);
  });
}

// Only the item is dropped here; the layer is removed by the next RenderSearchInputAtScale pass,
// which the display request leads to.
void MivoHideHintSearchInput(OverlayWindow window) {
  if (!window) return;
  ControllerRef c = window->controller;
  RunQueued([c] {
    c->overlay_view->search_input.reset();
    c->overlay_view->SetNeedsDisplay(true);
  });
}

}  // extern "C"

}  // namespace mivo::native::overlay
