/*
 * Turns label text into positioned glyph layers. Text is shaped into a layout of characters and x
 * offsets, and each character is drawn once into a bitmap; both are cached in a glyph set chosen
 * by font, colour and scale. SetLabel takes a layout and gives each character a layer, then
 * PlaceLabel positions those layers and an optional badge, so SetLabel has to come first.
 * PrepareLayoutsOfTexts can fill the layout cache beforehand by shaping many ASCII texts as one
 * line.
 */
#include "native/overlay/glyphs_native.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_set>

#include "internal/strutil/strutil.hpp"
#include "native/overlay/strings_native.hpp"
#include "native/overlay/view_native.hpp"

namespace mivo::native::overlay {
namespace {

// Marks a UTF-16 unit at which no glyph starts.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Space in points on each side of a glyph bitmap, for ink that reaches beyond the measured box;
// PlaceLabel subtracts it again.
constexpr double kGlyphMargin = 2;
constexpr const char* kZeroWidthSpace = "\xE2\x80\x8B";

// The UTF-16 index of every byte offset of the text (and of its end).
std::vector<std::size_t> Utf16Indices(std::string_view text) {
  // Each byte of a character gets the index of its first unit. For "aé😀" the result is 0, 1, 1, 2,
  // 2, 2, 2, 4: the emoji takes four bytes and two units.
  std::vector<std::size_t> out(text.size() + 1, 0);
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The bound on at + k keeps a sequence cut off at the end of the text from writing past the
    // array.
    for (std::size_t k = 0; k < len && at + k <= text.size(); ++k) out[at + k] = units;
    units += len == 4 ? 2 : 1;
    at += len;
  }
  out[text.size()] = units;
  return out;
}

Size LineSize(const ct::Line& line) { return {line.width, line.ascent + line.descent + line.leading}; }

// At scale 2, 10.3 becomes 20.6 pixels, rounds to 21 and returns as 10.5.
double RoundToPixel(double v, double scale) { return std::round(v * scale) / scale; }

}  // namespace

// --- cache and layer classes

MivoTextLayoutRef LayoutCache::Find(const std::string& text) const {
  auto it = map_.find(text);
  return it == map_.end() ? nullptr : it->second;
}

void LayoutCache::Store(const std::string& text, MivoTextLayoutRef layout) {
  auto [it, fresh] = map_.insert_or_assign(text, std::move(layout));
  // Replacing a layout keeps the text's place in the queue. Eviction follows first insertion, not
  // last use, and a second queue entry would break the match between order_ and map_.
  if (!fresh) return;
  order_.push_back(text);
  while (map_.size() > limit_ && !order_.empty()) {
    map_.erase(order_.front());
    order_.pop_front();
  }
}

std::string MivoLabelLayer::DumpDetails() const {
  std::string s = layers::QuoteText(text);
  if (matched_glyph_set && matched_prefix_length > 0) s += " matched=" + std::to_string(matched_prefix_length);
  return s;
}

// --- layout functions

void GlyphOffsetsForLine(const ct::Line& line, std::string_view text, double* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = kNaN;
  const std::vector<std::size_t> index = Utf16Indices(text);
  for (const ct::Run& run : line.runs) {
    for (std::size_t g = 0; g < run.glyphs.size(); ++g) {
      if (run.glyphs[g] == ct::kNullGlyph || run.offsets[g] >= text.size()) continue;
      const std::size_t i = index[run.offsets[g]];
      // When several glyphs belong to one unit, the first one sets its position. Units inside a
      // ligature keep NaN.
      if (i < n && std::isnan(out[i])) out[i] = run.positions[g];
    }
  }
}

