/*
 * Runs panels against a staged desktop and checks them from both sides: the panel's own state, and
 * the window list or control reply that others see. Work on panels and views goes through OnMain,
 * since those calls assert the main thread, and Settle lets queued display passes run before their
 * effects are counted. The last test covers font lookup and needs no stage.
 */
#include "macshim/appkit/panel.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "macshim/appkit/fonts.hpp"
#include "macshim/desktop/session.hpp"
#include "macshim/graphics/graphics.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace macshim::appkit {
namespace {

// A view that counts its layer updates and backing changes.
class CountingView : public View {
 public:
  using View::View;
  // Needed for the count: with the base class's false, RunDisplay would skip UpdateLayer and
  // updates would stay 0.
  bool WantsUpdateLayer() const override { return true; }
  void UpdateLayer() override { ++updates; }
  void ViewDidChangeBackingProperties() override { ++backing_changes; }
  int updates = 0;
  int backing_changes = 0;
};

// Passing false includes windows that are not on screen, so a panel can be found before it is
// ordered in. An empty result means the window has left the list.
std::optional<graphics::WindowInfo> WindowNumbered(std::uint32_t number) {
  for (const auto& w : graphics::WindowList(false)) {
    if (w.number == number) return w;
  }
  return std::nullopt;
}

std::shared_ptr<Panel> MakePanel(const Rect& frame) {
  auto p = Panel::Create(frame, kNonactivatingPanelMask, kBackingStoreBuffered, false);
  p->SetTitle("test-panel");
  return p;
}

// Covers the life of the list entry: there but off screen after Create, in front once ordered in,
// and gone after Close.
TEST(Panels, APanelIsAWindowOfTheWindowServerThatClicksPassThrough) {
  shimtest::Stage stage;  // one 1512 x 982 screen; the Back button at 380,130 32x28 (global)
  std::shared_ptr<Panel> panel;
  stage.OnMain([&] {
    panel = MakePanel({300, 800, 200, 100});  // bottom-left coordinates
    panel->SetLevel(1000);
    panel->SetIgnoresMouseEvents(true);
    EXPECT_FALSE(WindowNumbered(panel->window_number())->on_screen);
    panel->OrderFrontRegardless();
  });
  const auto w = WindowNumbered(panel->window_number());
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->on_screen);
  EXPECT_EQ(w->name, "test-panel");
  EXPECT_EQ(w->layer, 1000);
  EXPECT_EQ(w->bounds, (Rect{300, 82, 200, 100}));  // global: 982 - (800 + 100)
  // Level 1000 puts the panel before the first window of that level or lower.
  EXPECT_EQ(graphics::WindowList(true).front().number, panel->window_number());
  // The middle of the button: 380 + 32 / 2 = 396 and 130 + 28 / 2 = 144. The point also lies
  // inside the panel, which spans 300 to 500 by 82 to 182, so the click reaches the button only if
  // the panel ignores the mouse.
  stage.desktop().ClickAt({396, 144});
  stage.Settle();
  EXPECT_EQ(stage.desktop().Log("event").back().Text("element"), "back");
  stage.OnMain([&] { panel->Close(); });
  EXPECT_FALSE(WindowNumbered(panel->window_number()));
}

TEST(Panels, DisplayPassesRunForVisiblePanelsOnly) {
  shimtest::Stage stage;
  std::shared_ptr<Panel> panel;
  std::shared_ptr<CountingView> view;
  stage.OnMain([&] {
    panel = MakePanel({0, 0, 100, 100});
    // Deliberately unlike the panel's size, so that the frame check below proves SetContentView
    // resized the view.
    view = std::make_shared<CountingView>(Rect{0, 0, 1, 1});
    view->SetWantsLayer(true);
    panel->SetContentView(view);
    view->SetNeedsDisplay(true);
  });
  stage.Settle();
  EXPECT_EQ(view->updates, 0);  // not ordered in: the view keeps waiting
  stage.OnMain([&] {
    EXPECT_EQ(view->frame(), (Rect{0, 0, 100, 100}));  // the content view fills the panel
    // No new mark is made here; the pass comes from the one left over from the hidden panel.
    panel->OrderFrontRegardless();
  });
  stage.Settle();
  EXPECT_EQ(view->updates, 1);
  stage.OnMain([&] {
    view->SetNeedsDisplay(true);
    view->SetNeedsDisplay(true);
  });
  stage.Settle();
  EXPECT_EQ(view->updates, 2);  // one pass for both marks
  // Display runs the pass inside the call, so no Settle is needed before the count.
  stage.OnMain([&] { panel->Display(); });
  EXPECT_EQ(view->updates, 3);  // a forced pass updates whether marked or not
}

