/*
 * Checks how a grid component starts and how it follows a configuration reload. Each test builds a
 * fresh Fixture, whose component has no grid until Install() puts one into both the manager and
 * the context's slot. The reload test compares grid pointers, so a rebuild counts even where the
 * new grid would look the same, and it expects manager and slot to hold the same grid afterwards.
 */
#include "internal/app/components/components.hpp"

#include <gtest/gtest.h>

#include "internal/config/config.hpp"

namespace mivo::components {
namespace {

const geom::Rect kScreen = geom::R(0, 0, 1440, 900);

struct Fixture {
  config::Config config = config::NewDefaultConfig();
  std::unique_ptr<GridComponent> component;

  Fixture() {
    // Lower-case input, which the manager's SubKeys() answers in upper case, as QWE.
    config.grid.sublayer_keys = "qwe";
    component = NewGridComponent(config, nullptr, nullptr, nullptr);
  }
  // A grid installed as an activation would: in the manager and the slot.
  mivo::grid::GridPtr Install() {
    auto g = mivo::grid::NewGridWithOptions(config.GridOptions(), nullptr, kScreen);
    component->manager->UpdateGrid(g);
    component->context.SetGridInstanceValue(g);
    return g;
  }
};

TEST(GridComponent, StartsWithoutAGridAndWithTheSublayerKeys) {
  Fixture f;
  EXPECT_EQ(f.component->manager->Grid(), nullptr);
  EXPECT_EQ(f.component->manager->SubKeys(), "QWE");
  ASSERT_NE(f.component->context.GridInstance(), nullptr);
  EXPECT_EQ(f.component->context.GridInstance()->grid, nullptr);
}

TEST(GridComponent, ReloadRebuildsTheGridOnlyWhenItsLabelsChange) {
  struct Case {
    const char* name;
    void (*change)(config::Config&);
    bool rebuilt;
  };
  const Case cases[] = {
      {"identical", [](config::Config&) {}, false},
      {"row labels", [](config::Config& c) { c.grid.row_labels = "abc"; }, true},
      {"col labels", [](config::Config& c) { c.grid.col_labels = "xyz"; }, true},
      {"characters", [](config::Config& c) { c.grid.characters = "asdfghjkl"; }, true},
      {"label length", [](config::Config& c) { c.grid.max_label_length = 2; }, true},
      {"same characters in other case", [](config::Config& c) { c.grid.characters = "ABCDEFGHIJKLMNPQRSTUVWXYZ"; }, false},
      {"empty characters keep the grid", [](config::Config& c) { c.grid.characters = ""; }, false},
      {"grid disabled", [](config::Config& c) { c.grid.enabled = false; c.grid.row_labels = "abc"; }, false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Fixture f;
    const mivo::grid::GridPtr before = f.Install();
    config::Config next = f.config;
    tc.change(next);
    // Each case changes the subgrid keys too, so the last check can tell a reload that was
    // followed from one that was ignored.
    next.grid.sublayer_keys = "zxc";
    f.component->UpdateConfig(next, nullptr);
    const mivo::grid::GridPtr after = f.component->manager->Grid();
    EXPECT_EQ(after != before, tc.rebuilt);
    EXPECT_EQ(after->Bounds(), kScreen);
    EXPECT_EQ(f.component->context.GridInstance()->grid, after);
    if (tc.rebuilt) {
      // The manager's label length has to follow the new grid, whose first cell's coordinate gives
      // the expected size.
      EXPECT_EQ(static_cast<std::size_t>(f.component->manager->LabelLength()),
                after->Cells().front().coordinate.size());
    }
    // The subgrid keys follow every reload of an enabled grid, rebuilt or not.
    EXPECT_EQ(f.component->manager->SubKeys(), next.grid.enabled ? "ZXC" : "QWE");
  }
}

TEST(GridComponent, ReloadWithoutAGridOnlyRefreshesTheSubgridKeys) {
  Fixture f;
  config::Config next = f.config;
  // Outer spaces go, letters turn to upper case and repeats are dropped, but the inner space stays
  // as a key: "aab bc" gives A, B, space, C.
  next.grid.sublayer_keys = "  aab bc  ";
  f.component->UpdateConfig(next, nullptr);
  EXPECT_EQ(f.component->manager->Grid(), nullptr);
  EXPECT_EQ(f.component->manager->SubKeys(), "AB C");
}

}  // namespace
}  // namespace mivo::components
