#include "internal/adapter/overlay/adapter.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "internal/adapter/overlay/darwin/darwin.hpp"
#include "internal/adapter/overlay/render/nativetest/nativetest.hpp"
#include "internal/domain/element/element.hpp"

namespace mivo::overlay {
namespace {

using render::nativetest::Recorder;
using Names = std::vector<std::string>;

hint::HintPtr MakeHint(std::string label, geom::Rect bounds, std::string prefix = "") {
  auto e = element::NewElement(label, bounds, "AXButton").value();
  auto h = hint::NewHint(std::move(label), e, bounds.Center()).value();
  return prefix.empty() ? h : h->WithMatchedPrefix(prefix);
}

// Three hints on a screen whose origin is (1000, 0); the typed prefix marks
// those it begins.
ports::HintsFrame Hints(const std::string& typed = "", int count = 3) {
  ports::HintsFrame f;
  f.screen = {{1000, 0}, {2000, 800}};
  const char* labels[] = {"AS", "AD", "SF", "SG"};
  for (int i = 0; i < count; ++i) {
    std::string label = labels[i];
    const geom::Rect b{{1100 + 100 * i, 100}, {1140 + 100 * i, 120}};
    f.hints.push_back(MakeHint(label, b, label.starts_with(typed) ? typed : ""));
  }
  return f;
}

class AdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg_.grid.prewarm_enabled = false;
    manager_ = darwin::Manager::NewForTesting(log_);
    ASSERT_TRUE(manager_->BuildComponents(&cfg_, nullptr));
    styles_ = std::make_shared<StyleResolver>(manager_, &cfg_, nullptr, log_);
    adapter_ = std::make_unique<Adapter>(manager_, styles_, log_);
    native_.Clear();
  }

  config::Config cfg_ = config::NewDefaultConfig();
  Recorder native_;
  std::shared_ptr<logging::Capture> log_ = std::make_shared<logging::Capture>();
  std::shared_ptr<darwin::Manager> manager_;
  std::shared_ptr<StyleResolver> styles_;
  std::unique_ptr<Adapter> adapter_;
  ctx::Context bg_;
};

TEST_F(AdapterTest, HintsFrameNarrowsWithOneUpdatePerKey) {
  ASSERT_TRUE(adapter_->ShowFrame(bg_, Hints()));
  EXPECT_EQ(manager_->CurrentMode(), "hints");
  auto calls = native_.Take();
  Names names;
  for (auto& c : calls) names.push_back(c.name);
  EXPECT_EQ(names, (Names{"ResizeOverlayToActiveScreen", "ShowOverlayWindow", "DrawHints"}));
  EXPECT_EQ(calls[2].window, manager_->WindowPtr());
  EXPECT_EQ(calls[2].labels, (Names{"AS", "AD", "SF"}));
  EXPECT_EQ(calls[2].places[0], "120,110 40x20");  // relative to the screen's corner

  ASSERT_TRUE(adapter_->RedrawFrame(bg_, Hints("A")));
  ASSERT_TRUE(adapter_->RedrawFrame(bg_, Hints("AS")));
  calls = native_.Take();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "UpdateHintMatchPrefix");
  EXPECT_EQ(calls[0].text, "A");
  EXPECT_EQ(calls[1].text, "AS");

  // One added hint: one increment.
  ASSERT_TRUE(adapter_->RedrawFrame(bg_, Hints("AS", 4)));
  calls = native_.Take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "DrawIncrementHints");
  EXPECT_EQ(calls[0].labels, Names{"SG"});

  // A style change re-sends every hint.
  config::Config red = cfg_;
  red.hints.ui.text_color = {"#FF0000", "#FF0000"};
  adapter_->ApplyConfig(red);
  ASSERT_TRUE(adapter_->RedrawFrame(bg_, Hints("AS", 4)));
  calls = native_.Take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "DrawIncrementHints");
  EXPECT_EQ(calls[0].labels.size(), 4u);
  EXPECT_EQ(calls[0].Field("textColor"), "#FF0000");

  // An empty frame is passed on: the hints renderer clears.
  ports::HintsFrame empty;
  ASSERT_TRUE(adapter_->RedrawFrame(bg_, empty));
  EXPECT_EQ(native_.TakeNames(), Names{"ClearOverlay"});
}

