// The stand-in's retained layer tree, shaped after the platform's animation
// layers: plain layers with geometry (frame through position, bounds and
// anchor point), z position, scale and rotation, opacity, background and
// border colours, border width, corner radius and contents images; shape
// layers with a path, fill and stroke (width, line cap, stroke end); text
// layers with a string. A layer whose delegate
// draws is displayed into a recording context (drawing.hpp): its display
// list is what it shows, and the number of times it was drawn is kept for
// tests. Layers marked as needing display are drawn at the next display
// pass (a window's, or one scheduled on the main queue).
//
// Transactions group changes and may switch implicit animations off; when
// they are on, a change of an animatable property asks the delegate for an
// action, and unless it answers with the null action the layer gets the
// platform's default quarter-second animation (recorded, so tests see it).
// Basic animations are evaluated on the stand-in's clock (MediaTime), so
// presentation values follow the fake clock in tests.
//
// Main thread only: in debug builds every change asserts that it runs on
// the main thread. Layers are held by shared pointers; a superlayer holds its
// sublayers, a sublayer knows its superlayer without holding it.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "macshim/layers/drawing.hpp"

namespace macshim::layers {

// Seconds on the stand-in's monotonic clock (the media clock).
double MediaTime();

// Debug builds: aborts unless the caller runs on the main thread.
void AssertMainThread();

// Named timing curves of basic animations.
enum class TimingFunction { kLinear, kEaseIn, kEaseOut, kEaseInEaseOut, kDefault };
// The curve's value at the fraction t of the time (0 to 1), solving the
// cubic Bézier for t as the platform does.
double EvaluateTiming(TimingFunction f, double t);
std::string_view TimingName(TimingFunction f);

// An animation of one numeric key path ("opacity", "transform.scale",
// "transform.rotation.z", "cornerRadius", ...).
struct BasicAnimation {
  std::string key_path;
  std::optional<double> from;  // none: the model value
  std::optional<double> to;
  double duration = 0.25;      // seconds; not above 0 means 0.25
  TimingFunction timing = TimingFunction::kDefault;
  double begin_time = 0;       // media time; 0: when added
  double repeat_count = 0;     // infinity repeats forever
  bool removed_on_completion = true;
  bool implicit = false;       // started by a property change, not by a caller
};

class Layer;

// What a layer asks of its delegate.
class LayerDelegate {
 public:
  virtual ~LayerDelegate() = default;
  // Whether a change of key animates: false is the null action.
  virtual bool WantsImplicitAction(Layer& layer, std::string_view key) = 0;
  // Draws the layer's contents; the context's origin is the bottom-left
  // corner of the layer's bounds, in points.
  virtual void DrawLayer(Layer& layer, Context& context) = 0;
};

class Layer : public std::enable_shared_from_this<Layer> {
 public:
  Layer();
  virtual ~Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  static std::shared_ptr<Layer> Create() { return std::make_shared<Layer>(); }

  // What the dump calls the layer's class.
  virtual std::string_view ClassName() const { return "layer"; }
  // What a subclass adds to its line of the tree dump (dump.hpp).
  virtual std::string DumpDetails() const { return {}; }

  // --- geometry (points, in the superlayer's space, y upwards)
  Rect frame() const;
  void SetFrame(const Rect& frame);
  const Rect& bounds() const { return bounds_; }
  void SetBounds(const Rect& bounds);
  Point position() const { return position_; }
  void SetPosition(Point p);
  Point anchor_point() const { return anchor_; }
  void SetAnchorPoint(Point p);
  double z_position() const { return z_position_; }
  void SetZPosition(double z);
  // A scale transform (x, y) with a rotation about z in radians.
  double transform_scale_x() const { return scale_x_; }
  double transform_scale_y() const { return scale_y_; }
  double transform_rotation() const { return rotation_; }
  void SetTransform(double scale_x, double scale_y, double rotation = 0);

  // --- appearance
  bool hidden() const { return hidden_; }
  void SetHidden(bool hidden);
  float opacity() const { return opacity_; }
  void SetOpacity(float opacity);
  const std::optional<Color>& background_color() const { return background_; }
  void SetBackgroundColor(std::optional<Color> c);
  const std::optional<Color>& border_color() const { return border_color_; }
  void SetBorderColor(std::optional<Color> c);
  double border_width() const { return border_width_; }
  void SetBorderWidth(double w);
  double corner_radius() const { return corner_radius_; }
  void SetCornerRadius(double r);
  bool opaque() const { return opaque_; }
  void SetOpaque(bool opaque);
  const ImageRef& contents() const { return contents_; }
  void SetContents(ImageRef image);
  double contents_scale() const { return contents_scale_; }
  void SetContentsScale(double scale);
  const std::string& name() const { return name_; }
  void SetName(std::string name);

  // The delegate is not held.
  void SetDelegate(std::weak_ptr<LayerDelegate> delegate);
  std::shared_ptr<LayerDelegate> delegate() const { return delegate_.lock(); }

  // --- tree
  const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
  Layer* superlayer() const { return superlayer_; }
  // Adds on top (taking the layer from its old superlayer).
  void AddSublayer(const std::shared_ptr<Layer>& layer);
  void InsertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index);
  void RemoveFromSuperlayer();

