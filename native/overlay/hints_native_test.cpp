/*
 * Drives the hint and search box entry points against the fixture's window, then inspects the
 * resulting view inside Look. The checks cover three levels: the items and style held by the view,
 * the layers made for them, and the drawing operations those layers recorded. Display and pass
 * counters show that work was skipped as well as done. Since the entry points queue work, results
 * must be read through Look and not straight after a call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "native/overlay/overlay_fixture_test.hpp"

namespace mivo::native::overlay {
namespace {

// The negative radius, paddings and boundary values ask for the derived defaults. The font family
// stays null, so the system font is used.
HintStyleRecord Style() {
  HintStyleRecord s{};
  s.fontSize = 12;
  s.backgroundColor = "#FFD600";
  s.textColor = "#000000";
  s.matchedTextColor = "#007AFF";
  s.borderColor = "#000000";
  s.borderRadius = -1;
  s.borderWidth = 1;
  s.paddingX = -1;
  s.paddingY = -1;
  s.placement = 2;  // centred on the point
  s.boundaryBorderWidth = -1;
  s.boundaryBorderRadius = -1;
  return s;
}

// The same colour as the "#007AFF" in Style(): hex 7A is 122 and FF is 255.
const Color kMatched{0, 122 / 255.0, 1, 1};
const Color kText = Color::Black();

// Tests whether a coordinate is a whole number once scaled: 10.5 passes at scale 2, where it is
// 21, but not at scale 1. The tolerance absorbs floating point error.
bool OnDevicePixels(double v, double scale) { return std::abs(v * scale - std::round(v * scale)) < 1e-9; }

// What one hint layer drew: its badge fill, and each text run's colour by
// the characters it covers.
struct Drawn {
  Rect badge;
  std::vector<std::pair<std::string, Color>> runs;
};
// A layer that has drawn nothing gives an empty badge and no runs, so a missing drawing shows up
// as a failed comparison in the test.
Drawn DrawnBy(const MivoItemLayer& layer) {
  Drawn d;
  if (!layer.drawing()) return d;
  for (const layers::DrawOp& op : *layer.drawing()) {
    if (op.kind == layers::DrawOp::Kind::kFill) {
      const Rect r = op.path.Bounds();
      // The path is in view coordinates, and the recorded translation brings it into the layer's
      // own. Adding the layer's frame origin, as the tests do, leads back to view space.
      d.badge = {r.x + op.ctm.tx, r.y + op.ctm.ty, r.width, r.height};
    }
    if (op.kind == layers::DrawOp::Kind::kText) {
      for (const layers::TextRun& run : op.text.runs()) {
        d.runs.emplace_back(op.text.text().substr(run.begin, run.end - run.begin), run.color);
      }
    }
  }
  return d;
}

using HintsTest = OverlayTest;

// The third point is fractional on purpose: its layer must snap to whole pixels while the badge
// inside stays centred on the exact point.
TEST_F(HintsTest, ThreeRecordsDrawThreeSnappedBadgesWithTheMatchedPrefixColoured) {
  HintRecord hints[] = {
      {"AS", {100, 100}, {40, 20}, 1},
      {"AD", {300, 200}, {40, 20}, 1},
      {"SF", {500.3, 400.7}, {40, 20}, 0},
  };
  MivoDrawHints(window_, hints, 3, Style());
  Look([&] {
    const double scale = view().CurrentBackingScaleFactor();
    const double height = view().frame().height;
    ASSERT_EQ(view().hint_layers.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      const MivoItemLayer& layer = *view().hint_layers[i];
      SCOPED_TRACE(hints[i].label);
      EXPECT_FALSE(layer.hidden());
      // The layer lies on whole device pixels and holds the badge, which is
      // centred on the hint's point (view space: y upwards).
      const Rect f = layer.frame();
      for (double v : {f.x, f.y, f.width, f.height}) EXPECT_TRUE(OnDevicePixels(v, scale)) << v;
      const Drawn d = DrawnBy(layer);
      EXPECT_NEAR(d.badge.x + f.x + d.badge.width / 2, hints[i].position.x, 1e-6);
      EXPECT_NEAR(d.badge.y + f.y + d.badge.height / 2, height - hints[i].position.y, 1e-6);
      EXPECT_GE(d.badge.x + f.x, f.x);
      EXPECT_LE(d.badge.x + f.x + d.badge.width, f.x + f.width);
      // Two letters and a larger horizontal padding make the box wider than tall, so this does not
      // exercise the rule that widens narrow boxes.
      EXPECT_GT(d.badge.width, d.badge.height);
    }
    // A matched length of 1 splits the label into two runs, while a length of 0 leaves one run in
    // the plain colour.
    EXPECT_EQ(DrawnBy(*view().hint_layers[0]).runs,
              (std::vector<std::pair<std::string, Color>>{{"A", kMatched}, {"S", kText}}));
    EXPECT_EQ(DrawnBy(*view().hint_layers[2]).runs, (std::vector<std::pair<std::string, Color>>{{"SF", kText}}));
  });
}

// Uses each layer's display count to tell a redraw from a mere placement. With the prefix "S", the
// labels "SF" and "SA" go from 0 to 1, while "AS" and "AD" stay at 0 because only the start of a
// label counts.
TEST_F(HintsTest, APrefixUpdateRedrawsOnlyTheHintsWhoseMatchedLengthChanged) {
  HintRecord hints[] = {
      {"AS", {100, 100}, {40, 20}, 0},
      {"AD", {300, 200}, {40, 20}, 0},
      {"SF", {500, 400}, {40, 20}, 0},
      {"SA", {700, 400}, {40, 20}, 0},
  };
  MivoDrawHints(window_, hints, 4, Style());
  auto counts = [&] {
    std::vector<std::uint64_t> out;
    Look([&] {
      for (const auto& l : view().hint_layers) out.push_back(l->display_count());
    });
    return out;
  };
  const auto before = counts();
  MivoUpdateHintMatchPrefix(window_, "S");
  auto after = counts();
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[2], before[2] + 1);
  EXPECT_EQ(after[3], before[3] + 1);

  // "S" to "SF": "SF" grows to 2 and "SA" drops to 0; the others stay.
  MivoUpdateHintMatchPrefix(window_, "SF");
  const auto third = counts();
  EXPECT_EQ(third[0], after[0]);
  EXPECT_EQ(third[2], after[2] + 1);
  EXPECT_EQ(third[3], after[3] + 1);

  // The same prefix again requests no pass at all; case matters.
  std::uint64_t passes = 0;
  // The pass counter is read before and after the repeated call; an equal value means that the
  // call asked for no display.
  Look([&] { passes = view().render_passes; });
  MivoUpdateHintMatchPrefix(window_, "SF");
  Look([&] { EXPECT_EQ(view().render_passes, passes); });
  MivoUpdateHintMatchPrefix(window_, "as");
  Look([&] {
    // The lower case "as" matches not even "AS", so the length that "SF" had before must also fall
    // back to 0.
    for (const auto& h : view().hints) EXPECT_EQ(h->matched_prefix_length, 0) << h->label;
  });
}

TEST_F(HintsTest, IncrementalDrawsReplaceByPositionAndKeepStyleWhereAskedTo) {
  HintRecord first[] = {
      {"AA", {100, 200}, {10, 10}, 0},
      {"BB", {150, 200}, {10, 10}, 0},
      {"CC", {200, 200}, {10, 10}, 0},
  };
  HintStyleRecord style = Style();
  // Red differs from the default background, so finding it after the incremental draw proves that
  // the null colour kept it.
  style.backgroundColor = "#FF0000";
  MivoDrawHints(window_, first, 3, style);

  // Removed and re-added at 100,200: appended. Added where "CC" stays: takes
  // its index. Two new ones at one point: both appended.
  HintRecord add[] = {
      {"A2", {100, 200}, {10, 10}, 0},
      {"C2", {200, 200}, {10, 10}, 0},
      {"D1", {400, 400}, {10, 10}, 0},
      {"D2", {400, 400}, {10, 10}, 0},
  };
  MivoOverlayPoint remove[] = {{100, 200}};
  HintStyleRecord keep{};  // null colours keep, a negative border width gives 1
  keep.borderWidth = -5;
  MivoDrawIncrementHints(window_, add, 4, remove, 1, keep);
  Look([&] {
    std::vector<std::string> labels;
    for (const auto& h : view().hints) labels.push_back(h->label);
    // Removing "AA" leaves "BB", "CC". "C2" then takes index 1 from "CC", and "A2", "D1" and "D2"
    // are appended in the order given.
    EXPECT_EQ(labels, (std::vector<std::string>{"BB", "C2", "A2", "D1", "D2"}));
    EXPECT_EQ(view().hint_background_color, (Color{1, 0, 0, 1}));
    EXPECT_EQ(view().hint_border_width, 1);
  });
}

TEST_F(HintsTest, TheSearchBoxShowsTheQueryAndCountInTheDefaultStyle) {
  SearchInputRecord input{"ab", 3, {20, 30}, 100};
  // The style is all nulls and zeros, so the font size falls back to 10 and the colours to their
  // defaults.
  MivoDrawHintSearchInput(window_, input, SearchInputStyleRecord{});
  Look([&] {
    ASSERT_TRUE(view().search_input_layer);
    const layers::DisplayListRef& ops = view().search_input_layer->drawing();
    ASSERT_TRUE(ops);
    bool text = false, fill = false;
    for (const layers::DrawOp& op : *ops) {
      if (op.kind == layers::DrawOp::Kind::kText) {
        EXPECT_EQ(op.text.text(), "/ ab  3");
        EXPECT_EQ(op.text.runs().front().color, Color::Black());
        text = true;
      }
      if (op.kind == layers::DrawOp::Kind::kFill) {
        EXPECT_EQ(op.color, Color::White().WithAlpha(0.95));
        fill = true;
      }
    }
    // Without these flags the test would pass on a drawing that holds neither a text nor a fill,
    // as the checks in the loop would not run.
    EXPECT_TRUE(text && fill);
  });
  MivoHideHintSearchInput(window_);
  Look([&] { EXPECT_FALSE(view().search_input_layer); });
}

TEST_F(HintsTest, EntryPointsCopyTheirStringsBeforeTheHop) {
  // The caller frees its strings as soon as the call returns.
  auto label = std::make_unique<std::string>("QW");
  auto family = std::make_unique<std::string>("DejaVu Sans");
  HintRecord hint{label->c_str(), {50, 50}, {10, 10}, 0};
  HintStyleRecord style = Style();
  style.fontFamily = family->c_str();
  // The call comes from a thread that has ended before the strings change. The strings are
  // overwritten and then freed, so work that still used the caller's pointers would not find "QW".
  std::thread caller([&] { MivoDrawIncrementHints(window_, &hint, 1, nullptr, 0, style); });
  caller.join();
  label->assign("xx");
  family->assign("yy");
  label.reset();
  family.reset();
  Look([&] {
    ASSERT_EQ(view().hints.size(), 1u);
    EXPECT_EQ(view().hints[0]->label, "QW");
    // This needs the named font to be installed where the test runs; otherwise the bold system
    // font is used and the name differs.
    EXPECT_EQ(view().hint_font->FamilyName(), "DejaVu Sans");
  });
}

TEST_F(HintsTest, NullHandlesAndRecordsDoNothing) {
  MivoDrawHints(nullptr, nullptr, 3, Style());
  MivoDrawHints(window_, nullptr, 3, Style());
  MivoUpdateHintMatchPrefix(nullptr, "a");
  MivoDrawHintSearchInput(nullptr, {}, {});
  // The outputs start at 7 so that the zeros below show they were written, even though the window
  // is null.
  double w = 7, h = 7;
  MivoPositionAndSizeOverlayToFitHint(nullptr, 0, 0, "A", Style(), &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  Look([&] { EXPECT_TRUE(view().hints.empty()); });
}

}  // namespace
}  // namespace mivo::native::overlay
