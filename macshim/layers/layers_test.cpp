/*
 * Checks the layer tree, its animations and the drawing types under it against exact numbers and
 * text. Tests that need a main queue or a fake clock build a shimtest::Stage and change layers
 * inside OnMain; only the death test makes its change outside. Between two OnMain blocks, Settle
 * or Advance lets queued work run or the clock move, so objects needed in both blocks are declared
 * outside them. The timing, text, bitmap and path tests need no stage.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <numbers>

#include "macshim/layers/dump.hpp"
#include "macshim/layers/layer.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace macshim::layers {
namespace {

using namespace std::chrono_literals;

// A delegate that draws a filled rectangle over the layer and may allow
// implicit actions.
class Drawer : public LayerDelegate {
 public:
  bool WantsImplicitAction(Layer&, std::string_view) override { return allow_actions; }
  void DrawLayer(Layer& layer, Context& ctx) override {
    ctx.SetFillColor(Color{1, 0, 0, 1});
    ctx.FillRect(layer.bounds());
  }
  // False is the null action, so layers with this delegate change without animating until a test
  // sets it.
  bool allow_actions = false;
};

TEST(Layers, FrameFollowsPositionBoundsAndAnchor) {
  shimtest::Stage stage;
  stage.OnMain([] {
    auto l = Layer::Create();
    l->SetFrame({10, 20, 100, 50});
    // 10 + 100 * 0.5 = 60 and 20 + 50 * 0.5 = 45.
    EXPECT_EQ(l->position(), (Point{60, 45}));  // the default anchor is the centre
    EXPECT_EQ(l->bounds(), (Rect{0, 0, 100, 50}));
    l->SetAnchorPoint({0, 0});
    l->SetPosition({10, 20});
    EXPECT_EQ(l->frame(), (Rect{10, 20, 100, 50}));
    // Scaling works about the anchor point. With the anchor at the bottom-left corner the origin
    // stays at 10,20 and only the size doubles.
    l->SetTransform(2, 2);
    EXPECT_EQ(l->frame(), (Rect{10, 20, 200, 100}));
  });
}

TEST(Layers, MarkedLayersAreDrawnOnceAtTheNextFlush) {
  shimtest::Stage stage;
  // The layer keeps only a weak pointer to its delegate, so the test has to own the drawer until
  // the flush has run.
  auto drawer = std::make_shared<Drawer>();
  std::shared_ptr<Layer> layer;
  stage.OnMain([&] {
    layer = Layer::Create();
    layer->SetDelegate(drawer);
    layer->SetBounds({0, 0, 4, 3});
    layer->SetNeedsDisplay();
    // A second mark before the flush adds no second drawing: the count below is 1.
    layer->SetNeedsDisplay();
    EXPECT_EQ(layer->display_count(), 0u);
  });
  stage.Settle();  // the flush scheduled on the main queue
  stage.OnMain([&] {
    EXPECT_EQ(layer->display_count(), 1u);
    ASSERT_TRUE(layer->drawing());
    ASSERT_EQ(layer->drawing()->size(), 1u);
    EXPECT_EQ(DescribeOp(layer->drawing()->front()), "fill rect 0,0 4x3 #FF0000FF");
    EXPECT_FALSE(layer->needs_display());
  });
}

// The same property is changed four times on one layer: outside a tree, with actions disabled,
// with a delegate that refuses and with one that allows. Only the last change may leave an
// animation behind.
TEST(Layers, ImplicitActionsNeedATreeAnOpenTransactionAndADelegateThatAllows) {
  shimtest::Stage stage;
  auto drawer = std::make_shared<Drawer>();
  stage.OnMain([&] {
    auto root = Layer::Create();
    auto child = Layer::Create();
    child->SetOpacity(0.5);  // not in a tree yet
    EXPECT_TRUE(child->AnimationKeys().empty());
    root->AddSublayer(child);
    {
      ScopedTransaction quiet(/*disable_actions=*/true);
      child->SetOpacity(0.25);
    }
    EXPECT_TRUE(child->AnimationKeys().empty());
    child->SetDelegate(drawer);  // refuses
    child->SetOpacity(0.75);
    EXPECT_TRUE(child->AnimationKeys().empty());
    drawer->allow_actions = true;
    // The counter runs for the whole process and other tests may have raised it, so only the
    // difference is compared.
    const auto before = ImplicitAnimationCount();
    child->SetOpacity(1);
    EXPECT_EQ(child->AnimationKeys(), std::vector<std::string>{"opacity"});
    EXPECT_EQ(ImplicitAnimationCount(), before + 1);
    // The model value is already 1, but the clock has not moved since the change, so the old value
    // is still shown.
    EXPECT_DOUBLE_EQ(child->PresentationValue("opacity"), 0.75);  // it starts where it was
  });
}

