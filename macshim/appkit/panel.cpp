/*
 * Keeps a panel's state in its object and mirrors the part that belongs to the window server into
 * the desktop's window list, under the panel's number. Setters of mirrored values store first and
 * then call SyncWindow, which copies the whole set. A view marked for display makes its panel
 * queue one pass on the main queue, and RunDisplay updates the view and flushes the layers. A
 * registry of weak references feeds OpenPanels, whose result SnapshotPanels turns into plain data
 * for the text and JSON dumps.
 */
#include "macshim/appkit/panel.hpp"

#include <algorithm>
#include <chrono>
#include <future>

#include <nlohmann/json.hpp>

#include "macshim/desktop/desktop.hpp"
#include "macshim/desktop/session.hpp"
#include "macshim/dispatch/dispatch.hpp"

namespace macshim::appkit {
namespace {

using layers::AssertMainThread;

// Fetched at each use and not kept, because the desktop can be replaced while panels are alive.
desktop::Desktop& D() { return desktop::Desktop::Current(); }

// Every panel made and not yet gone; main thread only.
std::vector<std::weak_ptr<Panel>>& Registry() {
  // Allocated once and never deleted, so the list stays usable while other statics are destroyed
  // at exit. The weak references leave a panel's lifetime to its holders.
  static auto* panels = new std::vector<std::weak_ptr<Panel>>();
  return *panels;
}

// The first screen counts as the primary one. Without screens the height is 0, and ToGlobal then
// still gives a rectangle, but with y measured from 0.
double PrimaryHeight(const desktop::State& s) { return s.screens.empty() ? 0 : s.screens.front().frame.height; }

// Flips between a bottom-left and a top-left origin. With a primary height of 1000, a rectangle at
// y 800 that is 100 high lands at 1000 - (800 + 100) = 100. The same formula turns the result
// back.
Rect ToGlobal(const Rect& r, double primary_height) {
  return {r.x, primary_height - (r.y + r.height), r.width, r.height};
}

// The control socket reads the tree off the main thread: it asks the main
// queue and waits a bounded real time, so a stalled loop gives an error
// instead of a hung connection.
std::string DumpFromControlSocket() {
  // On the main thread the wait below would block the very queue that has to answer, so the dump
  // is made directly.
  if (dispatch::IsMainThread()) return DumpPanelsJson(SnapshotPanels());
  // Shared with the queued block, which may still run after the wait has timed out and this
  // function has returned; a promise on the stack would be gone by then.
  auto done = std::make_shared<std::promise<std::string>>();
  auto result = done->get_future();
  dispatch::MainQueue()->Async([done] { done->set_value(DumpPanelsJson(SnapshotPanels())); });
  if (result.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
    return R"({"error":"the main loop did not answer within 2 s"})";
  }
  return result.get();
}

void InstallDumper() {
  // Needs no lock, as the caller, Create, asserts the main thread.
  static bool installed = false;
  if (installed) return;
  installed = true;
  desktop::SetLayerTreeDumper(DumpFromControlSocket);
}

}  // namespace

// --- views

View::View(const Rect& frame) : frame_(frame) {}
View::~View() = default;

void View::SetFrame(const Rect& frame) {
  AssertMainThread();
  // An unchanged frame leaves the layer untouched.
  if (frame == frame_) return;
  frame_ = frame;
  if (layer_) layer_->SetFrame(frame_);
}

void View::SetWantsLayer(bool wants) {
  AssertMainThread();
  // Passing false does not remove a layer that exists, and a second true keeps the first layer
  // along with its sublayers.
  if (!wants || layer_) return;
  layer_ = layers::Layer::Create();
  layer_->SetAnchorPoint({0, 0});
  layer_->SetFrame(frame_);
}

void View::SetNeedsDisplay(bool needs) {
  AssertMainThread();
  needs_display_ = needs;
  // Without a panel the mark is just stored; SetContentView looks at it later and schedules the
  // pass then.
  if (needs && window_) window_->ScheduleDisplay();
}

// --- panels

Panel::Panel(const Rect& frame) : frame_(frame) {}

// The entry starts off screen and SyncWindow fills in the rest. The panel has to be owned by a
// shared_ptr, because ScheduleDisplay takes a weak reference to it.
std::shared_ptr<Panel> Panel::Create(const Rect& content_rect, unsigned /*style_mask*/, int /*backing*/,
                                     bool /*defer*/) {
  AssertMainThread();
  std::shared_ptr<Panel> p(new Panel(content_rect));
  // One Write covers the counter, the map and the order, so that the number is taken and entered
  // in both places together.
  p->number_ = D().Write([](desktop::State& s) {
    desktop::Window w;
    w.number = s.next_window++;
    w.owner = s.self_pid;
    w.on_screen = false;
    s.windows[w.number] = w;
    s.window_order.insert(s.window_order.begin(), w.number);
    return w.number;
  });
  p->SyncWindow();
  // Records the starting scale; left at 0, the first SetFrame would report a change to the content
  // view even on the same screen.
  p->last_scale_ = p->BackingScaleFactor();
  auto& reg = Registry();
  // Drops the entries of destroyed panels here, so the registry does not grow with every panel
  // ever made.
  std::erase_if(reg, [](const std::weak_ptr<Panel>& w) { return w.expired(); });
  reg.push_back(p);
  InstallDumper();
  return p;
}

namespace {

// The panel's window in the desktop; null when the desktop was replaced
// since the panel was made.
desktop::Window* OwnWindow(desktop::State& s, std::uint32_t number) {
  auto it = s.windows.find(number);
  // The number alone is not enough: in a replaced desktop it may belong to another process's
  // window, which must not be changed or erased.
  return it != s.windows.end() && it->second.owner == s.self_pid ? &it->second : nullptr;
}

// Removes the number from both the map and the order, which have to agree.
void LeaveWindowServer(std::uint32_t number) {
  D().Write([number](desktop::State& s) {
    if (!OwnWindow(s, number)) return;
    s.windows.erase(number);
    std::erase(s.window_order, number);
  });
}

}  // namespace

Panel::~Panel() {
  // Covers a panel released without Close; after Close the entry is already gone.
  if (!closed_) LeaveWindowServer(number_);
}

void Panel::SyncWindow() {
  if (closed_) return;
  D().Write([this](desktop::State& s) {
    desktop::Window* own = OwnWindow(s, number_);
    if (!own) return;
    desktop::Window& w = *own;
    w.title = title_;
    w.frame = ToGlobal(frame_, PrimaryHeight(s));
    w.level = level_;
    w.sharing = sharing_;
    w.ignores_mouse = ignores_mouse_;
    w.on_screen = visible_;
    // Space 0 means all spaces. A panel that loses the flag is bound to the space active at that
    // moment, while one already bound to a space keeps it, so a later title or level change does
    // not move it.
    if (collection_ & kCanJoinAllSpaces) {
      w.space = 0;
    } else if (w.space == 0) {
      w.space = s.active_space;
    }
  });
}

void Panel::SetTitle(std::string title) {
  AssertMainThread();
  title_ = std::move(title);
  SyncWindow();
}

// These calls check the thread and keep nothing, so neither the dumps nor the window list change.
void Panel::SetHidesOnDeactivate(bool) { AssertMainThread(); }
void Panel::SetReleasedWhenClosed(bool) { AssertMainThread(); }
void Panel::SetAcceptsMouseMovedEvents(bool) { AssertMainThread(); }
void Panel::SetHasShadow(bool) { AssertMainThread(); }
void Panel::ClearAnimations() { AssertMainThread(); }

void Panel::SetAnimationBehavior(int behavior) {
  AssertMainThread();
  animation_behavior_ = behavior;
}

// Alpha is not part of the window list entry, so no SyncWindow follows; snapshots read it from the
// panel. The same goes for opacity and background.
void Panel::SetAlphaValue(double alpha) {
  AssertMainThread();
  alpha_ = alpha;
}

void Panel::SetLevel(int level) {
  AssertMainThread();
  level_ = level;
  SyncWindow();
}

void Panel::SetOpaque(bool opaque) {
  AssertMainThread();
  opaque_ = opaque;
}

void Panel::SetBackgroundColor(const layers::Color& c) {
  AssertMainThread();
  background_ = c;
}

void Panel::SetIgnoresMouseEvents(bool v) {
  AssertMainThread();
  ignores_mouse_ = v;
  SyncWindow();
}

void Panel::SetCollectionBehavior(unsigned behavior) {
  AssertMainThread();
  collection_ = behavior;
  SyncWindow();
}

void Panel::SetSharingType(int type) {
  AssertMainThread();
  sharing_ = type;
  SyncWindow();
}

void Panel::SetFrame(const Rect& frame, bool display) {
  AssertMainThread();
  frame_ = frame;
  SyncWindow();
  const double scale = BackingScaleFactor();
  // Compares with the last scale seen and not with the old frame, so moves within one screen, or
  // between screens of equal scale, stay silent.
  if (scale != last_scale_) {
    last_scale_ = scale;
    if (content_) content_->ViewDidChangeBackingProperties();
  }
  if (display) DisplayIfNeeded();
}

void Panel::SetContentView(std::shared_ptr<View> view) {
  AssertMainThread();
  // The old view must let go of this panel first, or its later marks would still schedule passes
  // here.
  if (content_ && content_->window_ == this) content_->window_ = nullptr;
  content_ = std::move(view);
  if (!content_) return;
  // A view belongs to one panel at a time: taking it from another panel empties that panel's
  // content. The reference already held in content_ keeps the view alive through the reset.
  if (content_->window_ && content_->window_ != this && content_->window_->content_ == content_) {
    content_->window_->content_.reset();
  }
  content_->window_ = this;
  content_->SetFrame({0, 0, frame_.width, frame_.height});
  if (content_->needs_display()) ScheduleDisplay();
}

void Panel::OrderFrontRegardless() {
  AssertMainThread();
  if (closed_) return;
  visible_ = true;
  ++order_fronts_;
  D().Write([this](desktop::State& s) {
    if (!OwnWindow(s, number_)) return;
    // Taken out first, so the panel neither meets itself in the search nor appears twice.
    std::erase(s.window_order, number_);
    // In front of every window of a lower level.
    auto at = std::find_if(s.window_order.begin(), s.window_order.end(), [&](std::uint32_t n) {
      auto it = s.windows.find(n);
      // The order runs front to back. With levels 1000, 3, 0 and a panel of level 3, the search
      // stops at the existing 3, and the panel goes in before it and behind the 1000.
      return it == s.windows.end() || it->second.level <= level_;
    });
    s.window_order.insert(at, number_);
    if (desktop::Window* w = OwnWindow(s, number_); w && !(collection_ & kCanJoinAllSpaces)) {
      w->space = s.active_space;
    }
  });
  SyncWindow();
  // Picks up a mark whose pass came while the panel was hidden.
  if (content_ && content_->needs_display()) ScheduleDisplay();
}

void Panel::OrderOut() {
  AssertMainThread();
  visible_ = false;
  SyncWindow();
}

void Panel::Close() {
  AssertMainThread();
  if (closed_) return;
  visible_ = false;
  LeaveWindowServer(number_);
  // Set last; from here SyncWindow and ScheduleDisplay return early and the destructor skips its
  // removal.
  closed_ = true;
}

bool Panel::IsOnActiveSpace() const {
  if (!IsVisible()) return false;
  return D().Read([this](const desktop::State& s) {
    auto it = s.windows.find(number_);
    return it != s.windows.end() && (it->second.space == 0 || it->second.space == s.active_space);
  });
}

void Panel::ScheduleDisplay() {
  // The flag folds many marks into one queued pass. It is cleared when a pass starts, so a new
  // mark can queue the next one.
  if (display_scheduled_ || closed_) return;
  display_scheduled_ = true;
  // A weak reference, so a waiting pass does not keep a dropped panel alive.
  dispatch::MainQueue()->Async([weak = weak_from_this()] {
    if (auto p = weak.lock()) p->DisplayIfNeeded();
  });
}

void Panel::RunDisplay(bool forced) {
  ++displays_;
  if (content_ && (forced || content_->needs_display_)) {
    // Cleared before UpdateLayer, so a mark the view sets during its own update survives and leads
    // to another pass.
    content_->needs_display_ = false;
    if (content_->WantsUpdateLayer()) content_->UpdateLayer();
  }
  layers::Transaction::Flush();
}

void Panel::Display() {
  AssertMainThread();
  display_scheduled_ = false;
  RunDisplay(true);
}

void Panel::DisplayIfNeeded() {
  AssertMainThread();
  display_scheduled_ = false;
  // Returns with the mark still set when the panel is hidden, which is what OrderFrontRegardless
  // relies on.
  if (!IsVisible() || !content_ || !content_->needs_display_) return;
  RunDisplay(false);
}

// Compares overlap areas. The strict comparison lets the earlier screen win a tie: a panel lying
// 50 points on each of two screens gets the first. A panel outside all screens gets none.
std::optional<ScreenInfo> Panel::Screen() const {
  std::optional<ScreenInfo> best;
  double best_area = 0;
  for (const ScreenInfo& s : Screens()) {
    const double w = std::min(frame_.x + frame_.width, s.frame.x + s.frame.width) - std::max(frame_.x, s.frame.x);
    const double h = std::min(frame_.y + frame_.height, s.frame.y + s.frame.height) - std::max(frame_.y, s.frame.y);
    const double area = w > 0 && h > 0 ? w * h : 0;
    if (area > best_area) {
      best_area = area;
      best = s;
    }
  }
  return best;
}

double Panel::BackingScaleFactor() const {
  if (auto s = Screen(); s && s->scale > 0) return s->scale;
  if (auto m = MainScreen()) return m->scale;
  return 0;
}

// --- the list and its dumps

std::vector<std::shared_ptr<Panel>> OpenPanels() {
  AssertMainThread();
  std::vector<std::shared_ptr<Panel>> out;
  for (const auto& weak : Registry()) {
    if (auto p = weak.lock(); p && !p->closed()) out.push_back(std::move(p));
  }
  return out;
}

std::vector<PanelSnapshot> SnapshotPanels() {
  auto panels = OpenPanels();
  // Stable, so panels of equal level keep the creation order that OpenPanels returns.
  std::stable_sort(panels.begin(), panels.end(), [](const auto& a, const auto& b) { return a->level() < b->level(); });
  const double primary = D().Read([](const desktop::State& s) { return PrimaryHeight(s); });
  std::vector<PanelSnapshot> out;
  for (const auto& p : panels) {
    PanelSnapshot s;
    s.number = p->window_number();
    s.title = p->title();
    s.frame = p->frame();
    s.global_frame = ToGlobal(p->frame(), primary);
    s.level = p->level();
    s.visible = p->IsVisible();
    s.alpha = p->alpha();
    s.sharing = p->sharing_type();
    s.collection = p->collection_behavior();
    s.scale = p->BackingScaleFactor();
    if (const auto& view = p->content_view()) {
      s.view_class = std::string(view->ClassName());
      if (view->layer()) s.layer = layers::Snapshot(*view->layer());
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::string DumpPanelsText(const std::vector<PanelSnapshot>& panels, const layers::DumpOptions& options) {
  std::string out;
  for (const PanelSnapshot& p : panels) {
    out += "panel #" + std::to_string(p.number) + " \"" + p.title + "\" frame=" + layers::RectText(p.global_frame) +
           " level=" + std::to_string(p.level) + (p.visible ? " visible" : " ordered-out") +
           " sharing=" + std::to_string(p.sharing) + " spaces=" + std::to_string(p.collection) +
           " scale=" + layers::Num(p.scale);
    if (p.alpha != 1) out += " alpha=" + layers::Num(p.alpha);
    out += "\n";
    if (!p.view_class.empty()) out += "  " + p.view_class + "\n";
    if (p.layer) out += layers::DumpText(*p.layer, options, 2);
  }
  return out;
}

std::string DumpPanelsJson(const std::vector<PanelSnapshot>& panels) {
  nlohmann::json windows = nlohmann::json::array();
  for (const PanelSnapshot& p : panels) {
    const Rect& f = p.global_frame;
    nlohmann::json w = {{"number", p.number},       {"title", p.title},     {"frame", {f.x, f.y, f.width, f.height}},
                        {"level", p.level},          {"visible", p.visible}, {"sharing", p.sharing},
                        {"collection", p.collection}, {"scale", p.scale},    {"view", p.view_class}};
    // Parsed back so that the layer tree nests as an object and not as a quoted string.
    if (p.layer) w["layer"] = nlohmann::json::parse(layers::DumpJson(*p.layer));
    windows.push_back(std::move(w));
  }
  // Invalid UTF-8, for instance in a title, is replaced; the default handler would throw and lose
  // the whole dump.
  return nlohmann::json{{"windows", windows}, {"text", DumpPanelsText(panels)}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace macshim::appkit
