/*
 * Drives the exported panel functions against a simulated stage and reads the resulting panels and
 * layers back. Calls are made from the test's thread or a helper thread, while panel state is
 * inspected inside OnMain, because panels belong to the main thread. The cases cover box geometry,
 * replacing and hiding panels, the size limit and the colour parser.
 */
#include "native/overlay/monitor_native.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "macshim/appkit/panel.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace mivo::native::overlay {
namespace {

namespace layers = macshim::layers;
using macshim::appkit::Panel;
using Color = layers::Color;
using Rect = layers::Rect;

// Settles the stage, then copies the open list on the main thread. The returned pointers keep
// panels alive after they are closed, which lets a test ask an old panel whether it was closed.
std::vector<std::shared_ptr<Panel>> OpenPanels(macshim::shimtest::Stage& stage) {
  std::vector<std::shared_ptr<Panel>> out;
  stage.Settle();
  stage.OnMain([&] { out = macshim::appkit::OpenPanels(); });
  return out;
}

// Two displays side by side: the primary 1512 x 982 and one 1920 x 1080 to
// its right, top-aligned.
constexpr const char* kTwoScreens = R"({
  "screens": [
    {"name": "Built-in", "frame": [0, 0, 1512, 982], "scale": 2},
    {"name": "External", "frame": [1512, 0, 1920, 1080], "scale": 1}
  ]
})";

// Walks through a whole life cycle: a show on two displays, a smaller show replacing it, the
// sharing switch, a hide, and a show without targets.
TEST(MonitorSelect, OnePanelPerDisplayWithABoxCentredAroundTheLabel) {
  macshim::shimtest::Stage stage(kTwoScreens);
  MonitorSelectTargetRecord targets[] = {
      {0, 0, 1512, 982, "A", nullptr, 0, 0, 0, 0},
      {1512, 0, 1920, 1080, "S", "External", 1, 1, 120, 0},
  };
  // Zeroed, so the font names and the remaining colours are null and the built-in defaults apply;
  // the fields set below are the exceptions.
  MonitorSelectStyleRecord style{};
  // Zero would be taken literally as no padding and square corners; negative asks for the derived
  // values.
  style.borderRadius = style.paddingX = style.paddingY = -1;
  style.borderWidth = 2;
  style.backdropColor = "#80000000";
  // From another thread, as the overlay manager calls it.
  std::thread([&] { MivoShowMonitorSelectPanels(targets, 2, style); }).join();
  auto panels = OpenPanels(stage);
  ASSERT_EQ(panels.size(), 2u);
  stage.OnMain([&] {
    EXPECT_EQ(panels[0]->frame(), (Rect{0, 0, 1512, 982}));
    // The displays share their top edge, so in coordinates that count upwards the taller one
    // starts at -98.
    EXPECT_EQ(panels[1]->frame(), (Rect{1512, 982 - 1080, 1920, 1080}));
    for (const auto& p : panels) {
      EXPECT_EQ(p->title(), "mivo-overlay");
      EXPECT_EQ(p->level(), 1000);
      EXPECT_EQ(p->collection_behavior(), 337u);
      EXPECT_EQ(p->sharing_type(), 1);
      EXPECT_TRUE(p->IsVisible());
      EXPECT_EQ(p->content_view()->layer()->background_color(), (Color{0, 0, 0, 128 / 255.0}));
    }
    // The first: a 96-point bold label, padding 29 x 14, radius 16.
    const auto& first = panels[0]->content_view()->layer()->sublayers();
    // Box and label only, as the null subtitle adds no layer. The indices follow the order in
    // which BuildPanels adds sublayers, box first.
    ASSERT_EQ(first.size(), 2u);
    auto box = std::dynamic_pointer_cast<layers::ShapeLayer>(first[0]);
    auto label = std::dynamic_pointer_cast<layers::TextLayer>(first[1]);
    ASSERT_TRUE(box && label);
    EXPECT_EQ(label->string(), "A");
    EXPECT_EQ(label->font_size(), 96);
    const Rect b = box->path().Bounds();
    const Rect l = label->frame();
    // The paddings are 0.3 x 96 = 28.8 and 0.15 x 96 = 14.4, both rounded.
    EXPECT_DOUBLE_EQ(b.width, l.width + 2 * 29);
    EXPECT_DOUBLE_EQ(b.height, l.height + 2 * 14);
    // Half of 1512 and half of 982: the box is centred in the panel's own coordinates.
    EXPECT_DOUBLE_EQ(b.x + b.width / 2, 756);
    EXPECT_DOUBLE_EQ(b.y + b.height / 2, 491);
    EXPECT_DOUBLE_EQ(l.x + l.width / 2, 756);
    EXPECT_EQ(box->line_width(), 2);
    // The second: its own size, and the subtitle 4 points above the label
    // line, the box taller by the subtitle.
    const auto& second = panels[1]->content_view()->layer()->sublayers();
    ASSERT_EQ(second.size(), 3u);
    auto big = std::dynamic_pointer_cast<layers::TextLayer>(second[1]);
    auto sub = std::dynamic_pointer_cast<layers::TextLayer>(second[2]);
    ASSERT_TRUE(big && sub);
    EXPECT_EQ(big->font_size(), 120);
    EXPECT_EQ(sub->string(), "External");
    // Both the target and the style leave the subtitle size at 0, so the built-in 18 applies
    // although the label has its own size.
    EXPECT_EQ(sub->font_size(), 18);
    EXPECT_DOUBLE_EQ(sub->frame().y, big->frame().y + big->frame().height + 4);
    const Rect b2 = std::dynamic_pointer_cast<layers::ShapeLayer>(second[0])->path().Bounds();
    EXPECT_DOUBLE_EQ(b2.height, big->frame().height + 2 * 18 + sub->frame().height + 4);  // round(0.15 x 120)
  });

  // A second show with fewer targets leaves none of the first open.
  MivoShowMonitorSelectPanels(targets, 1, style);
  EXPECT_EQ(OpenPanels(stage).size(), 1u);
  stage.OnMain([&] {
    // These are the first show's panels, still held by the vector, so closing is checked on the
    // objects themselves and not just by the count.
    EXPECT_TRUE(panels[0]->closed());
    EXPECT_TRUE(panels[1]->closed());
  });
  // The screen-share hiding switched while they show.
  MivoSetMonitorSelectSharingType(0);
  stage.OnMain([&] { EXPECT_EQ(macshim::appkit::OpenPanels().at(0)->sharing_type(), 0); });
  MivoHideMonitorSelectPanels();
  EXPECT_TRUE(OpenPanels(stage).empty());
  // A null array must be refused even with a positive count; nothing may be read from it.
  MivoShowMonitorSelectPanels(nullptr, 3, style);
  EXPECT_TRUE(OpenPanels(stage).empty());
}

