// Hints mode end to end over the stand-in desktop: the real accessibility,
// mouse, system and event-tap adapters, the handler with the daemon's mode
// table, and a recording overlay. Keys are typed into the desktop as a
// person would; what the handler does shows in the desktop's event record.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "internal/adapter/accessibility/native/darwin/testutil_test.hpp"
#include "internal/adapter/eventtap/adapter.hpp"
#include "internal/app/modes/desktop_testing.hpp"
#include "internal/app/modes/handler.hpp"
#include "internal/domain/grid/grid.hpp"
#include "internal/ports/portstest/portstest.hpp"

namespace mivo::modes {
namespace {

using domain::Mode;
using Lines = std::vector<std::string>;

// The focused window of the front application holds three buttons; a window
// behind it and another application hold buttons that must get no label.
constexpr std::string_view kDesktop = R"({
  "screens": [{"frame": [0, 0, 1440, 900]}],
  "pointer": [700, 450],
  "input_sources": [{"id": "com.apple.keylayout.US", "name": "U.S.", "languages": ["en"], "layout": "us"}],
  "selected_input_source": "com.apple.keylayout.US",
  "frontmost": "com.example.editor",
  "applications": [
    {"pid": 700, "bundle_id": "com.example.editor", "name": "Editor",
     "windows": [
       {"number": 1, "title": "Draft", "frame": [100, 100, 600, 400], "focused": true, "children": [
         {"id": "save", "role": "AXButton", "title": "Save", "frame": [120, 140, 80, 20], "actions": ["AXPress"]},
         {"id": "open", "role": "AXButton", "title": "Open", "frame": [220, 140, 80, 20], "actions": ["AXPress"]},
         {"id": "close", "role": "AXButton", "title": "Close", "frame": [320, 140, 80, 20], "actions": ["AXPress"]}]},
       {"number": 2, "title": "Behind", "frame": [800, 100, 300, 300], "children": [
         {"id": "behind", "role": "AXButton", "title": "Behind", "frame": [820, 140, 80, 20],
          "actions": ["AXPress"]}]}]},
    {"pid": 701, "bundle_id": "com.example.other", "name": "Other",
     "windows": [{"number": 3, "title": "Other", "frame": [800, 500, 300, 300], "children": [
       {"id": "other", "role": "AXButton", "title": "Elsewhere", "frame": [820, 540, 80, 20],
        "actions": ["AXPress"]}]}]}]})";

// Two displays side by side with the pointer on the second one.
constexpr std::string_view kTwoScreens = R"({
  "screens": [{"id": 1, "name": "Main", "frame": [0, 0, 1440, 900]},
              {"id": 2, "name": "Side", "frame": [1440, 0, 1920, 1080]}],
  "pointer": [2000, 500],
  "input_sources": [{"id": "com.apple.keylayout.US", "name": "U.S.", "languages": ["en"], "layout": "us"}],
  "selected_input_source": "com.apple.keylayout.US",
  "frontmost": "com.example.editor",
  "applications": [
    {"pid": 700, "bundle_id": "com.example.editor", "name": "Editor",
     "windows": [{"number": 1, "title": "Wide", "frame": [1500, 100, 1700, 900], "focused": true, "children": []}]}]})";

class HintsOnTheDesktopTest : public ::testing::Test {
 protected:
  explicit HintsOnTheDesktopTest(std::string_view desktop = kDesktop) : scene_(desktop) {
    config_->sticky_modifiers.enabled = false;
    app_state_->PublishTo(bus_);

    HandlerDeps deps = desktoptesting::RealAdapterDeps(config_, log_, app_state_, overlay_, bus_, nullptr);
    deps.grid = std::make_shared<components::GridComponent>();
    deps.recursive_grid = std::make_shared<components::RecursiveGridComponent>();
    deps.bisect = std::make_shared<components::BisectComponent>();
    // The daemon's executor, as far as these keys need it: "idle" leaves the mode.
    deps.execute_action_sequence = [this](const std::string&, const std::vector<std::string>& steps,
                                          const std::vector<std::string>&) {
      if (steps == Lines{"idle"}) handler_->ExitMode();
    };
    handler_ = NewHandler(std::move(deps));
    tap_ = eventtap::NewEventTap(
        [this](const std::string& key) {
          handler_->HandleKeyPress(key);
          ++handled_;
        },
        log_);
    EXPECT_NE(tap_, nullptr);
    tap_adapter_ = std::make_shared<eventtap::Adapter>(tap_, log_);
    handler_->SetEventTap(tap_adapter_);
  }
  ~HintsOnTheDesktopTest() override {
    handler_->ExitMode();
    tap_adapter_->Destroy();
    scene_.stage().Settle();
    handler_.reset();
    app_state_->WaitForCallbacks();
  }

