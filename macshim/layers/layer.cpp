/*
 * Keeps the model values of layers, the animations attached to them and the queue of layers
 * waiting to be drawn. An animatable setter calls WillChange() before it stores the new value, and
 * that may attach an implicit animation; PresentationValue() later blends the attached animations
 * over the model value. Drawing takes another path: SetNeedsDisplay() queues the layer and
 * schedules one flush on the main queue, where Display() has the delegate record into a fresh
 * Context. Layers, the queue and its flag belong to the main thread, while the transaction stack
 * is separate for each thread.
 */
#include "macshim/layers/layer.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "macshim/dispatch/dispatch.hpp"

namespace macshim::layers {

// Seconds on the dispatch clock. An animation's begin_time is compared with this value, so it must
// come from the same clock.
double MediaTime() { return std::chrono::duration<double>(dispatch::Now()).count(); }

// With NDEBUG defined the body is empty, so only builds without it stop at a call from another
// thread.
void AssertMainThread() {
#ifndef NDEBUG
  if (!dispatch::IsMainThread()) {
    std::fputs("macshim: a panel, view or layer was changed off the main thread\n", stderr);
    std::abort();
  }
#endif
}

// --- timing curves

namespace {

struct Curve {
  double x1, y1, x2, y2;
};

// The two inner control points of a cubic curve from (0, 0) to (1, 1). For kLinear x and y are the
// same function, so y equals x.
Curve CurveOf(TimingFunction f) {
  switch (f) {
    case TimingFunction::kLinear: return {0, 0, 1, 1};
    case TimingFunction::kEaseIn: return {0.42, 0, 1, 1};
    case TimingFunction::kEaseOut: return {0, 0, 0.58, 1};
    case TimingFunction::kEaseInEaseOut: return {0.42, 0, 0.58, 1};
    case TimingFunction::kDefault: return {0.25, 0.1, 0.25, 1};
  }
  return {0, 0, 1, 1};
}

// One coordinate of the curve at parameter s. The start point is 0, so its term drops out; the end
// point is 1, which leaves the bare s cubed.
double Bezier(double p1, double p2, double s) {
  const double u = 1 - s;
  return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
}

}  // namespace

// Turns elapsed time into progress. The curve is given by a parameter, not by time, so the
// parameter is searched for first and y is read there. With kDefault, t = 0.3125 leads to s = 0.5,
// and y there is 0.5375: past half the change in under a third of the time.
double EvaluateTiming(TimingFunction f, double t) {
  t = std::clamp(t, 0.0, 1.0);
  if (f == TimingFunction::kLinear) return t;
  const Curve c = CurveOf(f);
  // x(s) is increasing on [0, 1]: bisect for the parameter whose x is t.
  double lo = 0, hi = 1, s = t;
  // Each round halves the interval, so 60 rounds use up the precision of a double.
  for (int i = 0; i < 60; ++i) {
    s = (lo + hi) / 2;
    if (Bezier(c.x1, c.x2, s) < t) {
      lo = s;
    } else {
      hi = s;
    }
  }
  return Bezier(c.y1, c.y2, s);
}

std::string_view TimingName(TimingFunction f) {
  switch (f) {
    case TimingFunction::kLinear: return "linear";
    case TimingFunction::kEaseIn: return "easeIn";
    case TimingFunction::kEaseOut: return "easeOut";
    case TimingFunction::kEaseInEaseOut: return "easeInEaseOut";
    case TimingFunction::kDefault: return "default";
  }
  return "";
}

// --- transactions and the pending display

namespace {

thread_local std::vector<bool> t_transactions;  // disable-actions flag of each open transaction

// Layers marked as needing display, drawn at the next flush. Main thread
// only, like the layers. Made on first use, so that a process that draws
// nothing does no work for it at start or exit.
std::vector<std::weak_ptr<Layer>>& Pending() {
  static auto* pending = new std::vector<std::weak_ptr<Layer>>();
  return *pending;
}
// True from the scheduling of a flush until it starts, so that many marked layers share one queued
// call.
bool g_flush_scheduled = false;

std::atomic<std::uint64_t> g_implicit_count{0};

void ScheduleFlush() {
  if (g_flush_scheduled) return;
  g_flush_scheduled = true;
  dispatch::MainQueue()->Async([] { Transaction::Flush(); });
}

}  // namespace

void Transaction::Begin() { t_transactions.push_back(false); }

// A commit without an open transaction is ignored. Committing does not draw; that waits for
// Flush().
void Transaction::Commit() {
  if (!t_transactions.empty()) t_transactions.pop_back();
}

void Transaction::SetDisableActions(bool disable) {
  if (t_transactions.empty()) return;  // no transaction to carry the flag
  t_transactions.back() = disable;
}

// One disabling transaction anywhere on the stack is enough, so an inner transaction that sets
// false cannot turn actions back on.
bool Transaction::DisableActions() {
  return std::ranges::any_of(t_transactions, [](bool b) { return b; });
}

void Transaction::Flush() {
  AssertMainThread();
  // Cleared before drawing, so that a layer marked from now on can schedule another flush.
  g_flush_scheduled = false;
  // Drawing may mark more layers; they are drawn in the same flush.
  std::vector<std::weak_ptr<Layer>>& pending = Pending();
  // Goes by index and reads the size again each round, because drawing may append to the vector
  // and move its storage. Layers released since they were marked fail to lock and are skipped.
  for (std::size_t i = 0; i < pending.size(); ++i) {
    if (auto layer = pending[i].lock()) layer->DisplayIfNeeded();
  }
  pending.clear();
}

std::uint64_t ImplicitAnimationCount() { return g_implicit_count.load(); }

// --- layers

Layer::Layer() = default;
Layer::~Layer() = default;

// Must run before the field is assigned, so that a delegate asked here still sees the old value. A
// layer without a superlayer changes at once, which lets a tree be set up without animations.
// Without a live delegate the animation is added.
void Layer::WillChange(std::string_view key, std::optional<double> old_value, std::optional<double> new_value) {
  AssertMainThread();
  if (!superlayer_ || Transaction::DisableActions()) return;
  if (auto d = delegate_.lock(); d && !d->WantsImplicitAction(*this, key)) return;
  BasicAnimation a;
  a.key_path = std::string(key);
  a.from = old_value;
  a.to = new_value;
  a.implicit = true;
  g_implicit_count.fetch_add(1);
  // The property name is also the animation's key, so a second change of the same property
  // replaces the animation of the first.
  AddAnimation(std::move(a), std::string(key));
}

// The anchor is the fraction of the scaled size that lies at position. Bounds of 10x20 at scale 2
// with anchor 0.5,0.5 and position 100,100 give 90,80 20x40. The absolute value keeps the size
// positive for mirrored layers; rotation is not taken into account.
Rect Layer::frame() const {
  const double w = bounds_.width * std::abs(scale_x_);
  const double h = bounds_.height * std::abs(scale_y_);
  return {position_.x - anchor_.x * w, position_.y - anchor_.y * h, w, h};
}

// Works frame() backwards: 90,80 20x40 at scale 2 and a centred anchor stores bounds of 10x20 and
// position 100,100. The bounds origin is kept, and a scale of 0 counts as 1 to avoid dividing by
// zero. A move and a resize are animated separately.
void Layer::SetFrame(const Rect& f) {
  const double sx = scale_x_ != 0 ? std::abs(scale_x_) : 1;
  const double sy = scale_y_ != 0 ? std::abs(scale_y_) : 1;
  SetBounds({bounds_.x, bounds_.y, f.width / sx, f.height / sy});
  SetPosition({f.x + anchor_.x * f.width, f.y + anchor_.y * f.height});
}

void Layer::SetBounds(const Rect& b) {
  if (b == bounds_) return;
  WillChange("bounds", std::nullopt, std::nullopt);
  bounds_ = b;
}

void Layer::SetPosition(Point p) {
  if (p == position_) return;
  WillChange("position", std::nullopt, std::nullopt);
  position_ = p;
}

// Position stays, so the frame moves: going from anchor 0.5,0.5 to 0,0 puts the frame's origin at
// position.
void Layer::SetAnchorPoint(Point p) {
  WillChange("anchorPoint", std::nullopt, std::nullopt);
  anchor_ = p;
}

void Layer::SetZPosition(double z) {
  if (z == z_position_) return;
  WillChange("zPosition", z_position_, z);
  z_position_ = z;
}

// Replaces all three parts together; the implicit animation carries no numbers, as from and to
// hold one double each.
void Layer::SetTransform(double scale_x, double scale_y, double rotation) {
  WillChange("transform", std::nullopt, std::nullopt);
  scale_x_ = scale_x;
  scale_y_ = scale_y;
  rotation_ = rotation;
}

void Layer::SetHidden(bool hidden) {
  if (hidden == hidden_) return;
  WillChange("hidden", std::nullopt, std::nullopt);
  hidden_ = hidden;
}

void Layer::SetOpacity(float opacity) {
  if (opacity == opacity_) return;
  WillChange("opacity", opacity_, opacity);
  opacity_ = opacity;
}

void Layer::SetBackgroundColor(std::optional<Color> c) {
  if (c == background_) return;
  WillChange("backgroundColor", std::nullopt, std::nullopt);
  background_ = c;
}

void Layer::SetBorderColor(std::optional<Color> c) {
  if (c == border_color_) return;
  WillChange("borderColor", std::nullopt, std::nullopt);
  border_color_ = c;
}

void Layer::SetBorderWidth(double w) {
  if (w == border_width_) return;
  WillChange("borderWidth", border_width_, w);
  border_width_ = w;
}

void Layer::SetCornerRadius(double r) {
  if (r == corner_radius_) return;
  WillChange("cornerRadius", corner_radius_, r);
  corner_radius_ = r;
}

void Layer::SetOpaque(bool opaque) {
  AssertMainThread();
  opaque_ = opaque;
}

void Layer::SetContents(ImageRef image) {
  // Compares pointers, so a new image with the same drawing still counts as a change.
  if (image == contents_) return;
  WillChange("contents", std::nullopt, std::nullopt);
  contents_ = std::move(image);
}

void Layer::SetContentsScale(double scale) {
  AssertMainThread();
  contents_scale_ = scale;
}

void Layer::SetName(std::string name) {
  AssertMainThread();
  name_ = std::move(name);
}

// Held weakly: the layer does not keep its delegate alive, so someone else must.
void Layer::SetDelegate(std::weak_ptr<LayerDelegate> delegate) {
  AssertMainThread();
  delegate_ = std::move(delegate);
}

void Layer::AddSublayer(const std::shared_ptr<Layer>& layer) { InsertSublayer(layer, sublayers_.size()); }

// The index counts after the layer has left its old place: moving A to index 1 in A, B, C gives B,
// A, C. An index past the end means the end, which AddSublayer() needs when the layer is already a
// child here, since the size it passed is then one too large.
void Layer::InsertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index) {
  AssertMainThread();
  if (!layer || layer.get() == this) return;
  const std::shared_ptr<Layer> keep = layer;  // its old superlayer may hold the last reference
  keep->RemoveFromSuperlayer();
  index = std::min(index, sublayers_.size());
  sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), keep);
  keep->superlayer_ = this;
}