TEST_F(AdapterTest, WhichFramesClearFirst) {
  const ports::RecursiveGridFrame rgrid{.bounds = {{0, 0}, {900, 600}}, .layout = {"rtyfghvbn", {3, 3}}};
  const ports::BisectFrame bisect{.bounds = {{0, 0}, {900, 600}}, .keys = "uiok"};
  auto clears = [&] {
    int n = 0;
    for (auto& c : native_.Take()) n += c.name == "ClearOverlay" || c.name == "ClearVim";
    return n;
  };
  for (const ports::Frame& frame : {ports::Frame{rgrid}, ports::Frame{bisect}, ports::Frame{ports::ScrollFrame{}}}) {
    ASSERT_TRUE(adapter_->ShowFrame(bg_, frame));
    EXPECT_GT(clears(), 0);
    ASSERT_TRUE(adapter_->RedrawFrame(bg_, frame));
    EXPECT_EQ(clears(), 0);
  }

  auto g = grid::NewGridWithOptions({.characters = "abcd", .max_label_length = 2}, logging::Discard(),
                                    {{0, 0}, {400, 400}});
  const ports::GridFrame grid{g, ""};
  ASSERT_TRUE(adapter_->ShowFrame(bg_, grid));
  native_.Clear();
  adapter_->ShowGridSubgrid(manager_->GridOverlay() ? g->CellByCoordinate(g->Cells()[0].coordinate) : nullptr, {});
  EXPECT_EQ(native_.Count("DrawGridCells"), 1);
  native_.Clear();
  ASSERT_TRUE(adapter_->RedrawFrame(bg_, grid));
  EXPECT_EQ(native_.Named("ClearVim").size(), 1u);  // the manager's whole clear ran
  ASSERT_TRUE(adapter_->RedrawFrame(bg_, grid));
  EXPECT_EQ(native_.Named("ClearVim").size(), 1u);

  auto st = adapter_->ShowFrame(bg_, ports::GridFrame{});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "grid frame carries no grid");
}

TEST_F(AdapterTest, MonitorSelectPanelsComeAndGo) {
  ports::MonitorSelectFrame monitors;
  monitors.targets = {{{{0, 0}, {1920, 1080}}, "1", "Built-in", true, 0}};
  ASSERT_TRUE(adapter_->ShowFrame(bg_, monitors));
  EXPECT_EQ(native_.TakeNames(), Names{"ShowMonitorSelectPanels"});  // no resize, no show, no hide
  ASSERT_TRUE(adapter_->ShowFrame(bg_, monitors));
  EXPECT_EQ(native_.TakeNames(), Names{"ShowMonitorSelectPanels"});

  ASSERT_TRUE(adapter_->ShowFrame(bg_, ports::ScrollFrame{}));
  auto names = native_.TakeNames();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[0], "HideMonitorSelectPanels");
  ASSERT_TRUE(adapter_->ShowFrame(bg_, ports::ScrollFrame{}));
  for (auto& n : native_.TakeNames()) EXPECT_NE(n, "HideMonitorSelectPanels");  // nothing left to hide

  ASSERT_TRUE(adapter_->ShowFrame(bg_, monitors));
  native_.Clear();
  ASSERT_TRUE(adapter_->RedrawFrame(bg_, ports::MonitorSelectFrame{}));
  EXPECT_EQ(native_.TakeNames(), Names{"HideMonitorSelectPanels"});
}

TEST_F(AdapterTest, CustomFramesAreShownButNotDrawn) {
  auto st = adapter_->ShowFrame(bg_, ports::CustomFrame{"launch"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Code(), derrors::kNotSupported);
  EXPECT_EQ(st.error().Message(), "overlay frame cannot be drawn");
  EXPECT_EQ(manager_->CurrentMode(), "launch");
  EXPECT_TRUE(adapter_->IsVisible());
}

TEST_F(AdapterTest, SearchBoxPlacement) {
  struct Case {
    const char* anchor;
    int width, x_offset, y_offset;
    geom::Rect screen;
    std::string position;
    int box_width;
  };
  const geom::Rect screen{{0, 0}, {1000, 800}};
  const Case cases[] = {
      {"bottom_right", 300, 10, 10, screen, "690,750", 300},
      {"top_left", 300, 10, 10, screen, "10,10", 300},
      {"top_center", 300, 0, 0, screen, "350,0", 300},
      {"center", 300, 0, 0, screen, "350,380", 300},
      {"bottom_left", 300, -50, 900, screen, "0,0", 300},  // raised to 0 when negative
      {"top_right", 300, -100, 0, screen, "700,0", 300},    // kept inside the screen
      {"top_left", 1500, 0, 0, screen, "0,0", 1000},        // wider than the screen
      {"top_center", 1500, 0, 0, screen, "0,0", 1000},
      {"top_right", 1500, 0, 0, screen, "0,0", 1000},
  };
  for (const Case& c : cases) {
    config::Config cfg = cfg_;
    cfg.hints.search_input_ui.position = c.anchor;
    cfg.hints.search_input_ui.width = c.width;
    cfg.hints.search_input_ui.x_offset = c.x_offset;
    cfg.hints.search_input_ui.y_offset = c.y_offset;
    cfg.hints.search_input_ui.font_size = 14;
    cfg.hints.search_input_ui.padding_y = 10;  // 40 high
    adapter_->ApplyConfig(cfg);
    native_.Clear();
    ASSERT_TRUE(adapter_->DrawHintSearch({c.screen, "sa", 2}));
    auto calls = native_.Named("DrawHintSearchInput");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Field("position"), c.position) << c.anchor << " " << c.width;
    EXPECT_EQ(calls[0].Field("width"), std::to_string(c.box_width)) << c.anchor;
  }
  config::Config cfg = cfg_;
  cfg.hints.search_input_ui.position = "middle";
  adapter_->ApplyConfig(cfg);
  auto st = adapter_->DrawHintSearch({screen, "sa", 2});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Code(), derrors::kNotSupported);
  EXPECT_EQ(st.error().Message(), "hint search input anchor is not placed by the overlay");
  auto warned = log_->Find("Hint search input anchor not placed by the overlay");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].FieldText("position"), "middle");
}

