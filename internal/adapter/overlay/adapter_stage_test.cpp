// The adapter over the real native layer on the stand-in: frames reach the
// main overlay panel's view and layer tree.
#include <gtest/gtest.h>

#include "internal/adapter/overlay/adapter.hpp"
#include "internal/adapter/overlay/darwin/darwin.hpp"
#include "internal/domain/element/element.hpp"
#include "macshim/shimtest/shimtest.hpp"
#include "native/overlay/controller_native.hpp"
#include "native/overlay/view_native.hpp"

namespace mivo::overlay {
namespace {

hint::HintPtr MakeHint(std::string label, geom::Rect bounds, const std::string& typed) {
  auto e = element::NewElement(label, bounds, "AXButton").value();
  auto h = hint::NewHint(label, e, bounds.Center()).value();
  return label.starts_with(typed) && !typed.empty() ? h->WithMatchedPrefix(typed) : h;
}

ports::HintsFrame Frame(const std::string& typed) {
  ports::HintsFrame f;
  f.screen = {{0, 0}, {1440, 900}};
  const char* labels[] = {"AS", "AD", "SF"};
  for (int i = 0; i < 3; ++i) f.hints.push_back(MakeHint(labels[i], {{100 + 200 * i, 100}, {160 + 200 * i, 130}}, typed));
  return f;
}

TEST(AdapterStageTest, HintsReachTheMainPanelsLayers) {
  macshim::shimtest::Stage stage;
  config::Config cfg = config::NewDefaultConfig();
  cfg.grid.prewarm_enabled = false;
  auto manager = darwin::Manager::NewForTesting(nullptr);
  ASSERT_TRUE(manager->BuildComponents(&cfg, nullptr));
  auto styles = std::make_shared<StyleResolver>(manager, &cfg, nullptr, nullptr);
  Adapter adapter(manager, styles, nullptr);
  adapter.RefreshStyles();
  const ctx::Context bg;

  ASSERT_TRUE(adapter.ShowFrame(bg, Frame("")));
  stage.Settle();
  auto& controller = *manager->WindowPtr()->controller;
  std::vector<std::string> labels;
  std::size_t layers = 0;
  bool visible = false;
  stage.OnMain([&] {
    for (const auto& h : controller.overlay_view->hints) labels.push_back(h->label);
    layers = controller.overlay_view->hint_layers.size();
    visible = controller.window->IsVisible();
  });
  EXPECT_EQ(labels, (std::vector<std::string>{"AS", "AD", "SF"}));
  EXPECT_EQ(layers, 3u);
  EXPECT_TRUE(visible);

  ASSERT_TRUE(adapter.RedrawFrame(bg, Frame("A")));
  stage.Settle();
  std::vector<int> matched;
  stage.OnMain([&] {
    for (const auto& h : controller.overlay_view->hints) matched.push_back(h->matched_prefix_length);
  });
  EXPECT_EQ(matched, (std::vector<int>{1, 1, 0}));

  ASSERT_TRUE(adapter.ClearFrame(bg));
  adapter.Destroy();
  stage.Settle();
}

}  // namespace
}  // namespace mivo::overlay
