#include "internal/domain/element/snap.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace mivo::element {
namespace {

using domain::Direction;
using geom::Pt;
using geom::R;

ElementPtr E(std::string id, geom::Rect bounds) { return NewElement(std::move(id), bounds, "AXButton").value(); }

std::string IdOf(const std::optional<Target>& t) { return t ? t->element->ID() : "<none>"; }

const geom::Rect kScreen = R(0, 0, 1600, 900);  // 16:9

TEST(Nearest, NothingInArea) {
  const std::vector<ElementPtr> elems = {E("off", R(2000, 0, 2100, 50))};
  EXPECT_FALSE(Nearest(elems, Pt(10, 10), kScreen).has_value());
  EXPECT_FALSE(Toward(elems, Pt(10, 10), kScreen, Direction::kRight).has_value());
  EXPECT_FALSE(Nearest({}, Pt(10, 10), kScreen).has_value());
}

TEST(Nearest, ButtonInsideToolbarWins) {
  const std::vector<ElementPtr> elems = {E("toolbar", R(0, 0, 800, 40)), E("button", R(100, 5, 140, 35))};
  EXPECT_EQ(IdOf(Nearest(elems, Pt(120, 20), kScreen)), "button");
}

TEST(Nearest, VerticalDistanceWeightedByAspect) {
  // Left neighbour's nearest column is 10 px away; upper neighbour's nearest
  // row is 10 px away: on a wide screen the column wins.
  const std::vector<ElementPtr> elems = {E("above", R(480, 400, 520, 490)), E("left", R(400, 480, 490, 520))};
  EXPECT_EQ(IdOf(Nearest(elems, Pt(500, 500), kScreen)), "left");
  // A tall area weights by 1, so the two tie on distance and the smaller wins.
  const std::vector<ElementPtr> tie = {E("above", R(480, 400, 520, 490)), E("left", R(450, 480, 490, 520))};
  EXPECT_EQ(IdOf(Nearest(tie, Pt(500, 500), R(0, 0, 900, 1600))), "left");
  // The weight stops at 3: 4 px up weighs 12 (not 16), beating 13 px sideways.
  const std::vector<ElementPtr> clamp = {E("up", R(490, 480, 510, 497)), E("side", R(470, 495, 488, 505))};
  EXPECT_EQ(IdOf(Nearest(clamp, Pt(500, 500), R(0, 0, 4000, 1000))), "up");
}

TEST(Nearest, IdenticalRectanglesEarliestWinsAndTargetIsClippedCentre) {
  const std::vector<ElementPtr> elems = {E("first", R(100, 100, 200, 200)), E("second", R(100, 100, 200, 200))};
  EXPECT_EQ(IdOf(Nearest(elems, Pt(150, 150), kScreen)), "first");

  const std::vector<ElementPtr> edge = {E("wide", R(1500, 100, 1700, 200))};
  const auto t = Nearest(edge, Pt(10, 10), kScreen);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->point, Pt(1550, 150));  // centre of (1500,100)-(1600,200)
}

TEST(Toward, FromPointStartsAtOnePixel) {
  // Centre exactly at x+1 is beyond the 1x1 start.
  const std::vector<ElementPtr> elems = {E("next", R(100, 95, 103, 105))};
  const auto t = Toward(elems, Pt(100, 100), kScreen, Direction::kRight);
  // The element contains the point itself, so it is never the answer.
  EXPECT_FALSE(t.has_value());
  const std::vector<ElementPtr> beside = {E("next", R(101, 95, 103, 105))};
  EXPECT_EQ(IdOf(Toward(beside, Pt(100, 100), kScreen, Direction::kRight)), "next");
  EXPECT_FALSE(Toward(beside, Pt(100, 100), kScreen, Direction::kLeft).has_value());
  EXPECT_FALSE(Toward(beside, Pt(100, 100), kScreen, static_cast<Direction>(7)).has_value());
}

TEST(Toward, SidewaysGapWeighsMore) {
  const std::vector<ElementPtr> elems = {
      E("start", R(0, 100, 50, 120)),
      E("far_same_row", R(150, 100, 170, 120)),   // gapX 100 -> 100
      E("near_below", R(60, 125, 80, 145)),       // gapX 10, gapY 5 -> 160
      E("row", R(0, 90, 1600, 130)),              // holds the start: never chosen, contains point
  };
  EXPECT_EQ(IdOf(Toward(elems, Pt(10, 110), kScreen, Direction::kRight)), "far_same_row");
}

TEST(Toward, ContainerLosesToHeldCandidate) {
  // A panel to the right holding a button: the button wins even though the
  // panel's gap is smaller.
  const std::vector<ElementPtr> elems = {
      E("panel", R(100, 0, 400, 300)),
      E("button", R(150, 100, 200, 120)),
  };
  EXPECT_EQ(IdOf(Toward(elems, Pt(10, 110), kScreen, Direction::kRight)), "button");
  // Downward only the panel is beyond; it holds the button, yet being the only
  // kept candidate it is the answer.
  EXPECT_EQ(IdOf(Toward(elems, Pt(10, 110), kScreen, Direction::kDown)), "panel");
  EXPECT_EQ(IdOf(Toward(elems, Pt(175, 400), kScreen, Direction::kUp)), "button");
}

}  // namespace
}  // namespace mivo::element