void Layer::RemoveFromSuperlayer() {
  AssertMainThread();
  Layer* parent = superlayer_;
  if (!parent) return;
  // Cleared first, because the erase below may destroy this object.
  superlayer_ = nullptr;
  auto& siblings = parent->sublayers_;
  auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto& l) { return l.get() == this; });
  if (it != siblings.end()) siblings.erase(it);  // may release this layer: nothing after
}

// The flag limits a layer to one queue entry until it is drawn. The layer must be owned by a
// shared_ptr, or the weak pointer stored here is empty and the flush passes it by.
void Layer::SetNeedsDisplay() {
  AssertMainThread();
  if (needs_display_) return;
  needs_display_ = true;
  Pending().push_back(weak_from_this());
  ScheduleFlush();
}

void Layer::DisplayIfNeeded() {
  if (needs_display_) Display();
}

void Layer::Display() {
  AssertMainThread();
  // Cleared before the delegate draws, so a mark made during drawing survives and leads to another
  // display. After a direct call the queue entry remains, and the flush finds nothing to do for
  // it.
  needs_display_ = false;
  auto d = delegate_.lock();
  // Without a delegate the previous drawing and the count stay as they were.
  if (!d) return;
  Context ctx;
  d->DrawLayer(*this, ctx);
  // A new list each time: snapshots that share the old one keep what they saw.
  drawing_ = std::make_shared<const DisplayList>(ctx.TakeOps());
  ++display_count_;
}

