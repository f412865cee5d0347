/*
 * Copies a layer and everything below it into a tree of plain LayerSnapshot values, then prints
 * such a tree as indented text or as compact JSON. Snapshot() is the step that touches live layers
 * and so needs the main thread; the printers read the copy alone. Text and JSON choose separately
 * what to leave out, so a new LayerSnapshot field has to be filled in Snapshot() and then printed
 * in both Line() and ToJson().
 */
#include "macshim/layers/dump.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace macshim::layers {

// Scale, rotation and opacity are presentation values, the other fields model values. In the
// middle of a scale animation the frame therefore still follows the model scale, while scale_x and
// scale_y show the animated one.
LayerSnapshot Snapshot(Layer& layer) {
  AssertMainThread();
  LayerSnapshot s;
  s.class_name = std::string(layer.ClassName());
  s.name = layer.name();
  s.details = layer.DumpDetails();
  s.frame = layer.frame();
  s.bounds = layer.bounds();
  s.position = layer.position();
  s.anchor = layer.anchor_point();
  s.z_position = layer.z_position();
  s.scale_x = layer.PresentationValue("transform.scale.x");
  s.scale_y = layer.PresentationValue("transform.scale.y");
  s.rotation = layer.PresentationValue("transform.rotation.z");
  s.opacity = layer.PresentationValue("opacity");
  s.hidden = layer.hidden();
  s.background = layer.background_color();
  s.border_color = layer.border_color();
  s.border_width = layer.border_width();
  s.corner_radius = layer.corner_radius();
  s.contents = layer.contents();
  s.contents_scale = layer.contents_scale();
  s.drawing = layer.drawing();
  s.display_count = layer.display_count();
  if (const auto* shape = dynamic_cast<const ShapeLayer*>(&layer)) {
    s.is_shape = true;
    s.path = shape->path();
    s.fill = shape->fill_color();
    s.stroke = shape->stroke_color();
    s.line_width = shape->line_width();
    s.line_cap = shape->line_cap();
    s.stroke_end = shape->stroke_end();
  }
  if (const auto* text = dynamic_cast<const TextLayer*>(&layer)) {
    s.is_text = true;
    s.text = text->string();
    s.font = text->font();
    s.font_size = text->font_size();
    s.foreground = text->foreground_color();
    s.alignment = text->alignment();
  }
  // AnimationKeys() first drops ended animations that are removed on completion, so layer cannot
  // be const. What is listed is running, waiting for its begin time, or kept after its end.
  for (const std::string& key : layer.AnimationKeys()) {
    const BasicAnimation* a = layer.AnimationForKey(key);
    if (!a) continue;
    std::string line = key + ": " + a->key_path;
    // A missing end prints as "model", because PresentationValue() puts the model value there:
    // from 0 with no to gives "0..model". With neither end, as for an implicit change of bounds,
    // the range is left out.
    if (a->from || a->to) {
      line += " " + (a->from ? Num(*a->from) : std::string("model")) + ".." + (a->to ? Num(*a->to) : std::string("model"));
    }
    line += " in " + Num(a->duration) + "s (" + std::string(TimingName(a->timing)) + ")";
    if (a->implicit) line += " implicit";
    s.animations.push_back(std::move(line));
  }
  // Drawing order: z position, then the order of the sublayers.
  std::vector<const std::shared_ptr<Layer>*> order;
  for (const auto& sub : layer.sublayers()) order.push_back(&sub);
  // The sort must be stable, so that layers of equal z keep their sublayer order: A, B, C with z
  // 0, 1, 0 come out as A, C, B.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto* a, const auto* b) { return (*a)->z_position() < (*b)->z_position(); });
  for (const auto* sub : order) s.sublayers.push_back(Snapshot(**sub));
  return s;
}

