// Frozen copies of layer trees and their dumps. A snapshot is taken on the
// main thread (it reads the layers, with their animations' presentation
// values at the time of the copy) and is then plain data that any thread
// may print or render; display lists and images are shared, not copied.
//
// The text dump is one line per layer, indented by depth, with what the
// layer shows, and one line per drawing operation under a layer that its
// delegate drew:
//
//   layer "hintRoot" frame=0,0 1512x982
//     item kind=0 frame=95.5,871 25x17 scale=2 drawn=1
//       · fill rrect 96.5,872 23x15 r=6 #FFD600F2
//       · text "AB" at 100.5,874 font=.SFNS-Bold/10 "A"#007AFFFF "B"#000000FF
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "macshim/layers/layer.hpp"

namespace macshim::layers {

struct LayerSnapshot {
  std::string class_name;
  std::string name;
  std::string details;  // what a subclass adds (Layer::DumpDetails)
  Rect frame;
  Rect bounds;
  Point position;
  Point anchor;
  double z_position = 0;
  double scale_x = 1;  // presentation values
  double scale_y = 1;
  double rotation = 0;
  double opacity = 1;
  bool hidden = false;
  std::optional<Color> background;
  std::optional<Color> border_color;
  double border_width = 0;
  double corner_radius = 0;
  ImageRef contents;
  double contents_scale = 1;
  DisplayListRef drawing;
  std::uint64_t display_count = 0;
  // Shape layers.
  bool is_shape = false;
  Path path;
  std::optional<Color> fill;
  std::optional<Color> stroke;
  double line_width = 0;
  LineCap line_cap = LineCap::kButt;
  double stroke_end = 1;
  // Text layers.
  bool is_text = false;
  std::string text;
  coretext::FontRef font;
  double font_size = 0;
  Color foreground;
  std::string alignment;
  // "key: key path from..to in duration s (curve)", one per animation.
  std::vector<std::string> animations;
  std::vector<LayerSnapshot> sublayers;  // in drawing order (z position, then order)
};

// Main thread.
LayerSnapshot Snapshot(Layer& layer);

struct DumpOptions {
  bool drawing = true;          // the operations of delegate-drawn layers
  bool hidden_children = false; // the sublayers of hidden layers
};
std::string DumpText(const LayerSnapshot& root, const DumpOptions& options = {}, int indent = 0);
// The same tree as JSON text (an object per layer, "sublayers" nested).
std::string DumpJson(const LayerSnapshot& root);

}  // namespace macshim::layers
