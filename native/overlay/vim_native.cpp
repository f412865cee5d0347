/*
 * Draws a modal editing display into an overlay window as a stack of layers. MivoDrawVim copies
 * the caller's records into a Scene, and a queued step hands that to Draw, which resolves colours
 * and fonts, empties the view's vim_root and fills it again from back to front. MivoClearVim
 * empties the same root through the same queue. Rectangles stay y downwards in Scene; Draw flips
 * each one as it uses it, and from there on y runs upwards. A notice box finds its way from one
 * draw to the next by its layer name, which holds its text.
 */
#include "native/overlay/vim_native.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "macshim/appkit/fonts.hpp"
#include "native/overlay/controller_native.hpp"
#include "native/overlay/mainthread_native.hpp"
#include "native/overlay/mouseaction_native.hpp"
#include "native/overlay/strings_native.hpp"
#include "native/overlay/view_native.hpp"

namespace mivo::native::overlay {
namespace {

using LayerRef = std::shared_ptr<layers::Layer>;

constexpr const char* kEllipsis = "\u2026";

// What a draw keeps of the caller's scene and style.
struct Scene {
  Rect region, cursor, container, block;
  bool pending = false;
  // labels and label_bounds are paired by index but filled separately, so their lengths can
  // differ; Draw stops at the shorter.
  std::vector<Rect> selection, matches, label_bounds;
  std::vector<std::string> labels;
  // An index into matches. -1, like any other value outside the list, leaves every match
  // underlined and none boxed.
  std::int32_t current_match = -1;
  std::string mode, status, status_right, lens_before, lens_at, lens_after, notice;
  std::int32_t mode_kind = 0;
  bool status_typed = false;
  double font_size = 13, badge_font_size = 13;
  double badge_border_width = 0, badge_padding_x = 0, badge_padding_y = 0;
  std::int32_t badge_border_radius = -1;
  std::string font_family, badge_font_family;
  // Colours stay as text until Draw, where each is parsed with a fallback of its own.
  std::string cursor_color, selection_color, match_color, container_color, status_background, status_text,
      badge_background, badge_text, badge_border, mode_color, visual_mode_color, on_mode_color;
};

Rect RectOf(const MivoOverlayRect& r) { return {r.origin.x, r.origin.y, r.size.width, r.size.height}; }
// Written as a negated "greater than" so that a NaN width or height counts as empty too.
bool Empty(const Rect& r) { return !(r.width > 0) || !(r.height > 0); }

// The count is checked before the cast: a negative one would turn into a huge size in reserve.
std::vector<Rect> MakeRectValues(const MivoOverlayRect* rects, std::int32_t count) {
  std::vector<Rect> out;
  if (!rects || count <= 0) return out;
  out.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) out.push_back(RectOf(rects[i]));
  return out;
}

// The frame is in the coordinates of whichever layer the box is then added to, y upwards.
LayerRef MakeBoxLayer(const Color& fill, const Color& border, double border_width, double radius, const Rect& frame) {
  auto layer = layers::Layer::Create();
  layer->SetFrame(frame);
  layer->SetBackgroundColor(fill);
  layer->SetBorderColor(border);
  layer->SetBorderWidth(border_width);
  layer->SetCornerRadius(radius);
  return layer;
}

// Shared by the jump labels, the lens and the notice box. The status bar takes only the border
// colour from it, for its top line and for an unfilled mode pill.
struct BadgeStyle {
  FontRef font, bold_font;
  Color background, text, border;
  double border_width = 0, padding_x = 0, padding_y = 0;
  std::int32_t radius = -1;
};

// The radius never exceeds half the shorter side. A 40 x 10 box has a half of 5, so a radius of 8
// becomes 5 and a negative one min(5, 6) = 5; a 40 x 30 box with a negative radius gets 6.
LayerRef MakeRoundedBoxLayer(const Rect& frame, const BadgeStyle& s) {
  const double half = 0.5 * std::min(frame.width, frame.height);
  const double r = s.radius >= 0 ? std::min<double>(s.radius, half) : std::min(half, 6.0);
  return MakeBoxLayer(s.background, s.border, s.border_width, r, frame);
}

// The colour is a filler, as only the size is used. The result is not rounded: callers that sum
// several pieces round the sum once.
Size Measure(const std::string& text, const FontRef& font) {
  return layers::AttributedText(text, font, Color::Black()).Measure();
}
// Rounds up, so a frame made from the result is not smaller than the text measured for it.
Size Ceil(Size s) { return {std::ceil(s.width), std::ceil(s.height)}; }

std::shared_ptr<layers::TextLayer> MakeText(const std::string& text, const FontRef& font, const Color& color,
                                            const Rect& frame, double scale) {
  auto layer = layers::TextLayer::Create();
  layer->SetString(text);
  layer->SetFont(font);
  layer->SetFontSize(font ? font->Size() : 13);
  layer->SetForegroundColor(color);
  layer->SetContentsScale(scale);
  layer->SetFrame(frame);
  return layer;
}

// A family that resolves wins; the system fonts are reached only when ResolveNamedFont gives
// nothing, and there monospaced is tested before bold, which is passed on as the weight.
FontRef ResolvedFont(const std::string& family, double size, bool bold, bool monospaced) {
  if (FontRef f = ResolveNamedFont(family, size, bold)) return f;
  if (monospaced) return appkit::MonospacedSystemFont(size, bold);
  return bold ? appkit::BoldSystemFont(size) : appkit::SystemFont(size);
}

// The status cut to n UTF-16 units (widened to whole characters) with the
// ellipsis on the cut side.
std::string Elided(const std::string& text, std::size_t n, bool keep_end) {
  // Each sequence's text points into the string itself, so pointer differences give byte offsets
  // for substr, while utf16_index counts in the same units as n.
  const auto seqs = ComposedSequences(text);
  const std::size_t total = Utf16Length(text);
  if (keep_end) {
    // The min keeps this unsigned subtraction from wrapping when n is larger than the text.
    const std::size_t start = total - std::min(n, total);
    std::size_t byte = text.size();
    // Walks back to the sequence that holds unit `start` and keeps it whole. For "abcd" and n = 2,
    // start is 2, the walk stops at "c" and the result is the ellipsis and "cd".
    for (auto it = seqs.rbegin(); it != seqs.rend(); ++it) {
      byte = static_cast<std::size_t>(it->text.data() - text.data());
      if (it->utf16_index <= start) break;
    }
    return kEllipsis + text.substr(byte);
  }
  std::size_t end = 0;
  // A sequence that begins before n is taken whole, so the cut never splits a character: with n =
  // 1 and a leading character of two units, both units stay.
  for (const ComposedSequence& s : seqs) {
    if (s.utf16_index >= n) break;
    end = static_cast<std::size_t>(s.text.data() - text.data()) + s.text.size();
  }
  return text.substr(0, end) + kEllipsis;
}

// A status piece cut at the maximum width.
void AddStatusText(layers::Layer& bar, const std::string& text, const FontRef& font, const Color& color, double x,
                   double max_width, double scale) {
  // The frame given to MakeText is replaced just below by one that starts at the bar's bottom
  // edge, is 6 taller than the text and no wider than max_width. The bar is 12 taller than a line,
  // which leaves 6 above.
  const Size t = Ceil(Measure(text, font));
  auto layer = MakeText(text, font, color, {x, 6, t.width, t.height}, scale);
  layer->SetFrame({x, 0, std::min(t.width, max_width), 6 + t.height});
  bar.AddSublayer(layer);
}

// Runs inside the queued step. Layers added later lie over earlier ones, so the order of the
// blocks below is the stacking order: block and container frames, selection, matches, cursor,
// labels, lens, status bar, notice.
void Draw(OverlayView& view, const Scene& s) {
  // The root is made at the first draw and kept from then on; later draws and clears only change
  // its sublayers.
  if (!view.vim_root) {
    view.vim_root = view.MakeContainerLayer();
    view.vim_root->SetName("vim");
  }
  layers::Layer& root = *view.vim_root;

  const Color cursor = ColorFromHexString(s.cursor_color.c_str(), appkit::SystemBlueColor());
  const Color selection = ColorFromHexString(s.selection_color.c_str(), appkit::SelectedTextBackgroundColor());
  const Color match = ColorFromHexString(s.match_color.c_str(), appkit::SystemYellowColor());
  // The fallback is clear, so without a usable container colour the block and container frames are
  // still added but do not show.
  const Color container = ColorFromHexString(s.container_color.c_str(), Color::Clear());
  const Color status_background =
      ColorFromHexString(s.status_background.c_str(), appkit::WindowBackgroundColor());
  const Color status_text = ColorFromHexString(s.status_text.c_str(), appkit::LabelColor());
  const Color mode_color = ColorFromHexString(s.mode_color.c_str(), appkit::SystemBlueColor());
  const Color visual_color = ColorFromHexString(s.visual_mode_color.c_str(), appkit::SystemPurpleColor());
  const Color on_mode = ColorFromHexString(s.on_mode_color.c_str(), Color::White());
  BadgeStyle badge;
  badge.background = ColorFromHexString(s.badge_background.c_str(), appkit::WindowBackgroundColor());
  badge.text = ColorFromHexString(s.badge_text.c_str(), appkit::LabelColor());
  badge.border = ColorFromHexString(s.badge_border.c_str(), Color::Clear());
  badge.border_width = s.badge_border_width;
  badge.padding_x = s.badge_padding_x;
  badge.padding_y = s.badge_padding_y;
  badge.radius = s.badge_border_radius;
  const FontRef text_font = ResolvedFont(s.font_family, s.font_size, false, true);
  const FontRef bold_text_font = ResolvedFont(s.font_family, s.font_size, true, true);
  badge.font = ResolvedFont(s.badge_font_family, s.badge_font_size, false, false);
  badge.bold_font = ResolvedFont(s.badge_font_family, s.badge_font_size, true, false);
  const Rect bounds = view.bounds();
  const double height = bounds.height;
  const double scale = view.CurrentBackingScaleFactor();
  // Turns y downwards into y upwards by measuring from the rectangle's lower edge: in a view 1000
  // high, a rectangle at y 50 and 12 high lands at 1000 - 50 - 12 = 938.
  const auto flip = [&](const Rect& r) { return Rect{r.x, height - r.y - r.height, r.width, r.height}; };

  // Lives to the end of the function. Without it, removing and adding layers would set off the
  // implicit fade animations at every draw.
  layers::ScopedTransaction transaction(/*disable_actions=*/true);
  const std::string notice_name = "notice:" + s.notice;
  // Must be looked up before the root is emptied; this reference then keeps the box alive while it
  // has no parent. With no notice the search is skipped and an earlier box goes with the other
  // layers.
  LayerRef old_notice;
  if (!s.notice.empty()) {
    for (const LayerRef& l : root.sublayers()) {
      if (l->name() == notice_name) old_notice = l;
    }
  }
  while (!root.sublayers().empty()) root.sublayers().back()->RemoveFromSuperlayer();

  if (!Empty(s.block)) {
    // Grown by 12 at the sides and 10 above and below, with a third of the container colour's
    // alpha: 48/255 becomes 16/255. Being wider than the container's margins, it stays visible
    // around it when both rectangles coincide.
    const Rect b = flip(s.block);
    root.AddSublayer(MakeBoxLayer(Color::Clear(), container.WithAlpha(container.alpha / 3), 1, 6,
                                  {b.x - 12, b.y - 10, b.width + 24, b.height + 20}));
  }
  if (!Empty(s.container)) {
    const Rect c = flip(s.container);
    root.AddSublayer(
        MakeBoxLayer(Color::Clear(), container, 1, 6, {c.x - 6, c.y - 4, c.width + 12, c.height + 8}));
  }
  for (const Rect& r : s.selection) root.AddSublayer(MakeBoxLayer(selection, Color::Clear(), 0, 2, flip(r)));
  for (std::size_t i = 0; i < s.matches.size(); ++i) {
    const Rect m = flip(s.matches[i]);
    // Compared as signed 64-bit numbers, so a negative current_match equals no index.
    if (static_cast<std::int64_t>(i) == s.current_match) {
      // WithAlpha sets the tint to 0.35 whatever alpha the match colour has; the border keeps the
      // colour as given.
      root.AddSublayer(MakeBoxLayer(match.WithAlpha(0.35), match, 1, 2, m));
    } else {
      // An underline 2 high, lying half below and half above the match's bottom edge.
      root.AddSublayer(MakeBoxLayer(match, Color::Clear(), 0, 0, {m.x, m.y - 1, m.width, 2}));
    }
  }
  if (!Empty(s.cursor)) {
    const Rect c0 = flip(s.cursor);
    // One point larger on every side, so an 8 x 12 cell gives a 10 x 14 shape.
    const Rect c{c0.x - 1, c0.y - 1, c0.width + 2, c0.height + 2};
    if (s.pending) {
      root.AddSublayer(MakeBoxLayer(Color::Clear(), cursor, 2, 2, c));
    } else {
      // Scales the colour's own alpha rather than replacing it: an opaque cursor is filled at
      // 89/255, a half transparent one at half of that. The bar above it has the full colour.
      root.AddSublayer(MakeBoxLayer(cursor.WithAlpha(cursor.alpha * 89 / 255), Color::Clear(), 0, 0, c));
      root.AddSublayer(MakeBoxLayer(cursor, Color::Clear(), 0, 0, {c.x, c.y, 2, c.height}));
    }
  }
  for (std::size_t i = 0; i < std::min(s.labels.size(), s.label_bounds.size()); ++i) {
    const Size t = Ceil(Measure(s.labels[i], badge.bold_font));
    const double bw = t.width + 2 * badge.padding_x, bh = t.height + 2 * badge.padding_y;
    const Rect r = flip(s.label_bounds[i]);
    // Centres the box on the target, then rounds to whole points: a box 21 wide centred on 100
    // would start at 89.5 and starts at 90.
    const double x = std::round(r.x + r.width / 2 - bw / 2), y = std::round(r.y + r.height / 2 - bh / 2);
    LayerRef box = MakeRoundedBoxLayer({x, y, bw, bh}, badge);
    box->AddSublayer(MakeText(s.labels[i], badge.bold_font, badge.text,
                              {badge.padding_x, badge.padding_y, t.width, t.height}, scale));
    root.AddSublayer(box);
  }
  if (!s.lens_at.empty() && !Empty(s.cursor)) {
    // Three runs side by side; the cursor's character on the cursor colour.
    const Size before = Measure(s.lens_before, badge.font);
    const Size at = Measure(s.lens_at, badge.bold_font);
    const Size after = Measure(s.lens_after, badge.font);
    const Size t = Ceil({before.width + at.width + after.width, std::max({before.height, at.height, after.height})});
    const double bw = t.width + 2 * badge.padding_x, bh = t.height + 2 * badge.padding_y;
    const Rect c = flip(s.cursor);
    const double top = c.y + c.height;
    // Above the cursor with a gap of 6, or below it when the box would pass the view's top. In a
    // view 982 high, a cursor whose top is at 980 has no room above, so the box ends 6 under the
    // cursor's lower edge.
    const double y = top + 6 + bh > height ? c.y - 6 - bh : top + 6;
    // Starting one padding left of the cursor puts the first run at the cursor's left edge. The
    // box is then kept inside the view; one wider than the view starts at 0, because the inner max
    // stops the limit from going negative.
    const double x = std::min(std::max(0.0, c.x - badge.padding_x), std::max(0.0, bounds.width - bw));
    LayerRef box = MakeRoundedBoxLayer({x, y, bw, bh}, badge);
    double pen = badge.padding_x;
    const double py = badge.padding_y;
    if (!s.lens_before.empty()) {
      box->AddSublayer(MakeText(s.lens_before, badge.font, badge.text, {pen, py, before.width, t.height}, scale));
    }
    pen += before.width;
    // Added before the character, which has to lie over it.
    box->AddSublayer(MakeBoxLayer(cursor, Color::Clear(), 0, 0, {pen, py, at.width, t.height}));
    box->AddSublayer(MakeText(s.lens_at, badge.bold_font, on_mode, {pen, py, at.width, t.height}, scale));
    pen += at.width;
    if (!s.lens_after.empty()) {
      box->AddSublayer(MakeText(s.lens_after, badge.font, badge.text, {pen, py, after.width, t.height}, scale));
    }
    root.AddSublayer(box);
  }
  if (!s.mode.empty() && !Empty(s.region)) {
    const Rect r = flip(s.region);
    // Measured from a fixed letter, so the bar keeps its height whatever text it shows.
    const double bar_height = std::ceil(Measure("M", text_font).height) + 12;
    // When the region reaches below the view, the bar is lifted to the view's bottom edge.
    LayerRef bar = MakeBoxLayer(status_background, Color::Clear(), 0, 0, {r.x, std::max(0.0, r.y), r.width, bar_height});
    bar->AddSublayer(MakeBoxLayer(badge.border, Color::Clear(), 0, 0, {0, bar_height - 1, r.width, 1}));
    // Has to agree with the choice of pill below: kinds 0 and 1 have a coloured fill and take the
    // on-mode text colour, and other kinds have only an outline and take the status text colour.
    const bool filled = s.mode_kind == 0 || s.mode_kind == 1;
    const Size m = Ceil(Measure(s.mode, bold_text_font));
    const Rect pill{6, 3, m.width + 16, bar_height - 6};
    const double radius = std::min(0.5 * std::min(pill.width, pill.height), 6.0);
    LayerRef pill_layer = s.mode_kind == 0   ? MakeBoxLayer(mode_color, Color::Clear(), 0, radius, pill)
                          : s.mode_kind == 1 ? MakeBoxLayer(visual_color, Color::Clear(), 0, radius, pill)
                                             : MakeBoxLayer(Color::Clear(), badge.border, 1, radius, pill);
    pill_layer->SetName("mode");
    pill_layer->AddSublayer(MakeText(s.mode, bold_text_font, filled ? on_mode : status_text,
                                     {8, (pill.height - m.height) / 2, m.width, m.height}, scale));
    bar->AddSublayer(pill_layer);
    // The right-hand text is placed first and takes its full width; the main status gets what
    // remains. In a region 800 wide, a right text of 100 starts at 688 and the status must end by
    // 676.
    double right = r.width - 12;
    if (!s.status_right.empty()) {
      const double w = std::ceil(Measure(s.status_right, text_font).width);
      AddStatusText(*bar, s.status_right, text_font, status_text, right - w, w, scale);
      right -= w + 12;
    }
    const double left = pill.x + pill.width + 12;
    // Can be negative in a narrow region. Then no cut fits, the search ends at 0 and no status is
    // added.
    const double room = right - left;
    std::string shown = s.status;
    if (Measure(s.status, text_font).width > room) {
      // Binary search for the largest cut that fits with its ellipsis, taking the width to grow
      // with the cut.
      std::size_t lo = 0, hi = Utf16Length(s.status);
      while (lo < hi) {
        // Rounds up so that lo = mid always advances: with lo 4 and hi 5, rounding down would give
        // 4 again and never end. It also keeps mid at 1 or more.
        const std::size_t mid = (lo + hi + 1) / 2;
        if (Measure(Elided(s.status, mid, s.status_typed), text_font).width <= room) {
          lo = mid;
        } else {
          hi = mid - 1;
        }
      }
      // When not even one unit fits, nothing is shown rather than an ellipsis alone.
      shown = lo == 0 ? std::string() : Elided(s.status, lo, s.status_typed);
    }
    // The room is passed as a limit because AddStatusText rounds the width up: 99.6 fits a room of
    // 99.8, but its rounded width of 100 does not.
    if (!shown.empty()) AddStatusText(*bar, shown, text_font, status_text, left, room, scale);
    bar->SetName("status");
    root.AddSublayer(bar);
  }
  if (!s.notice.empty() && !Empty(s.region)) {
    const Rect r = flip(s.region);
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
      const std::size_t nl = s.notice.find('\n', start);
      // Empty lines are kept, also the one after a trailing newline, and each adds its measured
      // height to the box.
      lines.push_back(s.notice.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    // The title in bold, further lines below it, fainter.
    std::vector<std::pair<std::string, Size>> measured;
    Size t{0, 0};
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const Size m = Measure(lines[i], i == 0 ? bold_text_font : text_font);
      measured.emplace_back(lines[i], m);
      t.width = std::max(t.width, m.width);
      t.height += m.height;
    }
    // The text starts at 44 (14 margin, 18 spinner, 12 gap) and has 14 to its right, together 58.
    // The height leaves 14 above and below the taller of spinner and text.
    const double bw = std::ceil(t.width) + 58, bh = std::max(18.0, std::ceil(t.height)) + 28;
    // A box wider than the region starts at the region's left edge instead of sticking out on both
    // sides.
    const double x = r.x + std::max(0.0, (r.width - bw) / 2);
    // Its top is 56 below the region's top; in a region too short for that, the box rests on the
    // region's bottom.
    const double y = std::max(r.y, r.y + r.height - 56 - bh);
    const Rect frame{x, y, bw, bh};
    LayerRef box;
    // The name already matched the text, so an equal frame is the last condition. The box returns
    // with its sublayers, and its animation is not added anew.
    if (old_notice && old_notice->frame() == frame) {
      box = old_notice;
    } else {
      box = MakeRoundedBoxLayer(frame, badge);
      auto spinner = layers::ShapeLayer::Create();
      spinner->SetFrame({14, (bh - 18) / 2, 18, 18});
      layers::Path ring;
      ring.AddCircle({9, 9}, 7.5);  // the ellipse in 1.5,1.5 15x15
      spinner->SetPath(std::move(ring));
      spinner->SetFillColor(std::nullopt);
      spinner->SetStrokeColor(mode_color);
      spinner->SetLineWidth(2.5);
      // A ring with a gap, so that its turning shows.
      spinner->SetLineCap(layers::LineCap::kRound);
      spinner->SetStrokeEnd(0.7);
      // The turn is clockwise, as y runs upwards, and covers a full circle, so each repeat starts
      // at the angle where the last one ended.
      layers::BasicAnimation turn{"transform.rotation.z", 0.0, -2 * std::numbers::pi, 0.9,
                                  layers::TimingFunction::kLinear};  // no curve named: even pace
      turn.repeat_count = std::numeric_limits<double>::infinity();
      spinner->AddAnimation(turn, "turn");
      box->AddSublayer(spinner);
      const Size block = Ceil(t);
      double line_top = (bh - block.height) / 2 + block.height;  // y upwards: the first line on top
      for (std::size_t i = 0; i < measured.size(); ++i) {
        const Size m = measured[i].second;
        line_top -= m.height;
        const Color color = i == 0 ? badge.text : badge.text.WithAlpha(badge.text.alpha * 0.75);
        box->AddSublayer(MakeText(measured[i].first, i == 0 ? bold_text_font : text_font, color,
                                  {44, line_top, std::ceil(m.width), m.height}, scale));
      }
    }
    // The next draw looks the box up by this name.
    box->SetName(notice_name);
    root.AddSublayer(box);
  }
}

}  // namespace
}  // namespace mivo::native::overlay

