#include "internal/domain/grid/manager.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace mivo::grid {
namespace {

using domain::Direction;
using geom::Point;
using geom::R;

// The 1920 x 1080 grid with the default alphabet: regions A-F of 25 x 25
// cells of 30 pixels, labels of three characters.
class GridManagerTest : public ::testing::Test {
 protected:
  GridManagerTest()
      : grid_(NewGridWithCache(Options{}, nullptr, R(0, 0, 1920, 1080), nullptr)),
        log_(std::make_shared<logging::Capture>()),
        owned_(NewManager(
            grid_, {3, 3}, "gcrhtnmwv", [this](bool redraw) { updates_.push_back(redraw); },
            [this](const CellRef& cell) { shown_.push_back(cell->coordinate); }, log_)),
        manager_(*owned_) {}

  std::pair<Point, bool> Type(std::string_view keys) {
    std::pair<Point, bool> last{};
    for (char c : keys) last = manager_.HandleInput(std::string(1, c));
    return last;
  }

  GridPtr grid_;
  std::shared_ptr<logging::Capture> log_;
  std::vector<bool> updates_;
  std::vector<std::string> shown_;
  std::shared_ptr<Manager> owned_;
  Manager& manager_;
};

TEST_F(GridManagerTest, FullLabelOpensSubgridThenSubKeyCompletes) {
  EXPECT_EQ(manager_.LabelLength(), 3);
  EXPECT_EQ(manager_.HandleInput("a"), (std::pair<Point, bool>{{0, 0}, false}));
  EXPECT_EQ(manager_.CurrentInput(), "A");
  EXPECT_EQ(Type("a"), (std::pair<Point, bool>{{0, 0}, false}));
  EXPECT_EQ(updates_, (std::vector<bool>{false, false}));
  EXPECT_EQ(Type("a"), (std::pair<Point, bool>{{15, 15}, false}));
  EXPECT_TRUE(manager_.InSubgrid());
  EXPECT_EQ(manager_.MainGridInput(), "AAA");
  EXPECT_EQ(manager_.CurrentInput(), "");
  EXPECT_EQ(shown_, std::vector<std::string>{"AAA"});

  EXPECT_EQ(manager_.HandleInput("g"), (std::pair<Point, bool>{{5, 5}, true}));
  EXPECT_EQ(manager_.HandleInput("V"), (std::pair<Point, bool>{{25, 25}, true}));
  EXPECT_EQ(manager_.HandleInput("h"), (std::pair<Point, bool>{{5, 15}, true}));  // row 1, col 0
  const auto done = log_->Find("Grid subgrid selection complete");
  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(done[2].FieldText("row"), "1");
  EXPECT_EQ(done[2].FieldText("col"), "0");
  EXPECT_TRUE(manager_.InSubgrid());  // state untouched by a sub-cell pick
  EXPECT_EQ(manager_.HandleInput("a"), (std::pair<Point, bool>{{0, 0}, false}));  // not a sub key
}

TEST_F(GridManagerTest, SubgridOffCompletesAtTheCellCentre) {
  manager_.SetSubgridEnabled(false);
  Router router(owned_, log_);
  EXPECT_FALSE(router.RouteKey("a").Complete());
  EXPECT_FALSE(router.RouteKey("a").Complete());
  const KeyResult r = router.RouteKey("a");
  EXPECT_TRUE(r.Complete());
  EXPECT_EQ(r.TargetPoint(), (Point{15, 15}));
  EXPECT_EQ(manager_.CurrentInput(), "AAA");
  EXPECT_FALSE(manager_.InSubgrid());
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(manager_.SelectedCell().first->coordinate, "AAA");
  EXPECT_EQ(log_->Find("Grid coordinate selection complete").size(), 1u);
  // Nothing continues a complete label.
  EXPECT_FALSE(router.RouteKey("a").Complete());
  EXPECT_EQ(manager_.CurrentInput(), "AAA");
}

TEST_F(GridManagerTest, RouterHidesThePointOfAnOpeningSubgrid) {
  Router router(owned_, nullptr);
  router.RouteKey("b");
  router.RouteKey("c");
  const KeyResult r = router.RouteKey("d");
  EXPECT_FALSE(r.Complete());
  EXPECT_EQ(r.TargetPoint(), (Point{0, 0}));
  EXPECT_TRUE(manager_.InSubgrid());
  EXPECT_TRUE(router.RouteKey("t").Complete());
}

TEST_F(GridManagerTest, IgnoredKeysChangeNothing) {
  // Z is a grid character but starts no label: only regions A-F exist.
  EXPECT_EQ(manager_.HandleInput("z"), (std::pair<Point, bool>{{0, 0}, false}));
  EXPECT_EQ(manager_.CurrentInput(), "");
  EXPECT_TRUE(updates_.empty());
  Type("a");
  updates_.clear();
  // "é" is two bytes; "ab" is two keys at once; "" is nothing.
  for (std::string_view key : {"\xC3\xA9", "ab", "", "1", "\xFF"}) {
    EXPECT_EQ(manager_.HandleInput(key), (std::pair<Point, bool>{{0, 0}, false})) << key;
  }
  EXPECT_EQ(manager_.CurrentInput(), "A");
  EXPECT_TRUE(updates_.empty());
}

TEST_F(GridManagerTest, BackspaceUndoesKeysAndLeavesTheSubgrid) {
  Type("aaa");
  updates_.clear();
  EXPECT_EQ(manager_.HandleBackspace(), (std::pair<Point, bool>{{0, 0}, false}));
  EXPECT_FALSE(manager_.InSubgrid());
  EXPECT_FALSE(manager_.SelectedCell().second);
  EXPECT_EQ(manager_.CurrentInput(), "AA");
  EXPECT_EQ(updates_, std::vector<bool>{true});
  manager_.HandleBackspace();
  manager_.HandleBackspace();
  EXPECT_EQ(manager_.CurrentInput(), "");
  EXPECT_EQ(updates_, (std::vector<bool>{true, false, false}));
  manager_.HandleBackspace();  // nothing to undo
  EXPECT_EQ(updates_.size(), 3u);
  // The label can be typed again.
  EXPECT_EQ(Type("aab"), (std::pair<Point, bool>{{15, 45}, false}));
}

TEST_F(GridManagerTest, MoveDirectionWalksNeighbourCells) {
  EXPECT_EQ(manager_.MoveDirection(Direction::kRight, 1), (std::pair<Point, bool>{{0, 0}, false}));
  Type("aaa");
  shown_.clear();
  EXPECT_EQ(manager_.MoveDirection(Direction::kLeft, 1), (std::pair<Point, bool>{{15, 15}, false}));
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(manager_.MoveDirection(Direction::kRight, 3),
            (std::pair<Point, bool>{{105, 15}, true}));
  EXPECT_EQ(manager_.MainGridInput(), "ADA");
  EXPECT_EQ(shown_, std::vector<std::string>{"ADA"});
  // Crossing into the next region and stopping at the edge part way.
  EXPECT_EQ(manager_.MoveDirection(Direction::kDown, 0).first, (Point{105, 45}));
  EXPECT_EQ(manager_.MoveDirection(Direction::kUp, 5), (std::pair<Point, bool>{{105, 15}, true}));
  const auto moves = log_->Find("Grid directional move");
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().FieldText("count"), "5");
  EXPECT_EQ(moves.back().FieldText("direction"), "up");
  // A sub key now picks inside the moved cell.
  EXPECT_EQ(manager_.HandleInput("g").first, (Point{95, 5}));
  // Backspace from a moved cell returns to its label minus one key.
  manager_.HandleBackspace();
  EXPECT_EQ(manager_.CurrentInput(), "AD");
}