MivoTextLayoutRef MakeTextLayout(std::string_view text, const double* xs, double width, double height) {
  auto layout = std::make_shared<MivoTextLayout>();
  layout->size = {width, height};
  // Reads xs[0] even for empty text, so the caller must pass at least one element.
  const double base = std::isnan(xs[0]) ? 0 : xs[0];
  for (const ComposedSequence& seq : ComposedSequences(text)) {
    const double x = xs[seq.utf16_index];
    // A sequence without a position joins the character before it. For "afib" with xs 40, 47, NaN,
    // 60 the characters are "a", "fi", "b", the locations 0, 1, 3 and the offsets 0, 7, 20.
    if (!layout->characters.empty() && std::isnan(x)) {
      layout->characters.back() += std::string(seq.text);
      continue;
    }
    layout->characters.emplace_back(seq.text);
    layout->locations.push_back(seq.utf16_index);
    layout->offsets.push_back(std::isnan(x) ? 0 : x - base);
  }
  return layout;
}

// --- the view's cache

MivoGlyphSetRef OverlayView::GlyphSetForFont(const FontRef& font, const std::optional<Color>& color, double scale) {
  if (!font || !color) return nullptr;
  char key[512];
  // The key holds rounded values, so colours or sizes that differ only beyond these decimals share
  // a set.
  std::snprintf(key, sizeof key, "%s|%.3f|%.4f,%.4f,%.4f,%.4f|%.2f", font->PostScriptName().c_str(), font->Size(),
                color->red, color->green, color->blue, color->alpha, scale);
  if (auto it = glyph_sets.find(key); it != glyph_sets.end()) return it->second;
  // Drops the whole cache at the limit. Labels keep the sets they hold, but the next lookup makes
  // a new set, which SetLabel sees as a change.
  if (glyph_sets.size() >= kMaxGlyphSets) glyph_sets.clear();
  auto set = std::make_shared<MivoGlyphSet>();
  set->font = font;
  set->color = *color;
  set->scale = scale;
  glyph_sets.emplace(key, set);
  return set;
}

MivoGlyphRef OverlayView::Glyph(const std::string& character, MivoGlyphSet& set) {
  if (auto it = set.glyphs.find(character); it != set.glyphs.end()) return it->second;
  const layers::AttributedText text(character, set.font, set.color);
  const Size size = text.Measure();
  // Whole pixels, rounded up: a width of 7.2 at scale 2 gives (7.2 + 4) * 2 = 22.4, so 23 pixels.
  const int w = static_cast<int>(std::ceil((size.width + 2 * kGlyphMargin) * set.scale));
  const int h = static_cast<int>(std::ceil((size.height + 2 * kGlyphMargin) * set.scale));
  auto ctx = layers::BitmapContext::Create(w, h, 8, layers::kBitmapPremultipliedFirstLittle32);
  if (!ctx) return nullptr;  // nothing stored: a later call tries again
  ctx->SetAllowsFontSmoothing(true);
  ctx->SetShouldSmoothFonts(true);
  ctx->Scale(set.scale, set.scale);
  ctx->SaveState();
  ctx->DrawText(text, {kGlyphMargin, kGlyphMargin});
  ctx->RestoreState();
  layers::ImageRef image = ctx->MakeImage();
  if (!image) return nullptr;
  // The size in points comes from the rounded pixels, 23 / 2 = 11.5 in that case, so the layer
  // shows the bitmap without stretching it.
  auto glyph = std::make_shared<const MivoGlyph>(MivoGlyph{image, {w / set.scale, h / set.scale}});
  set.glyphs.emplace(character, glyph);
  return glyph;
}

MivoTextLayoutRef OverlayView::LayoutOfText(const std::string& text, MivoGlyphSet& set) {
  if (auto found = set.layouts.Find(text)) return found;
  // At least one element, because MakeTextLayout reads the first.
  const std::size_t n = std::max<std::size_t>(Utf16Length(text), 1);
  std::vector<double> xs(n, kNaN);
  Size size;
  // Without a line every position stays NaN, so the whole text becomes one character at offset 0
  // with an empty size.
  if (auto line = ct::CreateLine(text, set.font)) {
    GlyphOffsetsForLine(*line, text, xs.data(), n);
    if (!text.empty()) size = LineSize(*line);
  }
  MivoTextLayoutRef layout = MakeTextLayout(text, xs.data(), size.width, size.height);
  set.layouts.Store(text, layout);
  return layout;
}