  // --- display
  void SetNeedsDisplay();
  bool needs_display() const { return needs_display_; }
  // Draws now when marked.
  void DisplayIfNeeded();
  // Asks the delegate to draw into a fresh recording context.
  void Display();
  // What the delegate drew last; null until it drew.
  const DisplayListRef& drawing() const { return drawing_; }
  // How often the delegate drew this layer.
  std::uint64_t display_count() const { return display_count_; }

  // --- animations
  void AddAnimation(BasicAnimation animation, std::string key);
  void RemoveAnimation(std::string_view key);
  void RemoveAllAnimations();
  // The keys of the animations attached (finished ones that are removed on
  // completion are dropped first).
  std::vector<std::string> AnimationKeys();
  const BasicAnimation* AnimationForKey(std::string_view key) const;
  // The value shown now for a key path: the model value, or what a running
  // animation of that key path makes of it.
  double PresentationValue(std::string_view key_path) const;
  double ModelValue(std::string_view key_path) const;

 protected:
  // Property changes go through here: asserts the thread and, when
  // implicit actions are on, asks the delegate.
  void WillChange(std::string_view key, std::optional<double> old_value, std::optional<double> new_value);

 private:
  friend class Transaction;

  Rect bounds_;
  Point position_;
  Point anchor_{0.5, 0.5};
  double z_position_ = 0;
  double scale_x_ = 1;
  double scale_y_ = 1;
  double rotation_ = 0;
  bool hidden_ = false;
  float opacity_ = 1;
  std::optional<Color> background_;
  std::optional<Color> border_color_ = Color::Black();
  double border_width_ = 0;
  double corner_radius_ = 0;
  bool opaque_ = false;
  ImageRef contents_;
  double contents_scale_ = 1;
  std::string name_;
  std::weak_ptr<LayerDelegate> delegate_;

  std::vector<std::shared_ptr<Layer>> sublayers_;
  Layer* superlayer_ = nullptr;

  bool needs_display_ = false;
  DisplayListRef drawing_;
  std::uint64_t display_count_ = 0;

  struct Attached {
    std::string key;
    BasicAnimation animation;
  };
  std::vector<Attached> animations_;
};

// A layer that fills and strokes a path (in its own coordinates).
// How a stroke ends: flat at the end point, with a half circle beyond it,
// or with a half square beyond it.
enum class LineCap { kButt, kRound, kSquare };
std::string_view LineCapName(LineCap cap);  // "butt", "round", "square"

class ShapeLayer : public Layer {
 public:
  static std::shared_ptr<ShapeLayer> Create() { return std::make_shared<ShapeLayer>(); }
  std::string_view ClassName() const override { return "shape"; }

  const Path& path() const { return path_; }
  void SetPath(Path path);
  const std::optional<Color>& fill_color() const { return fill_; }
  void SetFillColor(std::optional<Color> c);
  const std::optional<Color>& stroke_color() const { return stroke_; }
  void SetStrokeColor(std::optional<Color> c);
  double line_width() const { return line_width_; }
  void SetLineWidth(double w);
  LineCap line_cap() const { return line_cap_; }
  void SetLineCap(LineCap cap);
  // The stroke covers the path from its start up to this fraction of its
  // length (kept within 0 to 1); the fill is not affected.
  double stroke_end() const { return stroke_end_; }
  void SetStrokeEnd(double end);

 private:
  Path path_;
  std::optional<Color> fill_ = Color::Black();
  std::optional<Color> stroke_;
  double line_width_ = 1;
  LineCap line_cap_ = LineCap::kButt;
  double stroke_end_ = 1;
};

// A layer that shows one string in a font, from the top of its bounds.
class TextLayer : public Layer {
 public:
  static std::shared_ptr<TextLayer> Create() { return std::make_shared<TextLayer>(); }
  std::string_view ClassName() const override { return "text"; }

  const std::string& string() const { return string_; }
  void SetString(std::string s);
  // The font's face; its size is font_size().
  const coretext::FontRef& font() const { return font_; }
  void SetFont(coretext::FontRef font);
  double font_size() const { return font_size_; }
  void SetFontSize(double size);
  const Color& foreground_color() const { return foreground_; }
  void SetForegroundColor(Color c);
  // "left", "center", "right".
  const std::string& alignment() const { return alignment_; }
  void SetAlignment(std::string alignment);

 private:
  std::string string_;
  coretext::FontRef font_;
  double font_size_ = 36;
  Color foreground_ = Color::White();
  std::string alignment_ = "left";
};

// Transactions of the calling thread. Begin and Commit nest; implicit
// actions are off while any open transaction has them off.
class Transaction {
 public:
  static void Begin();
  static void Commit();
  static void SetDisableActions(bool disable);
  static bool DisableActions();
  // Draws every layer marked as needing display (the end of a display
  // pass).
  static void Flush();
};

// Begin on construction, Commit on destruction.
class ScopedTransaction {
 public:
  explicit ScopedTransaction(bool disable_actions = false) {
    Transaction::Begin();
    if (disable_actions) Transaction::SetDisableActions(true);
  }
  ~ScopedTransaction() { Transaction::Commit(); }
  ScopedTransaction(const ScopedTransaction&) = delete;
  ScopedTransaction& operator=(const ScopedTransaction&) = delete;
};

// Implicit animations started since the process began (a test's witness
// that nothing animated behind its back).
std::uint64_t ImplicitAnimationCount();

}  // namespace macshim::layers