TEST(Panels, MovingToAScreenOfAnotherScaleTellsTheView) {
  shimtest::Stage stage;
  desktop::Screen second;
  second.name = "External";
  // Global coordinates, directly right of the 1512-wide first screen. Seen from the bottom left it
  // spans y from 982 - 1080 = -98 to 982, so the panels at y 0 below lie fully on it.
  second.frame = {1512, 0, 1920, 1080};
  second.scale = 1;
  stage.desktop().AddScreen(second);
  std::shared_ptr<Panel> panel;
  std::shared_ptr<CountingView> view;
  stage.OnMain([&] {
    panel = MakePanel({0, 0, 100, 100});
    view = std::make_shared<CountingView>(Rect{0, 0, 100, 100});
    panel->SetContentView(view);
    EXPECT_EQ(panel->BackingScaleFactor(), 2);
    panel->SetFrame({1600, 0, 100, 100}, false);
    EXPECT_EQ(panel->BackingScaleFactor(), 1);
    // A second move on the same screen: the scale stays 1, so the count must stay at one.
    panel->SetFrame({1700, 0, 100, 100}, false);
  });
  EXPECT_EQ(view->backing_changes, 1);
}

// One panel takes the space active when it is ordered in, the other is entered with space 0; only
// the second follows a change of space.
TEST(Panels, APanelThatCannotJoinAllSpacesStaysOnItsSpace) {
  shimtest::Stage stage;
  std::shared_ptr<Panel> bound, everywhere;
  stage.OnMain([&] {
    bound = MakePanel({0, 0, 10, 10});
    everywhere = MakePanel({0, 0, 10, 10});
    everywhere->SetCollectionBehavior(kCanJoinAllSpaces);
    bound->OrderFrontRegardless();
    everywhere->OrderFrontRegardless();
  });
  stage.desktop().ChangeSpace();
  stage.Settle();
  stage.OnMain([&] {
    EXPECT_FALSE(bound->IsOnActiveSpace());
    // IsVisible tells whether the panel is ordered in, whatever space is showing, so it stays true
    // while the window list reports the window off screen.
    EXPECT_TRUE(bound->IsVisible());
    EXPECT_TRUE(everywhere->IsOnActiveSpace());
  });
  EXPECT_FALSE(WindowNumbered(bound->window_number())->on_screen);
  EXPECT_TRUE(WindowNumbered(everywhere->window_number())->on_screen);
}

TEST(Panels, TheControlSocketDumpsTheOpenPanels) {
  shimtest::Stage stage;
  std::shared_ptr<Panel> panel;
  stage.OnMain([&] {
    // At y 882 and 100 high, the panel touches the top of the 982-high screen, so its global y is
    // 982 - (882 + 100) = 0, as the frame check expects.
    panel = MakePanel({0, 882, 200, 100});
    auto view = std::make_shared<View>(Rect{0, 0, 200, 100});
    view->SetWantsLayer(true);
    auto child = layers::Layer::Create();
    child->SetName("marker");
    view->layer()->AddSublayer(child);
    panel->SetContentView(view);
    panel->OrderFrontRegardless();
  });
  const auto reply = nlohmann::json::parse(desktop::HandleControlRequest(R"({"op":"layers"})"));
  ASSERT_TRUE(reply["ok"].get<bool>()) << reply.dump();
  const auto& windows = reply["layers"]["windows"];
  // Exactly one: panels of earlier tests are closed or destroyed and no longer count as open.
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]["title"], "test-panel");
  EXPECT_EQ(windows[0]["frame"], nlohmann::json::parse("[0,0,200,100]"));
  EXPECT_EQ(windows[0]["layer"]["sublayers"][0]["name"], "marker");
  // The reply carries the same tree twice, as nested objects and as text, and both must show the
  // child layer.
  EXPECT_NE(reply["layers"]["text"].get<std::string>().find("layer \"marker\""), std::string::npos);
  stage.OnMain([&] { panel->Close(); });
}

// Depends on the text library knowing these fonts: the found ones are dereferenced without a null
// check, so a missing font crashes the test instead of failing an expectation.
TEST(Fonts, NamesAndFamiliesResolveOnlyToWhatIsInstalled) {
  EXPECT_EQ(FontWithName("Menlo-Bold", 12)->PostScriptName(), "Menlo-Bold");
  EXPECT_EQ(FontWithName("No Such Font", 12), nullptr);
  EXPECT_EQ(FontManagerFont("Helvetica Neue", true, 9, 12)->PostScriptName(), "HelveticaNeue-Bold");
  EXPECT_EQ(FontManagerFont("Helvetica Neue", false, 5, 12)->PostScriptName(), "HelveticaNeue");
  EXPECT_EQ(FontManagerFont("No Such Family", false, 5, 12), nullptr);
  // ConvertToBold returns its input when there is no bold face, so this holds only if the system
  // font's family has one.
  EXPECT_TRUE(HasBoldTrait(ConvertToBold(SystemFont(10))));
  EXPECT_EQ(BoldSystemFont(13)->Size(), 13);
}

}  // namespace
}  // namespace macshim::appkit