void OverlayView::PrepareLayoutsOfTexts(const std::vector<std::string>& texts, MivoGlyphSet& set) {
  std::vector<const std::string*> batch;
  std::unordered_set<std::string_view> seen;
  for (const std::string& t : texts) {
    // ASCII only, because the loop below uses byte lengths as unit counts. The views in seen point
    // into texts, which outlives them.
    if (t.empty() || !strutil::IsASCII(t) || set.layouts.Find(t) || !seen.insert(t).second) continue;
    batch.push_back(&t);
  }
  // A single text would gain nothing; LayoutOfText shapes it when it is needed.
  if (batch.size() <= 1) return;
  // One line of every text, joined by zero-width spaces: the separator's x
  // is where the text before it ends.
  std::string joined;
  for (const std::string* t : batch) {
    if (!joined.empty()) joined += kZeroWidthSpace;
    joined += *t;
  }
  const auto line = ct::CreateLine(joined, set.font);
  // The height comes from a line without separators and is used for the whole batch.
  const auto first = ct::CreateLine(*batch.front(), set.font);
  if (!line || !first) return;
  const std::size_t m = Utf16Length(joined);
  std::vector<double> xs(m + 1, kNaN);
  GlyphOffsetsForLine(*line, joined, xs.data(), m);
  // The last text has no separator after it, so the line's width serves as its end.
  xs[m] = line->width;
  const double height = LineSize(*first).height;
  std::size_t s = 0;
  for (const std::string* t : batch) {
    // For "ab" and "c", m is 4: "ab" runs from xs[0] to the separator at xs[2], then s becomes 3
    // and "c" runs from xs[3] to xs[4].
    const std::size_t k = t->size();  // ASCII: one unit per byte
    const double start = xs[s], end = xs[s + k];
    // A text with an unknown start or end is skipped and left to LayoutOfText.
    if (!std::isnan(start) && !std::isnan(end)) set.layouts.Store(*t, MakeTextLayout(*t, &xs[s], end - start, height));
    s += k + 1;
  }
}

std::shared_ptr<MivoLabelLayer> OverlayView::MakeLabelLayer() {
  auto l = std::make_shared<MivoLabelLayer>();
  l->SetDelegate(layer_drawer);
  // Position then means the layer's corner, not its centre.
  l->SetAnchorPoint({0, 0});
  return l;
}

void OverlayView::SetLabel(MivoLabelLayer& label, const std::string& text, const MivoGlyphSetRef& glyphs,
                           const MivoGlyphSetRef& matched_glyphs, std::int32_t p) {
  if (!glyphs) return;
  MivoTextLayoutRef layout = LayoutOfText(text, *glyphs);
  // Comparing pointers is enough because the caches return the same object for the same input; an
  // unchanged label keeps its layers untouched.
  if (label.layout == layout && label.glyph_set == glyphs && label.matched_glyph_set == matched_glyphs &&
      label.matched_prefix_length == p) {
    return;
  }
  label.layout = layout;
  label.glyph_set = glyphs;
  label.matched_glyph_set = matched_glyphs;
  label.matched_prefix_length = p;
  label.text = text;
  const std::size_t c = layout->characters.size();
  while (label.glyph_layers.size() > c) {
    label.glyph_layers.back()->RemoveFromSuperlayer();
    label.glyph_layers.pop_back();
  }
  while (label.glyph_layers.size() < c) {
    auto g = MakePlainLayer();
    label.AddSublayer(g);
    label.glyph_layers.push_back(std::move(g));
  }
  bool plain_only = true;
  // A prefix longer than the text matches nothing: "ab" with p = 3 stays plain, while with p = 2
  // both characters are matched.
  if (matched_glyphs && p > 0) plain_only = Utf16Length(text) < static_cast<std::size_t>(p);
  for (std::size_t i = 0; i < c; ++i) {
    // A merged character takes the colour of its first unit, so "fi" at location 1 is wholly
    // matched when p is 2. Offsets still come from the plain set's layout.
    MivoGlyphSet& set =
        !plain_only && layout->locations[i] < static_cast<std::size_t>(p) ? *matched_glyphs : *glyphs;
    MivoGlyphRef glyph = Glyph(layout->characters[i], set);
    layers::Layer& g = *label.glyph_layers[i];
    g.SetName(layout->characters[i]);
    // Layers are reused, so a failed glyph must clear the old image and bounds.
    g.SetContents(glyph ? glyph->image : nullptr);
    g.SetContentsScale(set.scale);
    g.SetBounds(glyph ? Rect{0, 0, glyph->size.width, glyph->size.height} : Rect{});
  }
}