// --- animations

namespace {

double Duration(const BasicAnimation& a) { return a.duration > 0 ? a.duration : 0.25; }

// The fraction of its time an animation stands at, or none once it ended.
std::optional<double> Progress(const BasicAnimation& a, double now) {
  const double d = Duration(a);
  double t = (now - a.begin_time) / d;
  if (t < 0) t = 0;
  const double cycles = a.repeat_count > 0 ? a.repeat_count : 1;
  if (t >= cycles) return std::nullopt;
  return t - std::floor(t);
}

}  // namespace

// An unset begin time means now. Replacing a key also moves the animation to the end of the list,
// where it takes precedence in PresentationValue().
void Layer::AddAnimation(BasicAnimation animation, std::string key) {
  AssertMainThread();
  if (animation.begin_time <= 0) animation.begin_time = MediaTime();
  RemoveAnimation(key);
  animations_.push_back(Attached{std::move(key), std::move(animation)});
}

void Layer::RemoveAnimation(std::string_view key) {
  AssertMainThread();
  std::erase_if(animations_, [key](const Attached& a) { return a.key == key; });
}

void Layer::RemoveAllAnimations() {
  AssertMainThread();
  animations_.clear();
}

std::vector<std::string> Layer::AnimationKeys() {
  const double now = MediaTime();
  std::erase_if(animations_,
                [now](const Attached& a) { return a.animation.removed_on_completion && !Progress(a.animation, now); });
  std::vector<std::string> out;
  for (const Attached& a : animations_) out.push_back(a.key);
  return out;
}

