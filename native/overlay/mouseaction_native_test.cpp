/*
 * Checks the mouse-action marks from the outside: a show call is made from the test's thread, the
 * queues settle, and the resulting panels and layers are read on the main thread. Marks close by
 * time, so the tests advance the stage's clock in exact steps and compare the open panels with the
 * live count. The mark tests each build their own stage, which keeps their counts apart. The
 * colour test calls the parser directly and needs no stage.
 */
#include "native/overlay/mouseaction_native.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "macshim/appkit/panel.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace mivo::native::overlay {
namespace {

namespace layers = macshim::layers;
using macshim::appkit::Panel;
using Color = layers::Color;
using Rect = layers::Rect;
using std::chrono::milliseconds;

// Start and end values differ for both scale and opacity, so an animation with its two ends
// swapped fails the checks.
MouseActionStyleRecord Style() {
  MouseActionStyleRecord s{};
  s.size = 20;
  s.borderWidth = 3;
  s.backgroundColor = "#40FF0000";
  s.durationMS = 200;
  s.startScale = 0;
  s.endScale = 2;
  s.startOpacity = 1;
  s.endOpacity = 0;
  return s;
}

// The marks' panels now, in creation order.
std::vector<std::shared_ptr<Panel>> Marks(macshim::shimtest::Stage& stage) {
  std::vector<std::shared_ptr<Panel>> out;
  // Settling first lets a show or close that is still queued take effect, so the list is not read
  // too early.
  stage.Settle();
  stage.OnMain([&] {
    for (auto& p : macshim::appkit::OpenPanels()) {
      if (p->title() == "mivo-overlay") out.push_back(p);
    }
  });
  return out;
}

// Throws when the content layer has no sublayer; a first sublayer of another kind comes back as
// null.
std::shared_ptr<layers::ShapeLayer> MarkLayer(const Panel& p) {
  return std::dynamic_pointer_cast<layers::ShapeLayer>(p.content_view()->layer()->sublayers().at(0));
}

TEST(MouseAction, AMarkFitsItsLargestScaleAndAnimatesUntilItCloses) {
  macshim::shimtest::Stage stage;  // one 1512 x 982 screen
  MivoShowMouseActionIndicator(100, 200, Style());
  auto marks = Marks(stage);
  ASSERT_EQ(marks.size(), 1u);
  stage.OnMain([&] {
    const Panel& p = *marks[0];
    // ceil(2 x 20 + 4 x 3) = 52, centred on the point (y upwards).
    EXPECT_EQ(p.frame(), (Rect{100 - 26, 982 - 200 - 26, 52, 52}));
    EXPECT_EQ(p.level(), 2147483631);
    EXPECT_EQ(p.collection_behavior(), 337u);
    EXPECT_EQ(p.sharing_type(), 1);
    EXPECT_TRUE(p.ignores_mouse_events());
    EXPECT_TRUE(p.IsVisible());
    auto mark = MarkLayer(p);
    ASSERT_TRUE(mark);
    // The path is laid out unscaled: a 20 point mark in the 52 point window leaves (52 - 20) / 2 =
    // 16 on each side.
    EXPECT_EQ(mark->path().Bounds(), (Rect{16, 16, 20, 20}));
    EXPECT_EQ(mark->fill_color(), (Color{1, 0, 0, 64 / 255.0}));
    EXPECT_EQ(mark->stroke_color(), Color::White());
    EXPECT_EQ(mark->line_width(), 3);
    const layers::BasicAnimation* scale = mark->AnimationForKey("mouseActionScale");
    ASSERT_TRUE(scale);
    EXPECT_EQ(scale->key_path, "transform.scale");
    EXPECT_EQ(scale->from, 0);
    EXPECT_EQ(scale->to, 2);
    EXPECT_DOUBLE_EQ(scale->duration, 0.2);
    EXPECT_EQ(scale->timing, layers::TimingFunction::kEaseOut);
    const layers::BasicAnimation* opacity = mark->AnimationForKey("mouseActionOpacity");
    ASSERT_TRUE(opacity);
    EXPECT_EQ(opacity->from, 1);
    EXPECT_EQ(opacity->to, 0);
    EXPECT_EQ(mark->opacity(), 0);  // resting at its end state
  });
  EXPECT_EQ(LiveMouseActionMarks(), 1);
  // One step short of the 200 ms duration the mark must still be open; the next millisecond closes
  // it.
  stage.Advance(milliseconds(199));
  EXPECT_EQ(Marks(stage).size(), 1u);
  stage.Advance(milliseconds(1));
  EXPECT_TRUE(Marks(stage).empty());
  EXPECT_EQ(LiveMouseActionMarks(), 0);
  // The vector still owns the panel, so its state can be read after it has left the open list.
  stage.OnMain([&] { EXPECT_TRUE(marks[0]->closed()); });
}

TEST(MouseAction, ShapesSizesAndSharing) {
  macshim::shimtest::Stage stage;
  struct Case {
    int size;
    const char* shape;
    int hide;
    double side, radius;
    int sharing;
  } cases[] = {
      {10, "square", 0, 10, 2, 1},  // 0.18 x 10 raised to 2
      {50, "square", 0, 50, 9, 1},
      {50, "triangle", 0, 50, 25, 1},  // unknown shapes are circles
      {0, nullptr, 1, 1, 0.5, 0},      // size 0 is 1 point; hidden from sharing
  };
  // Scales and border stay zero here, so the expected window side is the mark's own size.
  for (const Case& c : cases) {
    MouseActionStyleRecord s{};
    s.size = c.size;
    s.shape = c.shape;
    s.hideInScreenShare = c.hide;
    s.durationMS = 0;  // lives 1 ms
    MivoShowMouseActionIndicator(300, 300, s);
    auto marks = Marks(stage);
    ASSERT_EQ(marks.size(), 1u) << c.size;
    stage.OnMain([&] {
      EXPECT_EQ(marks[0]->frame().width, c.side) << c.size;
      EXPECT_EQ(marks[0]->sharing_type(), c.sharing) << c.size;
      const layers::Path& path = MarkLayer(*marks[0])->path();
      ASSERT_FALSE(path.elements().empty());
      // Without this flag a path that has no arcs would pass, since the radius check in the loop
      // would not run.
      bool found = false;
      for (const auto& e : path.elements()) {
        if (e.kind == layers::Path::Element::Kind::kArc) {
          EXPECT_DOUBLE_EQ(e.radius, c.radius) << c.size;
          found = true;
        }
      }
      EXPECT_TRUE(found);
      EXPECT_EQ(MarkLayer(*marks[0])->AnimationForKey("mouseActionScale")->duration, 0.001);
    });
    stage.Advance(milliseconds(1));
    EXPECT_TRUE(Marks(stage).empty());
  }
}

TEST(MouseAction, TheEleventhMarkWhileTenLiveIsDropped) {
  macshim::shimtest::Stage stage;
  MouseActionStyleRecord s = Style();
  for (int i = 0; i < 10; ++i) {
    // Lifetimes run from 100 to 109 ms, so advancing by 100 closes the first mark and leaves nine.
    s.durationMS = 100 + i;
    MivoShowMouseActionIndicator(10.0 * i, 10, s);
  }
  MivoShowMouseActionIndicator(500, 500, s);
  EXPECT_EQ(Marks(stage).size(), 10u);
  EXPECT_EQ(LiveMouseActionMarks(), 10);
  stage.Advance(milliseconds(100));  // the first one closes
  EXPECT_EQ(LiveMouseActionMarks(), 9);
  // The dropped mark used up no place: with nine live, this one is accepted as the tenth.
  MivoShowMouseActionIndicator(500, 500, s);
  EXPECT_EQ(Marks(stage).size(), 10u);
  stage.Advance(milliseconds(500));
  EXPECT_EQ(LiveMouseActionMarks(), 0);
}

TEST(MouseAction, ColourStrings) {
  // No readable row yields this colour, so a parse that wrongly falls back cannot pass unnoticed.
  const Color fallback{0.5, 0.5, 0.5, 0.5};
  struct Case {
    const char* text;
    Color want;
  } cases[] = {
      {"#FF000080", {0, 0, 128 / 255.0, 1}},  // alpha first
      {"#f00", {1, 0, 0, 1}},
      {"ff0000", {1, 0, 0, 1}},
      {"##ff0000#", {1, 0, 0, 1}},
      {"#ff00", fallback},
      {"#zz0000", {1, 0, 0, 1}},  // an unreadable pair counts as FF
      {"#f_0000", {15 / 255.0, 0, 0, 1}},
      {" ff0000", fallback},  // no trimming: seven characters
      {"", fallback},
      {nullptr, fallback},
  };
  for (const Case& c : cases) EXPECT_EQ(ColorFromHexString(c.text, fallback), c.want) << (c.text ? c.text : "null");
}

}  // namespace
}  // namespace mivo::native::overlay