void OverlayView::PlaceLabel(MivoLabelLayer& label, Point text_origin, const Rect& badge_rect,
                             const std::optional<Color>& fill, const std::optional<Color>& border,
                             double border_width, double radius, Point parent_origin, double scale, bool snap) {
  const Size text_size = label.layout ? label.layout->size : Size{};
  Rect extent{text_origin.x, text_origin.y, text_size.width, text_size.height};
  const bool has_badge = badge_rect.width > 0 && badge_rect.height > 0;
  if (has_badge) {
    const double x0 = std::min(extent.x, badge_rect.x), y0 = std::min(extent.y, badge_rect.y);
    const double x1 = std::max(extent.x + extent.width, badge_rect.x + badge_rect.width);
    const double y1 = std::max(extent.y + extent.height, badge_rect.y + badge_rect.height);
    // The frame covers text and badge: text at (10, 10) of 30 x 12 and a badge at (6, 8) of 38 x
    // 16 give (6, 8) of 38 x 16.
    extent = {x0, y0, x1 - x0, y1 - y0};
  }
  if (snap) {
    // Rounds outward so that nothing is cut: at scale 2 a span from 10.3 to 40.3 becomes 10 to
    // 40.5.
    const double x0 = std::floor(extent.x * scale) / scale, y0 = std::floor(extent.y * scale) / scale;
    const double x1 = std::ceil((extent.x + extent.width) * scale) / scale;
    const double y1 = std::ceil((extent.y + extent.height) * scale) / scale;
    extent = {x0, y0, x1 - x0, y1 - y0};
  }
  label.SetFrame({extent.x - parent_origin.x, extent.y - parent_origin.y, extent.width, extent.height});
  label.SetHidden(false);
  if (!has_badge) {
    // Hidden rather than removed, so that a later call can reuse it.
    if (label.badge) label.badge->SetHidden(true);
  } else {
    if (!label.badge) {
      label.badge = MakePlainLayer();
      label.badge->SetName("badge");
      // Index 0 puts the badge behind the glyph layers.
      label.InsertSublayer(label.badge, 0);
    }
    layers::Layer& b = *label.badge;
    b.SetHidden(false);
    b.SetFrame({badge_rect.x - extent.x, badge_rect.y - extent.y, badge_rect.width, badge_rect.height});
    b.SetBackgroundColor(fill);
    b.SetCornerRadius(radius);
    b.SetBorderWidth(border ? std::max(0.0, border_width) : 0);
    b.SetBorderColor(border);
  }
  if (label.glyph_layers.empty() || !label.layout) return;
  double y = text_origin.y - kGlyphMargin;
  if (snap) y = RoundToPixel(y, scale);
  for (std::size_t i = 0; i < label.glyph_layers.size() && i < label.layout->offsets.size(); ++i) {
    double x = label.layout->offsets[i] + text_origin.x - kGlyphMargin;
    // Each glyph is rounded from its exact offset, so rounding errors do not add up along the
    // text.
    if (snap) x = RoundToPixel(x, scale);
    label.glyph_layers[i]->SetPosition({x - extent.x, y - extent.y});
  }
}

}  // namespace mivo::native::overlay