  void Activate(bool search) {
    modecmd::Activation a;
    a.mode = Mode::kHints;
    a.action = "left_click";
    a.search = search;
    handler_->ActivateMode(a);
    scene_.stage().Settle();
  }
  // Types through the desktop and waits until the handler took every key
  // string (a press and its release per key), or, for keys that end the
  // mode, until it is idle: the tap is off by the time the last release
  // comes, so that release goes to the application instead.
  void Type(std::string_view text, bool ends_mode = false) {
    expected_ += 2 * static_cast<int>(text.size());
    ASSERT_TRUE(scene_.desktop().TypeText(text));
    Drain(ends_mode);
  }
  void Press(std::uint16_t keycode, bool ends_mode = false) {
    expected_ += 2;
    scene_.desktop().InjectKey(keycode, true);
    scene_.desktop().InjectKey(keycode, false);
    Drain(ends_mode);
  }
  // The tap hands keys over on a thread of its own, and the handler may
  // wait on the stand-in's clock meanwhile.
  void Drain(bool ends_mode) {
    scene_.stage().Settle();
    EXPECT_TRUE(scene_.stage().AdvanceUntil([&] {
      return ends_mode ? app_state_->CurrentMode() == Mode::kIdle : handled_.load() >= expected_;
    }));
    scene_.stage().Settle();
  }

  // Title to label of the last hints frame handed to the overlay.
  std::map<std::string, std::string> Labels() {
    const auto frames = overlay_->Frames();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
      if (const auto* f = std::get_if<ports::HintsFrame>(&*it)) {
        std::map<std::string, std::string> out;
        for (const auto& h : f->hints) out[h->Element()->Title()] = h->Label();
        return out;
      }
    }
    return {};
  }
  Lines ModeEvents() {
    Lines out;
    for (;;) {
      auto got = listener_.Events().TryRecv();
      if (!got.value.has_value()) return out;
      if (got.value->name == event::kModeExit) out.push_back("exit " + got.value->mode + " " + got.value->reason);
      if (got.value->name == event::kModeEnter) out.push_back("enter " + got.value->mode);
    }
  }
  // The button presses the desktop recorded: "type x,y element".
  Lines Clicks() {
    auto number = [](const macshim::desktop::LogEntry& e, const std::string& key) {
      const auto it = e.fields.find(key);
      if (it == e.fields.end()) return std::string("?");
      if (const auto* d = std::get_if<double>(&it->second)) return std::to_string(static_cast<int>(*d));
      if (const auto* i = std::get_if<std::int64_t>(&it->second)) return std::to_string(*i);
      return std::string("?");
    };
    Lines out;
    for (const auto& e : scene_.desktop().Log("event")) {
      const std::string type = e.Text("type");
      if (type != "leftMouseDown" && type != "leftMouseUp") continue;
      out.push_back(type + " " + number(e, "x") + "," + number(e, "y") + " " + e.Text("element"));
    }
    return out;
  }

  accessibility::darwin::testutil::Scene scene_;
  std::shared_ptr<config::Config> config_ = std::make_shared<config::Config>(config::NewDefaultConfig());
  std::shared_ptr<logging::Capture> log_ = std::make_shared<logging::Capture>();
  std::shared_ptr<state::AppState> app_state_ = std::make_shared<state::AppState>();
  event::BusPtr bus_ = event::NewBus();
  event::Subscription listener_ = bus_->SubscribeTo(256);
  std::shared_ptr<portstest::FakeOverlay> overlay_ = std::make_shared<portstest::FakeOverlay>();
  std::shared_ptr<eventtap::tap::Tap> tap_;
  std::shared_ptr<eventtap::Adapter> tap_adapter_;
  std::unique_ptr<Handler> handler_;
  std::atomic<int> handled_{0};
  int expected_ = 0;
};

TEST_F(HintsOnTheDesktopTest, ATypedLabelClicksItsElementAtItsCentre) {
  Activate(false);
  ASSERT_EQ(app_state_->CurrentMode(), Mode::kHints);
  const auto labels = Labels();
  EXPECT_EQ(labels.size(), 3u);
  ASSERT_TRUE(labels.contains("Open"));
  EXPECT_FALSE(labels.contains("Behind"));
  EXPECT_FALSE(labels.contains("Elsewhere"));

  std::string label = labels.at("Open");
  std::transform(label.begin(), label.end(), label.begin(), [](unsigned char c) { return std::tolower(c); });
  Type(label, true);
  EXPECT_EQ(Clicks(), (Lines{"leftMouseDown 260,150 open", "leftMouseUp 260,150 open"}));
  EXPECT_EQ(app_state_->CurrentMode(), Mode::kIdle);
  EXPECT_EQ(ModeEvents(), (Lines{"enter hints", "exit hints completed"}));
}