// After 0.25 s the fade has gone a quarter of the way from 1 to 0, giving 0.75, and the spin is
// halfway through its 0.5 s cycle from 0 to 2, giving 1. At 1.25 s the fade is over and the spin
// has done 2.5 cycles, which gives 1 again.
TEST(Layers, BasicAnimationsFollowTheFakeClock) {
  shimtest::Stage stage;
  std::shared_ptr<Layer> layer;
  stage.OnMain([&] {
    layer = Layer::Create();
    // The layer is in no tree, so this change starts no implicit animation that would show up
    // among the keys below.
    layer->SetOpacity(0.2f);
    BasicAnimation fade;
    fade.key_path = "opacity";
    fade.from = 1;
    fade.to = 0;
    fade.duration = 1;
    fade.timing = TimingFunction::kLinear;
    layer->AddAnimation(fade, "fade");
    BasicAnimation spin;
    spin.key_path = "transform.rotation.z";
    spin.from = 0;
    spin.to = 2;
    spin.duration = 0.5;
    spin.timing = TimingFunction::kLinear;
    spin.repeat_count = std::numeric_limits<double>::infinity();
    layer->AddAnimation(spin, "spin");
  });
  stage.Advance(250ms);
  stage.OnMain([&] {
    EXPECT_NEAR(layer->PresentationValue("opacity"), 0.75, 1e-9);
    EXPECT_NEAR(layer->PresentationValue("transform.rotation.z"), 1.0, 1e-9);
  });
  stage.Advance(1000ms);
  stage.OnMain([&] {
    // Opacity is stored as a float, so the comparison is made in float precision.
    EXPECT_FLOAT_EQ(layer->PresentationValue("opacity"), 0.2f);  // ended: the model value
    EXPECT_NEAR(layer->PresentationValue("transform.rotation.z"), 1.0, 1e-9);  // 1.25 s: half a turn again
    // The finished fade is dropped because removed_on_completion defaults to true; the endless
    // spin stays attached.
    EXPECT_EQ(layer->AnimationKeys(), std::vector<std::string>{"spin"});
  });
}

TEST(Layers, TimingCurves) {
  struct Case {
    TimingFunction f;
    double t;
    double want;
  };
  // Times outside 0 to 1 are clamped: -1 gives the curve's start and 2 its end.
  for (const Case& c : {Case{TimingFunction::kLinear, 0.3, 0.3}, Case{TimingFunction::kEaseInEaseOut, 0.5, 0.5},
                        Case{TimingFunction::kEaseInEaseOut, 0, 0}, Case{TimingFunction::kEaseIn, 1, 1},
                        Case{TimingFunction::kEaseOut, -1, 0}, Case{TimingFunction::kDefault, 2, 1}}) {
    EXPECT_NEAR(EvaluateTiming(c.f, c.t), c.want, 1e-9) << TimingName(c.f) << " at " << c.t;
  }
  // Easing in lags, easing out leads, and the two mirror each other.
  EXPECT_LT(EvaluateTiming(TimingFunction::kEaseIn, 0.3), 0.3);
  EXPECT_GT(EvaluateTiming(TimingFunction::kEaseOut, 0.3), 0.3);
  EXPECT_NEAR(EvaluateTiming(TimingFunction::kEaseIn, 0.3), 1 - EvaluateTiming(TimingFunction::kEaseOut, 0.7), 1e-9);
}