TEST_F(AdapterTest, GridPointerRouting) {
  adapter_->UpdateGridPointer(domain::Mode::kHints, {true, {5, 5}});
  adapter_->UpdateGridPointer(static_cast<domain::Mode>(12), {true, {5, 5}});
  EXPECT_TRUE(native_.Take().empty());
  EXPECT_EQ(log_->Find("Grid pointer names no mode this adapter draws").size(), 1u);
  adapter_->UpdateGridPointer(domain::Mode::kGrid, {true, {5, 6}});
  adapter_->UpdateGridPointer(domain::Mode::kRecursiveGrid, {false, {}});
  auto calls = native_.Take();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "ShowCursorIndicator");
  EXPECT_EQ(calls[0].Field("point"), "5,6");
  EXPECT_EQ(calls[0].Field("radius"), "8");
  EXPECT_EQ(calls[1].name, "HideCursorIndicator");
}

TEST_F(AdapterTest, CanceledContextChangesNothing) {
  ASSERT_TRUE(adapter_->ShowFrame(bg_, Hints()));
  native_.Clear();
  auto [c, cancel] = ctx::WithCancel(bg_);
  cancel();
  auto st = adapter_->ClearFrame(c);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Code(), derrors::kContextCanceled);
  EXPECT_EQ(st.error().Message(), "operation canceled");
  EXPECT_TRUE(native_.Take().empty());
  EXPECT_EQ(manager_->CurrentMode(), "hints");
  ASSERT_TRUE(adapter_->ClearFrame(bg_));
  EXPECT_EQ(manager_->CurrentMode(), "idle");
  EXPECT_FALSE(adapter_->IsVisible());
}

TEST_F(AdapterTest, DestroyOnceThenEverythingIsIgnored) {
  std::thread other([&] { adapter_->Destroy(); });
  adapter_->Destroy();
  other.join();
  EXPECT_EQ(native_.Count("DestroyOverlayWindow"), 4);  // main window and the three indicators
  native_.Clear();

  EXPECT_TRUE(adapter_->ShowFrame(bg_, Hints()));
  EXPECT_TRUE(adapter_->RedrawFrame(bg_, Hints()));
  EXPECT_TRUE(adapter_->ClearFrame(bg_));
  EXPECT_TRUE(adapter_->DrawHintSearch({}));
  EXPECT_TRUE(adapter_->Refresh(bg_));
  adapter_->DrawModeIndicator(1, 1);
  adapter_->DrawVirtualPointer(1, 1);
  adapter_->ShowIndicator(ports::Indicator::kMode);
  adapter_->SetHiddenInScreenShare(true);
  EXPECT_FALSE(adapter_->IsVisible());
  EXPECT_EQ(adapter_->VimStatusBar({{0, 0}, {100, 100}}), geom::Rect{});
  EXPECT_TRUE(native_.Take().empty());
  EXPECT_EQ(log_->Find("Overlay call ignored: the overlay has been destroyed").size(), 5u);

  auto health = adapter_->Health(bg_);
  ASSERT_FALSE(health);
  EXPECT_EQ(health.error().Code(), derrors::kNotSupported);
  EXPECT_EQ(health.error().Message(), "the overlay has been destroyed");
  EXPECT_EQ(adapter_->OverlayCapabilities().status, "stub");
  EXPECT_EQ(adapter_->OverlayCapabilities().detail, "the overlay has been destroyed");
}

TEST_F(AdapterTest, HealthCapabilityAndVimStatusBar) {
  EXPECT_TRUE(adapter_->Health(bg_));
  EXPECT_EQ(adapter_->OverlayCapabilities().status, "supported");
  EXPECT_EQ(adapter_->VimStatusBar({{0, 0}, {200, 100}}), (geom::Rect{{0, 72}, {200, 100}}));
  Adapter bare(manager_, nullptr, nullptr);
  EXPECT_EQ(bare.VimStatusBar({{0, 0}, {200, 100}}), (geom::Rect{{0, 72}, {200, 100}}));  // zero style: 13
}

TEST_F(AdapterTest, VimFrameIsShiftedToTheScreen) {
  ports::VimFrame f;
  f.screen = {{1000, 0}, {2000, 800}};
  f.cursor = {{1010, 10}, {1018, 26}};
  f.matches = {{{1100, 50}, {1140, 66}}};
  f.status = {.mode = "VISUAL", .kind = static_cast<ports::VimModeKind>(5)};
  f.labels = {{"a", {{1200, 0}, {1210, 10}}}};
  ASSERT_TRUE(adapter_->ShowFrame(bg_, f));
  auto calls = native_.Named("DrawVim");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Field("cursor"), "10,10 8x16");
  EXPECT_EQ(calls[0].Field("modeKind"), "2");
  EXPECT_EQ(calls[0].removed, Names{"100,50 40x16"});
  EXPECT_EQ(calls[0].places, Names{"200,0 10x10"});
}

}  // namespace
}  // namespace mivo::overlay
