/*
 * Checks the cursor calls against a simulated desktop: the hide count, the one-time connection
 * property and the order of calls from another thread. The calls only queue their work, so each
 * test settles the stage before it looks at the result.
 */
#include "native/overlay/cursor_native.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "macshim/graphics/graphics.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace mivo::native::overlay {
namespace {

namespace graphics = macshim::graphics;

class SystemCursorTest : public ::testing::Test {
 protected:
  // The property flag belongs to the process, so without this reset a test would inherit it from
  // an earlier one and see no property set.
  SystemCursorTest() { MivoResetSystemCursorForTesting(); }
  std::size_t PropertySets() { return stage_.desktop().Log("connection_property").size(); }

  macshim::shimtest::Stage stage_;  // another application is in front
};

TEST_F(SystemCursorTest, HidingFromTheBackgroundSetsTheConnectionPropertyOnce) {
  MivoShowSystemCursor();  // a show first sets nothing
  stage_.Settle();
  EXPECT_FALSE(graphics::ConnectionProperty("SetsCursorInBackground"));

  MivoHideSystemCursor();
  MivoHideSystemCursor();
  MivoShowSystemCursor();
  stage_.Settle();
  EXPECT_EQ(graphics::ConnectionProperty("SetsCursorInBackground"), true);
  EXPECT_FALSE(graphics::IsCursorVisible());  // two hides and one show

  // The re-hide takes the count from 1 to 0 and back to 1, so the single show below is enough to
  // bring the cursor back.
  MivoRehideSystemCursor();
  stage_.Settle();
  EXPECT_FALSE(graphics::IsCursorVisible());
  EXPECT_EQ(PropertySets(), 1u);
  MivoShowSystemCursor();
  stage_.Settle();
  EXPECT_TRUE(graphics::IsCursorVisible());
}

TEST_F(SystemCursorTest, AReHideFirstSetsThePropertyToo) {
  stage_.desktop().Write([](macshim::desktop::State& s) {
    s.cursor_hide_count = 1;
    s.cursor_hidden = true;
  });
  MivoRehideSystemCursor();
  stage_.Settle();
  EXPECT_EQ(PropertySets(), 1u);
  EXPECT_FALSE(graphics::IsCursorVisible());
  EXPECT_EQ(stage_.desktop().Log("cursor").back().Text("ignored"), "");
}

TEST_F(SystemCursorTest, AHideAndAShowFromAnotherThreadRunInOrder) {
  std::thread([] {
    MivoHideSystemCursor();
    // Joining first ensures that both calls are queued before the stage settles.
    MivoShowSystemCursor();
  }).join();
  stage_.Settle();
  EXPECT_TRUE(graphics::IsCursorVisible());
  const auto entries = stage_.desktop().Log("cursor");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(std::get<bool>(entries[0].fields.at("visible")), false);
  EXPECT_EQ(std::get<bool>(entries[1].fields.at("visible")), true);
}

}  // namespace
}  // namespace mivo::native::overlay