TEST(Layers, AttributedTextSplitsRunsAndMeasuresAsOneLine) {
  auto font = coretext::CreateUIFont(coretext::UIFontType::kEmphasizedSystem, 10);
  ASSERT_TRUE(font);
  AttributedText t("AVA", font, Color::Black());
  // The second argument is an end, not a length: 1, 2 colours only the middle letter, so the last
  // one keeps black and forms a third run starting at 2.
  t.SetColor(0, 1, Color::White());
  t.SetColor(1, 2, Color{0, 0, 1, 1});
  ASSERT_EQ(t.runs().size(), 3u);
  EXPECT_EQ(t.runs()[0].color, Color::White());
  EXPECT_EQ(t.runs()[2].begin, 2u);
  EXPECT_EQ(t.runs()[2].color, Color::Black());
  const auto line = coretext::CreateLine("AVA", font);
  ASSERT_TRUE(line);
  // One font across colour changes keeps the kerning of the whole line.
  EXPECT_DOUBLE_EQ(t.Measure().width, line->width);
  EXPECT_DOUBLE_EQ(t.Measure().height, line->ascent + line->descent + line->leading);
  EXPECT_EQ(AttributedText().Measure().width, 0);
}

TEST(Layers, BitmapContextsRecordAnImageAndCanBeMadeToFail) {
  auto ctx = BitmapContext::Create(10, 8, 8, kBitmapPremultipliedFirstLittle32);
  ASSERT_TRUE(ctx);
  ctx->Scale(2, 2);
  ctx->FillRect({1, 1, 2, 2});
  ImageRef image = ctx->MakeImage();
  EXPECT_EQ(image->width, 10);
  ASSERT_EQ(image->drawing->size(), 1u);
  // The operation keeps the coordinates it was called with, and the scale is recorded beside it as
  // the ctm. The image's width stays 10, untouched by the scale.
  EXPECT_EQ(DescribeOp(image->drawing->front()), "fill rect 1,1 2x2 #000000FF ctm=scale(2,2)");
  EXPECT_FALSE(BitmapContext::Create(0, 8, 8, kBitmapPremultipliedFirstLittle32));
  EXPECT_FALSE(BitmapContext::Create(4, 4, 16, kBitmapPremultipliedFirstLittle32));
  // The forced failure is used up by one Create, so the same arguments fail once and then succeed.
  BitmapContext::FailNextForTesting(1);
  EXPECT_FALSE(BitmapContext::Create(4, 4, 8, kBitmapPremultipliedFirstLittle32));
  EXPECT_TRUE(BitmapContext::Create(4, 4, 8, kBitmapPremultipliedFirstLittle32));
}