// Points into animations_, so do not hold the result across calls that add or drop animations. It
// does not check whether the animation has ended.
const BasicAnimation* Layer::AnimationForKey(std::string_view key) const {
  for (const Attached& a : animations_) {
    if (a.key == key) return &a.animation;
  }
  return nullptr;
}

// The names animations use as key paths. The plain "transform.scale" reads the x scale, and an
// unknown path gives 0.
double Layer::ModelValue(std::string_view key_path) const {
  if (key_path == "opacity") return opacity_;
  if (key_path == "transform.scale" || key_path == "transform.scale.x") return scale_x_;
  if (key_path == "transform.scale.y") return scale_y_;
  if (key_path == "transform.rotation" || key_path == "transform.rotation.z") return rotation_;
  if (key_path == "cornerRadius") return corner_radius_;
  if (key_path == "borderWidth") return border_width_;
  if (key_path == "zPosition") return z_position_;
  if (key_path == "position.x") return position_.x;
  if (key_path == "position.y") return position_.y;
  return 0;
}

// Matching animations overwrite each other rather than add up, so the last attached wins. A
// missing from or to is the model value: with model opacity 1, from 0 and no to, a linear
// animation halfway through gives 0.5.
double Layer::PresentationValue(std::string_view key_path) const {
  const double model = ModelValue(key_path);
  const double now = MediaTime();
  double value = model;
  for (const Attached& a : animations_) {
    const BasicAnimation& an = a.animation;
    // A "transform.scale" animation drives both axes, so a query for either one accepts it.
    const bool scale_axis = key_path == "transform.scale.x" || key_path == "transform.scale.y";
    if (an.key_path != key_path && !(scale_axis && an.key_path == "transform.scale")) continue;
    if (now < an.begin_time) continue;
    const auto p = Progress(an, now);
    // After its end an animation that is kept holds its to value; one that is removed on
    // completion no longer counts, even before AnimationKeys() erases it.
    if (!p) {
      if (!an.removed_on_completion && an.to) value = *an.to;
      continue;
    }
    const double from = an.from.value_or(model);
    const double to = an.to.value_or(model);
    value = from + (to - from) * EvaluateTiming(an.timing, *p);
  }
  return value;
}

// --- shape and text layers

void ShapeLayer::SetPath(Path path) {
  // The shape setters here do not compare with the old value, so setting an equal one starts the
  // animation again.
  WillChange("path", std::nullopt, std::nullopt);
  path_ = std::move(path);
}

void ShapeLayer::SetFillColor(std::optional<Color> c) {
  WillChange("fillColor", std::nullopt, std::nullopt);
  fill_ = c;
}

void ShapeLayer::SetStrokeColor(std::optional<Color> c) {
  WillChange("strokeColor", std::nullopt, std::nullopt);
  stroke_ = c;
}

void ShapeLayer::SetLineWidth(double w) {
  WillChange("lineWidth", line_width_, w);
  line_width_ = w;
}

std::string_view LineCapName(LineCap cap) {
  switch (cap) {
    case LineCap::kButt: return "butt";
    case LineCap::kRound: return "round";
    case LineCap::kSquare: return "square";
  }
  return "butt";
}

void ShapeLayer::SetLineCap(LineCap cap) {
  AssertMainThread();  // not animatable
  line_cap_ = cap;
}

void ShapeLayer::SetStrokeEnd(double end) {
  // Clamped before WillChange(), so the animation ends at the value that is stored: 1.3 becomes 1
  // in both.
  end = std::clamp(end, 0.0, 1.0);
  WillChange("strokeEnd", stroke_end_, end);
  stroke_end_ = end;
}

void TextLayer::SetString(std::string s) {
  WillChange("string", std::nullopt, std::nullopt);
  string_ = std::move(s);
}

// Like the alignment, the font changes without an implicit animation, whereas the font size gets
// one.
void TextLayer::SetFont(coretext::FontRef font) {
  AssertMainThread();
  font_ = std::move(font);
}

void TextLayer::SetFontSize(double size) {
  WillChange("fontSize", font_size_, size);
  font_size_ = size;
}

void TextLayer::SetForegroundColor(Color c) {
  WillChange("foregroundColor", std::nullopt, std::nullopt);
  foreground_ = c;
}

void TextLayer::SetAlignment(std::string alignment) {
  AssertMainThread();
  alignment_ = std::move(alignment);
}

}  // namespace macshim::layers