TEST_F(HintsOnTheDesktopTest, SearchNarrowsByTextAndEscapeCancels) {
  Activate(true);
  ASSERT_EQ(Labels().size(), 3u);
  Type("clo");
  const auto narrowed = Labels();
  EXPECT_EQ(narrowed.size(), 1u);
  EXPECT_TRUE(narrowed.contains("Close"));
  Press(53);  // Escape ends the search and shows every hint again
  EXPECT_EQ(Labels().size(), 3u);
  EXPECT_EQ(app_state_->CurrentMode(), Mode::kHints);
  Press(53, true);  // and then leaves the mode
  EXPECT_EQ(app_state_->CurrentMode(), Mode::kIdle);
  EXPECT_TRUE(Clicks().empty());
  EXPECT_EQ(ModeEvents(), (Lines{"enter hints", "exit hints canceled"}));
}

TEST_F(HintsOnTheDesktopTest, AProbeFindsWhatHintsModeWouldLabelWithoutAMode) {
  auto probed = handler_->ProbeHints(ctx::Context::Background(), {});
  ASSERT_TRUE(probed.has_value()) << probed.error().Text();
  Lines titles;
  for (const auto& h : probed->hints) titles.push_back(h->Element()->Title());
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (Lines{"Close", "Open", "Save"}));
  EXPECT_EQ(app_state_->CurrentMode(), Mode::kIdle);
  EXPECT_TRUE(overlay_->Frames().empty());
  EXPECT_FALSE(tap_adapter_->IsEnabled());
}

class RegionsOnTheDesktopTest : public HintsOnTheDesktopTest {
 protected:
  RegionsOnTheDesktopTest() : HintsOnTheDesktopTest(kTwoScreens) {}

  void Activate(Mode mode) {
    modecmd::Activation a;
    a.mode = mode;
    a.action = "left_click";
    handler_->ActivateMode(a);
    scene_.stage().Settle();
  }
};

TEST_F(RegionsOnTheDesktopTest, AGridLabelThenASubKeyClicksTheSubCellOnTheSecondDisplay) {
  Activate(Mode::kGrid);
  ASSERT_EQ(app_state_->CurrentMode(), Mode::kGrid);
  grid::GridPtr shown;
  for (const auto& frame : overlay_->Frames()) {
    if (const auto* f = std::get_if<ports::GridFrame>(&frame)) shown = f->grid;
  }
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->Bounds(), (geom::Rect{{0, 0}, {1920, 1080}}));  // the second display, from its corner
  const grid::CellRef cell = shown->CellForPoint({1000, 500});
  ASSERT_NE(cell, nullptr);
  std::string label = cell->coordinate;
  std::transform(label.begin(), label.end(), label.begin(), [](unsigned char c) { return std::tolower(c); });
  Type(label);
  EXPECT_TRUE(Clicks().empty());
  Type("a", true);  // the first sub key: the top-left sub-cell
  const geom::Rect sub = grid::SubgridCells(cell->bounds, {3, 3}).front().Add({1440, 0});
  const geom::Point centre = grid::CellCenter(sub);
  const std::string at = std::to_string(centre.x) + "," + std::to_string(centre.y);
  const Lines clicks = Clicks();
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[0].rfind("leftMouseDown " + at, 0), 0u) << clicks[0];
  EXPECT_EQ(clicks[1].rfind("leftMouseUp " + at, 0), 0u) << clicks[1];
  EXPECT_EQ(ModeEvents(), (Lines{"enter grid", "exit grid completed"}));
}

TEST_F(RegionsOnTheDesktopTest, RecursiveGridCompletesAtItsMaximumDepth) {
  config_->recursive_grid.max_depth = 1;
  Activate(Mode::kRecursiveGrid);
  ASSERT_EQ(app_state_->CurrentMode(), Mode::kRecursiveGrid);
  // The middle cell of 1920 x 1080 is (640,360)-(1280,720); its bottom-right
  // cell (1067,600)-(1280,720) has the centre (1174,660), on the second display.
  Type("g");
  Type("n", true);
  const Lines clicks = Clicks();
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[0].rfind("leftMouseDown 2614,660", 0), 0u) << clicks[0];
}

}  // namespace
}  // namespace mivo::modes