// The shape is added first but has z 2, so it is listed last; the two layers with z 0 keep the
// order they were added in. For the hidden layer the dump gives only the number of sublayers, not
// their lines.
TEST(Layers, TheDumpShowsTheTreeWithDrawingInZOrder) {
  shimtest::Stage stage;
  auto drawer = std::make_shared<Drawer>();
  std::string dump;
  stage.OnMain([&] {
    auto root = Layer::Create();
    root->SetName("root");
    root->SetAnchorPoint({0, 0});
    root->SetFrame({0, 0, 100, 50});
    auto top = ShapeLayer::Create();
    top->SetZPosition(2);
    Path p;
    p.AddRoundedRect({0, 0, 10, 10}, 3);
    top->SetPath(p);
    top->SetStrokeColor(Color::Black());
    top->SetLineWidth(2.5);
    top->SetLineCap(LineCap::kRound);
    top->SetStrokeEnd(0.7);
    auto under = Layer::Create();
    under->SetAnchorPoint({0, 0});
    under->SetFrame({1, 2, 3, 4});
    under->SetDelegate(drawer);
    under->SetBackgroundColor(Color::White());
    // Display draws at once, without a mark or a flush, so the snapshot taken in this same block
    // already holds the drawing.
    under->Display();
    auto hidden = Layer::Create();
    hidden->SetHidden(true);
    hidden->AddSublayer(Layer::Create());
    root->AddSublayer(top);
    root->AddSublayer(under);
    root->AddSublayer(hidden);
    dump = DumpText(Snapshot(*root));
  });
  EXPECT_EQ(dump,
            "layer \"root\" frame=0,0 100x50\n"
            "  layer frame=1,2 3x4 bg=#FFFFFFFF drawn=1\n"
            "    · fill rect 0,0 3x4 #FF0000FF\n"
            "  layer frame=0,0 0x0 hidden\n"
            "    (1 sublayers)\n"
            "  shape frame=0,0 0x0 z=2 path=(rrect 0,0 10x10 r=3) fill=#000000FF stroke=2.5#000000FF cap=round "
            "end=0.7\n");
}

// A stroke end below 1 strokes the path's first part by length: lines,
// the line joining a point to an arc, arcs and the closing line are cut
// where the length runs out.
TEST(Layers, PathsTrimByLength) {
  Path square;
  square.AddRect({0, 0, 10, 10});
  Path circle;
  circle.AddCircle({0, 0}, 10);
  Path hook;  // a line, then an arc that a line joins to it
  hook.MoveTo({0, 0});
  hook.LineTo({10, 0});
  hook.ArcTo({10, 10}, 5, 270, 360);
  EXPECT_DOUBLE_EQ(square.Length(), 40);
  EXPECT_DOUBLE_EQ(circle.Length(), 20 * std::numbers::pi);
  // The arc starts at 270 degrees on radius 5 around 10,10, which is the point 10,5. The joining
  // line from 10,0 is therefore 5 long, and the quarter circle adds 2.5 pi.
  EXPECT_DOUBLE_EQ(hook.Length(), 10 + 5 + 2.5 * std::numbers::pi);
  // Fractions are clamped to 0 to 1, and an untrimmed square keeps its rect form while a cut one
  // becomes single lines. For 0.95 of the square, 38 of 40 units are used: three sides take 30 and
  // the last 8 run from 0,10 down to 0,2. The circle's 0.7 is 252 of 360 degrees, and the hook's
  // last case ends halfway along its arc, at 315.
  const struct {
    const Path& path;
    double fraction;
    std::string want;
  } cases[] = {
      {square, 1, "rect 0,0 10x10"},
      {square, 2, "rect 0,0 10x10"},
      {square, 0, "M 0,0"},
      {square, -1, "M 0,0"},
      {square, 0.25, "M 0,0 L 10,0"},
      {square, 0.3, "M 0,0 L 10,0 L 10,2"},
      {square, 0.95, "M 0,0 L 10,0 L 10,10 L 0,10 L 0,2"},
      {circle, 0.7, "M 10,0 A 0,0 r=10 0..252"},
      {hook, 12.0 / hook.Length(), "M 0,0 L 10,0 L 10,2"},
      {hook, (15 + 1.25 * std::numbers::pi) / hook.Length(), "M 0,0 L 10,0 A 10,10 r=5 270..315"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.path.Trimmed(c.fraction).Describe(), c.want) << c.path.Describe() << " to " << c.fraction;
  }
}

TEST(LayersDeathTest, ChangesOffTheMainThreadAbortInDebugBuilds) {
#ifdef NDEBUG
  GTEST_SKIP() << "the check is compiled into debug builds only";
#else
  shimtest::Stage stage;
  auto layer = Layer::Create();
  // EXPECT_DEATH runs the statement in a child process, so the abort does not end the test run.
  EXPECT_DEATH(layer->SetOpacity(0.5), "off the main thread");
#endif
}

}  // namespace
}  // namespace macshim::layers
