/*
 * Pins the words, unit steps and error texts of modes and directions, along with the cell count
 * and the input buffer. Values just outside the enums are included, since they must fall back
 * instead of failing.
 */
#include "internal/domain/domain.hpp"

#include <gtest/gtest.h>

namespace mivo::domain {
namespace {

TEST(Mode, Names) {
  const std::pair<int, std::string_view> cases[] = {
      {0, "idle"}, {1, "hints"}, {2, "grid"}, {3, "scroll"}, {4, "recursive_grid"},
      {5, "bisect"}, {6, "monitor_select"}, {7, "mode"}, {8, "vim"}, {9, "unknown"}, {-1, "unknown"},
  };
  for (const auto& [id, name] : cases) EXPECT_EQ(ModeString(id), name) << id;
}

TEST(Direction, ParseTrimsAndFoldsCase) {
  EXPECT_EQ(ParseDirection("  DOWN \t").value(), Direction::kDown);
  EXPECT_EQ(ParseDirection("Left").value(), Direction::kLeft);
  EXPECT_EQ(ParseDirection("\u00a0up\u3000").value(), Direction::kUp);
  // Text() puts the code in brackets before the message, while Message() gives the message alone.
  EXPECT_EQ(ParseDirection("d").error().Text(),
            R"([INVALID_INPUT] invalid direction "d" (expected left, right, up, or down))");
  EXPECT_EQ(ParseDirection("").error().Message(),
            R"(invalid direction "" (expected left, right, up, or down))");
  // The newline is not at the end, so trimming keeps it, and the quoted form shows it as a
  // backslash and an n; the raw string here holds those two characters.
  EXPECT_EQ(ParseDirection(" up\n!").error().Message(),
            R"(invalid direction " up\n!" (expected left, right, up, or down))");
}

TEST(Direction, StringsAndDeltas) {
  EXPECT_EQ(Delta(Direction::kDown), std::make_pair(0, 1));
  EXPECT_EQ(Delta(Direction::kUp), std::make_pair(0, -1));
  EXPECT_EQ(Delta(Direction::kLeft), std::make_pair(-1, 0));
  EXPECT_EQ(Delta(static_cast<Direction>(7)), std::make_pair(0, 0));
  EXPECT_EQ(DirectionString(Direction::kRight), "right");
  EXPECT_EQ(DirectionString(static_cast<Direction>(4)), "unknown");
}

TEST(GridDimensions, CellCount) {
  EXPECT_EQ((GridDimensions{3, 4}.CellCount()), 12);
  EXPECT_EQ((GridDimensions{0, 4}.CellCount()), 0);
}

TEST(BaseManager, ResetEmptiesInputAndKeepsLogger) {
  // No logger is passed, so the constructor has to replace the null with a usable one.
  BaseManager m;
  m.SetCurrentInput("ab");
  EXPECT_EQ(m.CurrentInput(), "ab");
  m.Reset();
  EXPECT_EQ(m.CurrentInput(), "");
  EXPECT_TRUE(m.Logger());
}

}  // namespace
}  // namespace mivo::domain