// A small panel with six wide letters at the default 96 points forces the limit in both
// directions.
TEST(MonitorSelect, TextLargerThanThePanelStopsTheBoxAtFourFifths) {
  macshim::shimtest::Stage stage;
  MonitorSelectTargetRecord target{100, 100, 200, 100, "WWWWWW", nullptr, 0, 0, 0, 0};
  MonitorSelectStyleRecord style{};
  style.borderRadius = -1;
  // Zero padding is kept as given, so only the text pushes the box to its limit.
  style.paddingX = style.paddingY = 0;
  style.hideInScreenShare = 1;
  MivoShowMonitorSelectPanels(&target, 1, style);
  auto panels = OpenPanels(stage);
  ASSERT_EQ(panels.size(), 1u);
  stage.OnMain([&] {
    EXPECT_EQ(panels[0]->sharing_type(), 0);
    const auto& layers = panels[0]->content_view()->layer()->sublayers();
    const Rect b = std::dynamic_pointer_cast<layers::ShapeLayer>(layers[0])->path().Bounds();
    // Four fifths of 200 x 100 is 160 x 80, leaving margins of (200 - 160) / 2 = 20 and (100 - 80)
    // / 2 = 10.
    EXPECT_EQ(b, (Rect{20, 10, 160, 80}));
    EXPECT_GT(layers[1]->frame().width, 160);  // the text keeps its size
    // With no backdrop text the layer's colour is not set, so an absent colour and a fully
    // transparent one both pass; the first test guards the dereference in the second.
    EXPECT_TRUE(panels[0]->content_view()->layer()->background_color() == std::nullopt ||
                panels[0]->content_view()->layer()->background_color()->alpha == 0);
  });
  MivoHideMonitorSelectPanels();
  stage.Settle();
}

// Pure parsing, so no stage is needed. The failing inputs differ in cause: a second "#" left over,
// the right length without a single digit, a length that fits no form, empty and null.
TEST(MonitorSelect, ColourStrings) {
  // No byte divided by 255 gives 0.5, so a fallback cannot be mistaken for a parsed colour.
  const Color fallback{0.5, 0.5, 0.5, 0.5};
  struct Case {
    const char* text;
    Color want;
  } cases[] = {
      {"#80000000", {0, 0, 0, 128 / 255.0}},
      {"00FFFFFF", {1, 1, 1, 0}},
      {"  #F00\n", {1, 0, 0, 1}},
      {"#AbCdEf", {0xAB / 255.0, 0xCD / 255.0, 0xEF / 255.0, 1}},
      {"##F00", fallback},
      {"#zzzzzz", fallback},
      {"#12345", fallback},
      {"", fallback},
      {nullptr, fallback},
  };
  for (const Case& c : cases) {
    // Null is replaced by a word, since streaming a null character pointer is undefined.
    EXPECT_EQ(MonitorPanelColorFromHex(c.text, fallback), c.want) << (c.text ? c.text : "null");
  }
}

}  // namespace
}  // namespace mivo::native::overlay
