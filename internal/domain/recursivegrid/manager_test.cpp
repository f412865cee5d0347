/*
 * Checks how a manager settles its keys, grid size and depth layers when built, and which point,
 * flag and callback each pick, zoom or move then yields. Make builds managers on a 1920 x 1080
 * screen, Recorder collects what the callbacks deliver, and a shared log capture shows why an
 * input was refused. Steps within a test run in order on one manager, so later expectations depend
 * on the depth and area left by earlier ones.
 */
#include "internal/domain/recursivegrid/manager.hpp"

#include <gtest/gtest.h>

namespace mivo::recursivegrid {
namespace {

using domain::Direction;
using geom::Point;
using geom::R;

// The callbacks capture this, so a Recorder must stay in place and outlive its manager; the tests
// declare it first, so it is destroyed last.
struct Recorder {
  std::vector<Point> updates;
  std::vector<Point> completes;
  SelectionCallbacks Callbacks() {
    return {[this](Point p) { updates.push_back(p); }, [this](Point p) { completes.push_back(p); }};
  }
};

std::unique_ptr<Manager> Make(std::string_view keys, domain::GridDimensions dims,
                              DepthLayouts layouts = {},
                              std::unordered_map<int, std::string> layer_keys = {},
                              Recorder* rec = nullptr, logging::LoggerPtr log = nullptr,
                              int max_depth = 10, int min_size = 25) {
  // Without a recorder both callbacks are empty functions, so tests that pick keys this way also
  // need the manager to accept unset callbacks.
  return NewManagerWithLayers(R(0, 0, 1920, 1080), keys, min_size, min_size, max_depth, dims,
                              std::move(layouts), std::move(layer_keys),
                              rec != nullptr ? rec->Callbacks() : SelectionCallbacks{}, log);
}

TEST(RecursiveGridManagerTest, FallsBackToDefaultKeysAndLayout) {
  struct Case {
    std::string_view keys;
    domain::GridDimensions dims;
    std::string want_keys;
    domain::GridDimensions want_dims;
  };
  // Keys are measured against the settled grid size, not the requested one. Four keys would match
  // -2 x -2 = 4, but that grid becomes 3 x 3 and needs nine, so the keys fall back too. A 1 x 1
  // grid is refused although both counts are positive.
  const Case cases[] = {
      {"", {3, 3}, "rtyfghvbn", {3, 3}},           {"  \t", {3, 3}, "rtyfghvbn", {3, 3}},
      {"qwe", {3, 3}, "rtyfghvbn", {3, 3}},        {"ASDF", {2, 2}, "asdf", {2, 2}},
      {"abcdefghi", {1, 1}, "abcdefghi", {3, 3}},  {"abcdefghi", {0, 4}, "abcdefghi", {3, 3}},
      {"abcdefghi", {-2, 3}, "abcdefghi", {3, 3}}, {"abcd", {-2, -2}, "rtyfghvbn", {3, 3}},
  };
  for (const Case& c : cases) {
    auto m = Make(c.keys, c.dims);
    EXPECT_EQ(m->Keys(), c.want_keys) << c.keys;
    EXPECT_EQ(m->Dimensions(), c.want_dims) << c.keys;
    EXPECT_EQ(m->GridCols(), c.want_dims.cols);
  }
  auto log = std::make_shared<logging::Capture>();
  Make("qwe", {3, 3}, {}, {}, nullptr, log);
  const auto lines = log->Find("Invalid key mapping length, using default");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].FieldText("length"), "3");
  EXPECT_EQ(lines[0].FieldText("expected"), "9");
  log->Clear();
  Make("abcdefghi", {0, 4}, {}, {}, nullptr, log);
  ASSERT_EQ(log->Find("Invalid grid dimensions, using default").size(), 1u);
  EXPECT_EQ(log->Find("Invalid grid dimensions, using default")[0].FieldText("provided_cols"), "4");
}

TEST(RecursiveGridManagerTest, KeysSelectCellsAndReportThroughCallbacks) {
  Recorder rec;
  auto m = Make("", {3, 3}, {}, {}, &rec);
  EXPECT_EQ(m->HandleInput("G"), (std::pair<Point, bool>{{960, 540}, false}));
  EXPECT_EQ(m->CurrentBounds(), R(640, 360, 1280, 720));
  EXPECT_EQ(rec.updates, (std::vector<Point>{{960, 540}}));
  // Unmapped keys do nothing and call nothing.
  for (std::string_view key : {"x", "", "gg", "ctrl+g"}) {
    EXPECT_EQ(m->HandleInput(key), (std::pair<Point, bool>{{0, 0}, false})) << key;
  }
  EXPECT_EQ(m->CurrentDepth(), 1);
  EXPECT_EQ(rec.updates.size(), 1u);
  // These two picks reach depth 3 with an area of 71 x 40 pixels. There 71 / 3 = 23 is below the
  // minimum of 25, so the next g ends the selection instead of zooming.
  m->HandleInput("g");
  m->HandleInput("g");
  EXPECT_EQ(m->HandleInput("g"), (std::pair<Point, bool>{{961, 541}, true}));
  EXPECT_EQ(rec.completes, (std::vector<Point>{{961, 541}}));
  EXPECT_TRUE(m->Backtrack());
  EXPECT_TRUE(m->HasHistory());
  m->Reset();
  EXPECT_EQ(m->CurrentDepth(), 0);
  EXPECT_FALSE(m->Backtrack());
  EXPECT_EQ(rec.completes.size(), 1u);  // neither Backtrack nor Reset calls back
}

