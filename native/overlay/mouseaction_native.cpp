/*
 * Shows short-lived animated marks, each in its own panel. The exported function copies the
 * caller's strings into a Mark and queues it; on the main thread Show builds the panel, starts the
 * animations and schedules Close for when they end. The live set owns the panels in between, and
 * its count, changed alongside it, enforces the limit on marks.
 */
#include "native/overlay/mouseaction_native.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include "macshim/appkit/panel.hpp"
#include "macshim/dispatch/dispatch.hpp"
#include "native/overlay/controller_native.hpp"
#include "native/overlay/mainthread_native.hpp"
#include "native/overlay/pointer_native.hpp"
#include "native/overlay/strings_native.hpp"

namespace mivo::native::overlay {
namespace {

namespace appkit = macshim::appkit;
namespace dispatch = macshim::dispatch;

// The panels of the marks on screen, each held here until its closing.
std::unordered_set<std::shared_ptr<appkit::Panel>>* g_live = nullptr;
std::once_flag g_live_once;
// Mirrors the size of the set. It is atomic so that the count can be read off the main thread,
// where the set itself must not be touched.
std::atomic<std::int32_t> g_live_count{0};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A pair read as hexadecimal as far as it goes; one that does not start
// with a digit counts as FF.
double Pair(std::string_view s) {
  // Needs at least two characters and looks at no more, so callers may pass the whole rest of the
  // string.
  const int hi = HexDigit(s[0]);
  if (hi < 0) return 1;
  const int lo = HexDigit(s[1]);
  // A lone first digit is not shifted: "7g" gives 7 / 255, not 0x70 / 255.
  return (lo < 0 ? hi : hi * 16 + lo) / 255.0;
}

layers::TimingFunction Timing(const std::string& easing) {
  if (easing == "linear") return layers::TimingFunction::kLinear;
  if (easing == "ease_in") return layers::TimingFunction::kEaseIn;
  if (easing == "ease_in_out") return layers::TimingFunction::kEaseInEaseOut;
  return layers::TimingFunction::kEaseOut;
}

// A request that owns its strings, so it can outlive the call that made it while waiting in the
// queue.
struct Mark {
  double x = 0, y = 0;
  MouseActionStyleRecord style{};
  std::optional<std::string> background, border;
  std::string shape, easing;
};

// Takes a weak pointer so that the pending timer does not own the panel; the live set does. If the
// panel is already gone, it returns before the count is touched. The locked pointer keeps the
// panel alive past its removal from the set.
void Close(const std::weak_ptr<appkit::Panel>& weak) {
  auto panel = weak.lock();
  if (!panel) return;
  if (const auto& view = panel->content_view(); view && view->layer()) {
    for (const auto& sub : view->layer()->sublayers()) sub->RemoveAllAnimations();
    view->layer()->RemoveAllAnimations();
  }
  panel->SetContentView(nullptr);
  panel->OrderOut();
  panel->Close();
  // Set and count go down together, which frees a place for the next mark.
  g_live->erase(panel);
  g_live_count.fetch_sub(1);
}

void Show(const Mark& m) {
  // Checked when the queued work runs, not at the request, so marks that closed in the meantime
  // have already made room.
  if (g_live_count.load() >= kMaxMouseActionMarks) return;
  const MouseActionStyleRecord& s = m.style;
  const double size = s.size >= 2 ? s.size : 1;
  const double start = s.startScale > 0 ? s.startScale : 1;
  const double end = s.endScale > 0 ? s.endScale : 1;
  const double border = s.borderWidth > 0 ? s.borderWidth : 0;
  // The panel must hold the mark at its largest, and at least at its natural size, with room for
  // the outline. Size 40, scales 1 and 1.5 and border 2 give ceil(1.5 x 40 + 8) = 68.
  const double side = std::ceil(std::max({1.0, start, end}) * size + 4 * border);

  const appkit::Point c = CocoaPointFromGlobalPoint(m.x, m.y);
  auto panel = MakeOverlayPanel({c.x - side / 2, c.y - side / 2, side, side});
  panel->SetLevel(kOverlayTopLevel);
  panel->SetSharingType(s.hideInScreenShare ? appkit::kSharingNone : appkit::kSharingReadOnly);
  panel->SetCollectionBehavior(kOverlayCollectionBehavior);
  g_live_count.fetch_add(1);
  g_live->insert(panel);

  auto view = std::make_shared<appkit::View>(Rect{0, 0, side, side});
  view->SetWantsLayer(true);
  view->layer()->SetBackgroundColor(Color::Clear());
  panel->SetContentView(view);

  layers::ScopedTransaction transaction(/*disable_actions=*/true);
  auto mark = layers::ShapeLayer::Create();
  mark->SetFrame(view->bounds());
  // Half the side turns the rounded square into a circle. For "square", size 40 gives 0.18 x 40 =
  // 7.2, while size 10 would give 1.8 and is raised to 2.
  const double radius = m.shape == "square" ? std::max(2.0, 0.18 * size) : 0.5 * size;
  layers::Path path;
  path.AddRoundedRect({(side - size) / 2, (side - size) / 2, size, size}, radius);
  mark->SetPath(std::move(path));
  mark->SetFillColor(ColorFromHexString(m.background ? m.background->c_str() : nullptr, Color::Clear()));
  mark->SetStrokeColor(ColorFromHexString(m.border ? m.border->c_str() : nullptr, Color::White()));
  mark->SetLineWidth(border);
  mark->SetOpacity(static_cast<float>(s.startOpacity));
  view->layer()->AddSublayer(mark);
  panel->OrderFrontRegardless();

  const double duration = std::max(1, s.durationMS) / 1000.0;
  const layers::TimingFunction timing = Timing(m.easing);
  // Uses the record's own scales; the corrected start and end above only size the panel. A start
  // scale of 0 therefore lets the mark grow from nothing.
  layers::BasicAnimation scale{"transform.scale", s.startScale, s.endScale, duration, timing};
  layers::BasicAnimation opacity{"opacity", s.startOpacity, s.endOpacity, duration, timing};
  // The mark rests at its end state under the animations.
  mark->SetTransform(s.endScale, s.endScale);
  mark->SetOpacity(static_cast<float>(s.endOpacity));
  mark->AddAnimation(scale, "mouseActionScale");
  mark->AddAnimation(opacity, "mouseActionOpacity");

  std::weak_ptr<appkit::Panel> weak = panel;
  // The same duration as the animations, clamped to at least a millisecond, so the panel goes when
  // they end.
  dispatch::MainQueue()->After(std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(duration)),
                               [weak] { Close(weak); });
}

}  // namespace

