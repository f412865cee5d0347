/*
 * Lays out and closes the monitor-select panels. The exported functions may start on any thread
 * and pass their work to the main thread through RunWait, where BuildPanels turns each target
 * record into a panel with a small layer tree and appends it to g_panels. ClosePanels empties that
 * list again, and a show runs it before building, so two generations of panels are not open
 * together. Because the caller waits, BuildPanels can read the caller's records and strings in
 * place.
 */
#include "native/overlay/monitor_native.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "macshim/appkit/fonts.hpp"
#include "macshim/appkit/panel.hpp"
#include "native/overlay/controller_native.hpp"
#include "native/overlay/mainthread_native.hpp"
#include "native/overlay/strings_native.hpp"
#include "native/overlay/view_native.hpp"

namespace mivo::native::overlay {
namespace {

using PanelList = std::vector<std::shared_ptr<appkit::Panel>>;
PanelList* g_panels = nullptr;  // made by the first show with targets; main thread afterwards

// Detaches the content view before ordering out and closing each panel, then drops the list's
// references. The list object itself stays, so later calls find it non-null and an empty one makes
// this a no-op.
void ClosePanels() {
  for (const auto& panel : *g_panels) {
    panel->SetContentView(nullptr);
    panel->OrderOut();
    panel->Close();
  }
  g_panels->clear();
}

// Tries the named family first; when that yields no font, the system font of the same weight and
// size takes over, so the measuring that follows has a font to work with.
FontRef PanelFont(const char* family, bool bold, double size) {
  FontRef font = ResolveNamedFont(CopyText(family), size, bold);
  if (font) return font;
  return bold ? appkit::BoldSystemFont(size) : appkit::SystemFont(size);
}

std::shared_ptr<appkit::Panel> MakePanel(const Rect& frame, bool hide_in_share) {
  auto panel = MakeOverlayPanel(frame);
  panel->SetCollectionBehavior(kOverlayCollectionBehavior);
  panel->SetSharingType(hide_in_share ? appkit::kSharingNone : appkit::kSharingReadOnly);
  return panel;
}

void BuildPanels(const MonitorSelectTargetRecord* targets, int32_t count, const MonitorSelectStyleRecord& style) {
  const auto screens = appkit::Screens();
  // The first screen is taken as the primary one. Its height is what turns the records' y, counted
  // down from the top, into AppKit's y, counted up from the bottom.
  const double primary_height = screens.empty() ? 0 : screens.front().frame.height;
  const Color fill = MonitorPanelColorFromHex(style.backgroundColor, Color::Gray(0.95).WithAlpha(0.95));
  const Color text_color = MonitorPanelColorFromHex(style.textColor, Color::Black());
  const Color border_color = MonitorPanelColorFromHex(style.borderColor, Color::Gray(0.5).WithAlpha(0.5));
  const Color subtitle_color = MonitorPanelColorFromHex(style.subtitleTextColor, Color::Gray(0.3).WithAlpha(0.8));
  const std::string backdrop = CopyText(style.backdropColor);

  // Keeps the layer changes below from being animated implicitly, so the panels appear finished
  // instead of fading or sliding into place.
  layers::ScopedTransaction transaction(/*disable_actions=*/true);
  for (int32_t i = 0; i < count; ++i) {
    const MonitorSelectTargetRecord& t = targets[i];
    const double width = t.width, height = t.height;
    // The panel's origin is its bottom-left corner, hence y + height. With a primary height of
    // 982, a target at y 0 and 1080 high gets 982 - 1080 = -98, reaching below the primary's
    // bottom edge.
    auto panel = MakePanel({static_cast<double>(t.x), primary_height - (t.y + height), width, height},
                           style.hideInScreenShare != 0);
    auto view = std::make_shared<appkit::View>(Rect{0, 0, width, height});
    view->SetWantsLayer(true);
    const std::shared_ptr<layers::Layer>& content = view->layer();
    content->SetOpaque(false);
    panel->SetContentView(view);
    if (!backdrop.empty()) content->SetBackgroundColor(MonitorPanelColorFromHex(backdrop.c_str(), Color::Clear()));

    // The first size of at least 1 wins: the target's, then the style's, then the built-in one.
    // The default padding below scales with the result.
    const double s = t.fontSize >= 1 ? t.fontSize : style.fontSize >= 1 ? style.fontSize : 96;
    const double ts = t.subtitleFontSize >= 1 ? t.subtitleFontSize
                      : style.subtitleFontSize >= 1 ? style.subtitleFontSize
                                                    : 18;
    const FontRef label_font = PanelFont(style.fontFamily, true, s);
    const FontRef subtitle_font = PanelFont(style.subtitleFontFamily, false, ts);
    const std::string label = CopyText(t.label);
    const std::string subtitle = CopyText(t.subtitle);
    const bool has_subtitle = !subtitle.empty();
    const Size l = layers::AttributedText(label, label_font, text_color).Measure();
    // Without a subtitle the size stays zero, so the width maximum below needs no special case.
    const Size st = has_subtitle ? layers::AttributedText(subtitle, subtitle_font, subtitle_color).Measure() : Size{};

    // Only a negative value selects the derived padding; 0 really means none. At label size 96,
    // 0.3 x 96 = 28.8 gives 29 and 0.15 x 96 = 14.4 gives 14.
    const double pad_x = style.paddingX >= 0 ? style.paddingX : std::max(24.0, std::round(0.3 * s));
    const double pad_y = style.paddingY >= 0 ? style.paddingY : std::max(12.0, std::round(0.15 * s));
    double bw = std::max(l.width, st.width) + 2 * pad_x;
    double bh = l.height + 2 * pad_y + (has_subtitle ? st.height + 4 : 0);
    // The box stops at four fifths of the panel, but the text is not shrunk to match. A label
    // wider than the box makes ox negative, which keeps it centred while it runs past both sides.
    bw = std::min(bw, 0.8 * width);
    bh = std::min(bh, 0.8 * height);
    const double bx = (width - bw) / 2, by = (height - bh) / 2;
    // Must follow the height limit, since half of the final height bounds the default radius: a
    // box 80 high gets 16, one 20 high gets 10.
    const double radius = style.borderRadius >= 0 ? style.borderRadius : std::min(16.0, bh / 2);
    // Label, gap of 4 and subtitle are centred vertically as one block; the same 4 is in bh and in
    // the subtitle's frame, so the three must change together.
    const double block = l.height + (has_subtitle ? 4 + st.height : 0);
    const double ox = (bw - l.width) / 2, oy = (bh - block) / 2;

    auto box = layers::ShapeLayer::Create();
    box->SetFrame(content->bounds());
    box->SetFillColor(fill);
    if (style.borderWidth > 0) {
      box->SetStrokeColor(border_color);
      box->SetLineWidth(style.borderWidth);
    } else {
      box->SetStrokeColor(std::nullopt);
    }
    layers::Path path;
    path.AddRoundedRect({bx, by, bw, bh}, radius);
    box->SetPath(std::move(path));
    content->AddSublayer(box);

    auto text = layers::TextLayer::Create();
    text->SetString(label);
    text->SetFont(label_font);
    text->SetFontSize(s);
    text->SetForegroundColor(text_color);
    // Text layers do not inherit their parent's scale; without this the glyphs would be rasterised
    // at scale 1 and look blurred on a Retina display.
    text->SetContentsScale(content->contents_scale());
    text->SetFrame({bx + ox, by + oy, l.width, l.height});
    content->AddSublayer(text);

    if (has_subtitle) {
      auto sub = layers::TextLayer::Create();
      sub->SetString(subtitle);
      sub->SetFont(subtitle_font);
      sub->SetFontSize(ts);
      sub->SetForegroundColor(subtitle_color);
      sub->SetContentsScale(content->contents_scale());
      sub->SetFrame({bx + (bw - st.width) / 2, by + oy + l.height + 4, st.width, st.height});
      content->AddSublayer(sub);
    }
    // Shown only once its layers are in place, then moved into the list, which is how ClosePanels
    // and the sharing switch find it.
    panel->OrderFrontRegardless();
    g_panels->push_back(std::move(panel));
  }
}

}  // namespace

// Normalises the text first (trim, one "#" off, lower case, three digits doubled) and only then
// checks the length: "#F00" becomes "f00", then "ff0000". "##F00" still has four characters after
// the strip and gives the fallback.
Color MonitorPanelColorFromHex(const char* text, const Color& fallback) {
  if (!text || !*text) return fallback;
  std::string s(text);
  const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  s.erase(s.begin(), std::find_if_not(s.begin(), s.end(), space));
  s.erase(std::find_if_not(s.rbegin(), s.rend(), space).base(), s.end());
  if (!s.empty() && s.front() == '#') s.erase(0, 1);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (s.size() == 3) s = {s[0], s[0], s[1], s[1], s[2], s[2]};
  if (s.size() != 6 && s.size() != 8) return fallback;
  // Read as one hexadecimal number as far as its digits go.
  std::uint64_t v = 0;
  std::size_t digits = 0;
  for (char c : s) {
    const bool digit = std::isxdigit(static_cast<unsigned char>(c)) != 0;
    if (!digit) break;
    // Relies on the lower-casing above, as letters are counted from 'a' only.
    v = v * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    ++digits;
  }
  if (digits == 0) return fallback;
  // The top byte is alpha only in the eight-digit form: "#80000000" gives 128 / 255, while six
  // digits are opaque.
  const double alpha = s.size() == 8 ? ((v >> 24) & 0xFF) / 255.0 : 1.0;
  return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0, alpha};
}

}  // namespace mivo::native::overlay