TEST(RecursiveGridManagerTest, NamedAndFullWidthKeysMatchTheirComparisonForm) {
  // Keys are bound by position: the blank is cell 0 and a is cell 1. The minimum size of 1 lets
  // the first pick zoom into 0..300, which the second pick relies on.
  auto m =
      NewManagerWithLayers(R(0, 0, 900, 900), " abcdefgh", 1, 1, 5, {3, 3}, {}, {}, {}, nullptr);
  // The blank key is typed as "space"; a full-width a as "a".
  EXPECT_EQ(m->HandleInput("space").first, (Point{150, 150}));
  EXPECT_EQ(m->HandleInput("\xEF\xBD\x81").first, (Point{150, 50}));  // cell 1 of 0..300
}

TEST(RecursiveGridManagerTest, LayersNeedMatchingKeysAndCells) {
  auto log = std::make_shared<logging::Capture>();
  // Only depth 1 keeps its override. Depth 2 has three keys for four cells, depth 3 a layout
  // without keys, depth 4 a layout with no columns, and depth 5 keys without a layout.
  auto m = Make("", {3, 3},
                {{1, DepthLayout{2, 2}},
                 {2, DepthLayout{2, 2}},
                 {3, DepthLayout{2, 2}},
                 {4, DepthLayout{0, 4}}},
                {{1, "ASDF"}, {2, "asd"}, {4, ""}, {5, "qwer"}}, nullptr, log);
  EXPECT_EQ(m->KeysForDepth(0), "rtyfghvbn");
  EXPECT_EQ(m->KeysForDepth(1), "asdf");
  EXPECT_EQ(m->KeysForDepth(2), "rtyfghvbn");
  EXPECT_EQ(m->KeysForDepth(5), "rtyfghvbn");
  const auto mismatch =
      log->Find("Layer keys length does not match layout dimensions, dropping override");
  ASSERT_EQ(mismatch.size(), 1u);
  EXPECT_EQ(mismatch[0].FieldText("depth"), "2");
  EXPECT_EQ(mismatch[0].FieldText("expected_keys"), "4");
  EXPECT_EQ(mismatch[0].FieldText("actual_keys"), "3");
  EXPECT_EQ(log->Find("Layer layout has no matching keys, dropping override").size(), 1u);
  EXPECT_EQ(log->Find("Layer keys have no matching layout, dropping override").size(), 1u);
  EXPECT_EQ(log->Find("Layer layout has no cells, dropping override").size(), 1u);

  m->HandleInput("g");  // depth 1 uses the 2 x 2 layer
  EXPECT_EQ(m->GridCols(), 2);
  // Default keys do not work under a layer: g is not in asdf. F is its fourth key, so it picks
  // cell 3, the bottom right quarter.
  EXPECT_EQ(m->HandleInput("g"), (std::pair<Point, bool>{{0, 0}, false}));
  EXPECT_EQ(m->HandleInput("F"), (std::pair<Point, bool>{{1120, 630}, false}));
  EXPECT_EQ(m->CurrentBounds(), R(960, 540, 1280, 720));
  EXPECT_EQ(m->GridCols(), 3);  // depth 2 is back to the default
  EXPECT_FALSE(m->HandleInput("g").second);
}

TEST(RecursiveGridManagerTest, NegativeMaxDepthMakesTheFirstPickFinal) {
  Recorder rec;
  auto m = Make("", {3, 3}, {}, {}, &rec, nullptr, -4);
  EXPECT_EQ(m->CurrentGrid().MaxDepth(), 0);
  EXPECT_TRUE(m->HandleInput("r").second);
  EXPECT_EQ(rec.completes.size(), 1u);
}

TEST(RecursiveGridManagerTest, UpdateKeysNeedsTheRightLength) {
  auto m = Make("", {3, 3});
  m->UpdateKeys("QWEASDZXC");
  EXPECT_EQ(m->Keys(), "qweasdzxc");
  // A refused update keeps the keys in use, here the earlier replacement, not the defaults.
  m->UpdateKeys("abc");
  EXPECT_EQ(m->Keys(), "qweasdzxc");
  EXPECT_EQ(m->HandleInput("q").first, (Point{320, 180}));
}

TEST(RecursiveGridManagerTest, MovesAndZoomsCallBack) {
  Recorder rec;
  auto log = std::make_shared<logging::Capture>();
  auto m = Make("", {3, 3}, {}, {}, &rec, log);
  m->SetCurrentInput("x");
  EXPECT_EQ(m->ZoomToPoint({100, 100}, 1), (std::pair<Point, bool>{{320, 180}, false}));
  EXPECT_EQ(m->CurrentInput(), "");
  EXPECT_EQ(rec.updates.back(), (Point{320, 180}));
  // The flag differs between the two calls: after a zoom, true says the selection ended; after a
  // move, it says at least one step was made, and the result goes to OnUpdate.
  EXPECT_EQ(m->MoveDirection(Direction::kRight, 1), (std::pair<Point, bool>{{960, 180}, true}));
  EXPECT_EQ(rec.updates.back(), (Point{960, 180}));
  const std::size_t updates = rec.updates.size();
  // One step up aims at y = 180 - 360 = -180, off the screen, so no callback runs, yet the attempt
  // is still logged.
  EXPECT_FALSE(m->MoveDirection(Direction::kUp, 1).second);
  EXPECT_EQ(rec.updates.size(), updates);
  const auto moves = log->Find("Recursive-grid directional move");
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[1].FieldText("direction"), "up");
  EXPECT_EQ(moves[1].FieldText("moved"), "false");
  // Zooming deeper than the minimum size allows completes.
  EXPECT_TRUE(m->ZoomToPoint({5, 5}, 9).second);
  EXPECT_EQ(rec.completes.size(), 1u);
}

}  // namespace
}  // namespace mivo::recursivegrid