// Strips every "#" from both ends, doubles a three-character form ("#F80" reads as "FF8800") and
// then picks the pairs by length.
Color ColorFromHexString(const char* text, const Color& default_color) {
  if (!text || !*text) return default_color;
  std::string_view s(text);
  while (!s.empty() && s.front() == '#') s.remove_prefix(1);
  while (!s.empty() && s.back() == '#') s.remove_suffix(1);
  // Declared outside the branch because s becomes a view into it and is still read afterwards.
  std::string expanded;
  if (s.size() == 3) {
    for (char c : s) expanded.append(2, c);
    s = expanded;
  }
  // Alpha comes first in the text but last in the colour: "#80FF0000" is red at 128 / 255.
  if (s.size() == 8) return {Pair(s.substr(2)), Pair(s.substr(4)), Pair(s.substr(6)), Pair(s.substr(0))};
  if (s.size() == 6) return {Pair(s.substr(0)), Pair(s.substr(2)), Pair(s.substr(4)), 1};
  return default_color;
}

std::int32_t LiveMouseActionMarks() { return g_live_count.load(); }

}  // namespace mivo::native::overlay

extern "C" void MivoShowMouseActionIndicator(double x, double y, MouseActionStyleRecord style) {
  using namespace mivo::native::overlay;
  // Requests may arrive on several threads at once; this makes one set, and makes it before any
  // Show can be queued.
  std::call_once(g_live_once, [] { g_live = new std::unordered_set<std::shared_ptr<macshim::appkit::Panel>>(); });
  Mark m;
  m.x = x;
  m.y = y;
  m.style = style;
  m.background = CopyOptionalText(style.backgroundColor);
  m.border = CopyOptionalText(style.borderColor);
  m.shape = style.shape ? CopyText(style.shape) : "circle";
  m.easing = style.easing ? CopyText(style.easing) : "ease_out";
  // The strings now live in the Mark. Clearing the raw pointers keeps Show, which runs after this
  // call may have returned, from reading the caller's memory.
  m.style.backgroundColor = m.style.borderColor = m.style.shape = m.style.easing = nullptr;
  RunQueued([m = std::move(m)] { Show(m); });
}