using mivo::native::overlay::RunWait;

extern "C" void MivoShowMonitorSelectPanels(const MonitorSelectTargetRecord* targets, int32_t count,
                                            MonitorSelectStyleRecord style) {
  using namespace mivo::native::overlay;
  // Comes before the argument check, so a show with null targets or a count of 0 acts as a hide.
  if (g_panels) RunWait(ClosePanels);
  if (!targets || count <= 0) return;
  if (!g_panels) {
    g_panels = new PanelList();
    g_panels->reserve(static_cast<std::size_t>(count));
  }
  // Capturing by reference is sound because RunWait returns only after the work has run, or
  // without running it at all; a queued call here would read dead arguments.
  RunWait([&] { BuildPanels(targets, count, style); });
}

extern "C" void MivoHideMonitorSelectPanels() {
  using namespace mivo::native::overlay;
  // No list means no show has had targets yet, so there is nothing to close and no need to wait
  // for the main thread.
  if (g_panels) RunWait(ClosePanels);
}

extern "C" void MivoSetMonitorSelectSharingType(int32_t type) {
  using namespace mivo::native::overlay;
  if (!g_panels) return;
  // Changes only the panels open now; the next show takes its sharing type from the style record
  // again.
  RunWait([type] {
    for (const auto& panel : *g_panels) panel->SetSharingType(type);
  });
}