extern "C" void MivoDrawVim(OverlayWindow window, VimSceneRecord scene, VimStyleRecord style) {
  using namespace mivo::native::overlay;
  if (!window) return;
  Scene s;
  s.region = RectOf(scene.region);
  s.cursor = RectOf(scene.cursor);
  s.container = RectOf(scene.container);
  s.block = RectOf(scene.block);
  s.pending = scene.pending != 0;
  s.selection = MakeRectValues(scene.selection, scene.selectionCount);
  s.matches = MakeRectValues(scene.matches, scene.matchCount);
  s.label_bounds = MakeRectValues(scene.labelBounds, scene.labelCount);
  if (scene.labels && scene.labelCount > 0) {
    for (int32_t i = 0; i < scene.labelCount; ++i) s.labels.push_back(CopyText(scene.labels[i]));
  }
  s.current_match = scene.currentMatch;
  s.mode = CopyText(scene.mode);
  s.mode_kind = scene.modeKind;
  s.status = CopyText(scene.status);
  s.status_right = CopyText(scene.statusRight);
  s.status_typed = scene.statusTyped != 0;
  s.lens_before = CopyText(scene.lensBefore);
  s.lens_at = CopyText(scene.lensAt);
  s.lens_after = CopyText(scene.lensAfter);
  s.notice = CopyText(scene.notice);
  s.font_size = style.fontSize > 0 ? style.fontSize : 13;
  s.badge_font_size = style.badgeFontSize > 0 ? style.badgeFontSize : 13;
  s.font_family = CopyText(style.fontFamily);
  s.badge_font_family = CopyText(style.badgeFontFamily);
  s.badge_border_width = style.badgeBorderWidth;
  s.badge_padding_x = style.badgePaddingX;
  s.badge_padding_y = style.badgePaddingY;
  s.badge_border_radius = style.badgeBorderRadius;
  s.cursor_color = CopyText(style.cursorColor);
  s.selection_color = CopyText(style.selectionColor);
  s.match_color = CopyText(style.matchColor);
  s.container_color = CopyText(style.containerColor);
  s.status_background = CopyText(style.statusBackgroundColor);
  s.status_text = CopyText(style.statusTextColor);
  s.badge_background = CopyText(style.badgeBackground);
  s.badge_text = CopyText(style.badgeText);
  s.badge_border = CopyText(style.badgeBorder);
  s.mode_color = CopyText(style.modeColor);
  s.visual_mode_color = CopyText(style.visualModeColor);
  s.on_mode_color = CopyText(style.onModeColor);
  // The step holds its own copy of the controller pointer and the moved scene and does not use
  // `window`, so it does not depend on the handle once this call has returned.
  RunQueued([c = window->controller, s = std::move(s)] {
    Draw(*c->overlay_view, s);
    ReassertOverlayVisibility(c.get(), /*force_display=*/false);
  });
}

// The root stays, without sublayers. A notice box goes too, so a later draw of the same notice
// builds a new one and its spinner starts afresh.
extern "C" void MivoClearVim(OverlayWindow window) {
  using namespace mivo::native::overlay;
  if (!window) return;
  RunQueued([c = window->controller] {
    if (!c->overlay_view->vim_root) return;
    macshim::layers::ScopedTransaction transaction(/*disable_actions=*/true);
    layers::Layer& root = *c->overlay_view->vim_root;
    while (!root.sublayers().empty()) root.sublayers().back()->RemoveFromSuperlayer();
  });
}
