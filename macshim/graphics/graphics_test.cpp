#include "macshim/graphics/graphics.hpp"

#include <gtest/gtest.h>

#include "macshim/shimtest/shimtest.hpp"

namespace macshim::graphics {
namespace {

// Who may hide the cursor: the frontmost process always; a process in the
// background only once its connection lets it.
TEST(GraphicsTest, ABackgroundProcessSetsTheCursorOnlyWithTheConnectionProperty) {
  shimtest::Stage stage;  // another application is in front
  HideCursor();
  EXPECT_TRUE(IsCursorVisible());
  EXPECT_EQ(stage.desktop().Log("cursor").back().Text("ignored"), "hide");

  const ConnectionId own = DefaultConnection();
  EXPECT_EQ(SetConnectionProperty(own, own + 1, "SetsCursorInBackground", true), 1000);
  EXPECT_FALSE(ConnectionProperty("SetsCursorInBackground"));
  EXPECT_EQ(SetConnectionProperty(own, own, "SetsCursorInBackground", true), 0);
  HideCursor();
  EXPECT_FALSE(IsCursorVisible());
  ShowCursor();
  EXPECT_TRUE(IsCursorVisible());

  EXPECT_EQ(SetConnectionProperty(own, own, "SetsCursorInBackground", false), 0);
  stage.desktop().Write([](desktop::State& s) { s.frontmost = s.self_pid; });
  HideCursor();  // in front, no property needed
  EXPECT_FALSE(IsCursorVisible());
}

}  // namespace
}  // namespace macshim::graphics