namespace {

// JSON escaping turns a line break into \n, which keeps each layer on one line. The replace
// handler substitutes invalid UTF-8, where the default one would throw.
std::string Quote(const std::string& s) { return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

// Apart from the class name and frame, a value is printed when it differs from its plain state,
// which keeps dumps short and comparable.
std::string Line(const LayerSnapshot& s) {
  std::string out = s.class_name;
  if (!s.name.empty()) out += " " + Quote(s.name);
  if (!s.details.empty()) out += " " + s.details;
  out += " frame=" + RectText(s.frame);
  if (s.bounds.x != 0 || s.bounds.y != 0) out += " bounds-origin=" + Num(s.bounds.x) + "," + Num(s.bounds.y);
  if (s.hidden) out += " hidden";
  if (s.opacity != 1) out += " opacity=" + Num(s.opacity);
  if (s.z_position != 0) out += " z=" + Num(s.z_position);
  if (s.scale_x != 1 || s.scale_y != 1) out += " scale=" + Num(s.scale_x) + "," + Num(s.scale_y);
  if (s.rotation != 0) out += " rotation=" + Num(s.rotation);
  if (s.background) out += " bg=" + ColorText(*s.background);
  if (s.border_width > 0 && s.border_color) out += " border=" + Num(s.border_width) + ColorText(*s.border_color);
  if (s.corner_radius != 0) out += " radius=" + Num(s.corner_radius);
  // Pixel size, then the scale: 50 by 34 pixels at scale 2 print as "50x34@2".
  if (s.contents) {
    out += " contents=" + std::to_string(s.contents->width) + "x" + std::to_string(s.contents->height) + "@" +
           Num(s.contents_scale);
  }
  if (s.is_shape) {
    out += " path=(" + s.path.Describe() + ")";
    if (s.fill) out += " fill=" + ColorText(*s.fill);
    // Cap and end are shown only with a visible stroke; ToJson() gives them for a shape without
    // one too.
    if (s.stroke && s.line_width > 0) {
      out += " stroke=" + Num(s.line_width) + ColorText(*s.stroke);
      if (s.line_cap != LineCap::kButt) out += " cap=" + std::string(LineCapName(s.line_cap));
      if (s.stroke_end < 1) out += " end=" + Num(s.stroke_end);
    }
  }
  if (s.is_text) {
    out += " string=" + Quote(s.text);
    if (s.font) out += " font=" + s.font->PostScriptName() + "/" + Num(s.font_size);
    out += " color=" + ColorText(s.foreground);
  }
  if (s.display_count > 0) out += " drawn=" + std::to_string(s.display_count);
  return out;
}

// Writes the layer's line, its animations, its drawing, then its sublayers one level deeper. The
// indent must not be negative, as it is cast to an unsigned size.
void Dump(const LayerSnapshot& s, const DumpOptions& o, int indent, std::string& out) {
  const std::string pad(static_cast<std::size_t>(indent) * 2, ' ');
  out += pad + Line(s) + "\n";
  for (const std::string& a : s.animations) out += pad + "  ~ " + a + "\n";
  if (o.drawing && s.drawing) {
    for (const DrawOp& op : *s.drawing) out += pad + "  · " + DescribeOp(op) + "\n";
  }
  // A hidden layer still shows its own animations and drawing; its subtree shrinks to a count of
  // direct sublayers.
  if (s.hidden && !o.hidden_children) {
    if (!s.sublayers.empty()) out += pad + "  (" + std::to_string(s.sublayers.size()) + " sublayers)\n";
    return;
  }
  for (const LayerSnapshot& sub : s.sublayers) Dump(sub, o, indent + 1, out);
}

nlohmann::json RectJson(const Rect& r) { return nlohmann::json::array({r.x, r.y, r.width, r.height}); }

// Takes no options: drawings and the sublayers of hidden layers are included.
nlohmann::json ToJson(const LayerSnapshot& s) {
  nlohmann::json j = {{"class", s.class_name}, {"frame", RectJson(s.frame)}};
  if (!s.name.empty()) j["name"] = s.name;
  if (!s.details.empty()) j["details"] = s.details;
  if (s.hidden) j["hidden"] = true;
  if (s.opacity != 1) j["opacity"] = s.opacity;
  if (s.z_position != 0) j["z"] = s.z_position;
  if (s.background) j["background"] = ColorText(*s.background);
  if (s.border_width > 0 && s.border_color) {
    j["border"] = {{"width", s.border_width}, {"color", ColorText(*s.border_color)}};
  }
  if (s.corner_radius != 0) j["corner_radius"] = s.corner_radius;
  // Two numbers in braces become a JSON array, whereas the string-keyed pairs used for the border
  // become an object.
  if (s.contents) j["contents"] = {s.contents->width, s.contents->height};
  if (s.is_shape) {
    j["path"] = s.path.Describe();
    if (s.line_cap != LineCap::kButt) j["line_cap"] = LineCapName(s.line_cap);
    if (s.stroke_end < 1) j["stroke_end"] = s.stroke_end;
  }
  if (s.is_text) j["string"] = s.text;
  // Tests the pointer, not the length: a layer whose delegate drew nothing gets an empty array,
  // one without a list gets no key.
  if (s.drawing) {
    nlohmann::json ops = nlohmann::json::array();
    for (const DrawOp& op : *s.drawing) ops.push_back(DescribeOp(op));
    j["drawing"] = ops;
  }
  if (!s.animations.empty()) j["animations"] = s.animations;
  if (!s.sublayers.empty()) {
    nlohmann::json subs = nlohmann::json::array();
    for (const LayerSnapshot& sub : s.sublayers) subs.push_back(ToJson(sub));
    j["sublayers"] = subs;
  }
  return j;
}

}  // namespace

std::string DumpText(const LayerSnapshot& root, const DumpOptions& options, int indent) {
  std::string out;
  Dump(root, options, indent, out);
  return out;
}

std::string DumpJson(const LayerSnapshot& root) {
  return ToJson(root).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace macshim::layers