TEST_F(GridManagerTest, ResetForgetsEverything) {
  Type("aaa");
  updates_.clear();
  manager_.ResetSilent();
  EXPECT_TRUE(updates_.empty());
  EXPECT_FALSE(manager_.InSubgrid());
  Type("aaa");
  manager_.Reset();
  EXPECT_EQ(updates_.back(), false);
  EXPECT_EQ(manager_.CurrentInput(), "");
  EXPECT_EQ(manager_.MainGridInput(), "");
  EXPECT_FALSE(manager_.SelectedCell().second);
}

TEST(GridManagerEdgeTest, MissingOrEmptyGridAndShortSubKeys) {
  const Manager none(nullptr, {3, 3}, "abc", nullptr, nullptr, nullptr);
  EXPECT_EQ(none.LabelLength(), 3);
  Manager empty(NewGridWithCache(Options{}, nullptr, R(0, 0, 0, 0), nullptr), {3, 3}, " abca ",
                nullptr, nullptr, nullptr);
  EXPECT_EQ(empty.LabelLength(), 3);
  EXPECT_EQ(empty.SubKeys(), "ABC");
  EXPECT_EQ(empty.HandleInput("a"), (std::pair<Point, bool>{{0, 0}, false}));

  // Two-character labels; a sub key string longer than the sub-cells keeps
  // only as many keys as there are sub-cells.
  Options two;
  two.max_label_length = 2;
  Manager m(NewGridWithCache(two, nullptr, R(0, 0, 1920, 1080), nullptr), {2, 2}, "qwertyu",
            nullptr, nullptr, nullptr);
  EXPECT_EQ(m.LabelLength(), 2);
  EXPECT_EQ(m.SubKeys(), "QWER");
  m.HandleInput("a");
  EXPECT_EQ(m.HandleInput("j"), (std::pair<Point, bool>{{90, 90}, false}));
  EXPECT_EQ(m.HandleInput("t"), (std::pair<Point, bool>{{0, 0}, false}));
  EXPECT_EQ(m.HandleInput("r"), (std::pair<Point, bool>{{105, 105}, true}));

  // A label grid swapped in keeps the input but adopts the new label length.
  m.UpdateGrid(NewGridWithCache(Options{}, nullptr, R(0, 0, 1920, 1080), nullptr));
  EXPECT_EQ(m.LabelLength(), 3);
  EXPECT_EQ(m.MainGridInput(), "AJ");
  m.UpdateSubKeys("zx");
  EXPECT_EQ(m.SubKeys(), "ZX");
}

TEST(GridManagerEdgeTest, NonAsciiSubKeysCountByCharacter) {
  Manager m(NewGridWithCache(Options{}, nullptr, R(0, 0, 1920, 1080), nullptr), {3, 3},
            "\xC3\xA9"
            "abcdefgh",
            nullptr, nullptr, nullptr);
  for (char c : std::string("aaa")) m.HandleInput(std::string(1, c));
  ASSERT_TRUE(m.InSubgrid());
  // "a" is the second key, so the second sub-cell (10..20 across).
  EXPECT_EQ(m.HandleInput("a"), (std::pair<Point, bool>{{15, 5}, true}));
}

}  // namespace
}  // namespace mivo::grid
