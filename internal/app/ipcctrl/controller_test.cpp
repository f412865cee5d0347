/*
 * Drives the command controller the way a socket client does, by sending commands and checking the
 * message, code and data of the reply. The fixture puts real services, a real configuration file
 * and a real event bus around fake ports, a fake mode handler and a fake clock. A test prepares
 * the fakes or edits the dependencies, sends commands, then reads what the fakes recorded. The
 * controller is built on first use, so a change to the dependencies counts only if it is made
 * before that or followed by a reset. Sleeps, waits and chains run on a second thread while the
 * test advances the clock.
 */
#include "internal/app/ipcctrl/controller.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "internal/app/ipcctrl/actions.hpp"
#include "internal/app/ipcctrl/handler_modecontrol.hpp"
#include "internal/app/modes/handler.hpp"
#include "internal/app/services/hints.hpp"
#include "internal/domain/hint/generator.hpp"
#include "internal/app/services/action.hpp"
#include "internal/app/services/scroll.hpp"
#include "internal/config/derived.hpp"
#include "internal/config/loader/service.hpp"
#include "internal/describe/describe.hpp"
#include "internal/domain/state/app_state.hpp"
#include "internal/ipcwire/payloads.hpp"
#include "internal/ports/portstest/portstest.hpp"

namespace mivo::ipcctrl {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// A mode handler that records what it is asked and answers as set up.
class FakeModes : public ModeControl {
 public:
  // The first value says whether the mode is enabled, the second holds an error. The default is a
  // successful activation; {false, nullopt} stands for a mode switched off in the configuration.
  Activation activation{true, std::nullopt};
  std::vector<modecmd::Activation> activated;
  std::set<std::string> declared;
  std::optional<geom::Point> selection;
  int cleared = 0;
  // Unsupported by default, as if no mode that can follow the selection were active.
  FollowSetting follow;
  action::Modifiers sticky;
  int exits = 0;
  bool cursor_supported = true;
  // One text line per call in the order of arrival, so a single comparison checks the calls, their
  // arguments and their order.
  std::vector<std::string> calls;
  derrors::Status monitor_result;
  derrors::Result<ProbeAnswer> probe = ProbeAnswer{};
  ProbeRequest probed;
  // Fails by default, so a test of a successful snap has to set a target first.
  derrors::Result<element::Target> snap = derrors::Fail(derrors::New(derrors::kElementNotFound, "no element to snap to"));
  SnapOptions snapped;
  derrors::Result<std::string> copy_text = std::string("copied");

  Activation ActivateEnabledMode(const modecmd::Activation& a) override {
    activated.push_back(a);
    return activation;
  }
  bool DeclaresMode(std::string_view name) override { return declared.contains(std::string(name)); }
  void ExitMode() override { ++exits; }
  std::optional<geom::Point> CurrentSelectionPoint() override { return selection; }
  // Drops the point as well as counting, so later commands in the same test see no selection, as
  // they would after a real clear.
  void ClearCurrentSelectionPoint() override {
    ++cleared;
    selection.reset();
  }
  FollowSetting CursorFollowSelection() override { return follow; }
  // Without support nothing changes and the unsupported setting is returned, which the command
  // turns into a refusal.
  FollowSetting ToggleCursorFollowSelection() override {
    if (follow.supported) follow.following = !follow.following;
    return follow;
  }
  FollowSetting SetCursorFollowSelection(bool f) override {
    if (follow.supported) follow.following = f;
    return follow;
  }
  action::Modifiers StickyModifiers() override { return sticky; }
  bool CursorVisibilitySupported() override { return cursor_supported; }
  void HideSystemCursor() override { calls.push_back("hide"); }
  void ShowSystemCursor() override { calls.push_back("show"); }
  // Records before answering, so a call that is set up to fail still shows in `calls`.
  derrors::Status MoveMonitor(const ctx::Context&, int delta) override {
    calls.push_back("monitor " + std::to_string(delta));
    return monitor_result;
  }
  derrors::Status MoveMonitorByName(const ctx::Context&, const std::string& name) override {
    calls.push_back("monitor " + name);
    return monitor_result;
  }
  void HandleFedKeyPress(const std::string& key) override { calls.push_back("fed " + key); }
  void ResetCurrentMode() override { calls.push_back("reset"); }
  void BackspaceCurrentMode() override { calls.push_back("backspace"); }
  void BisectCurrentMode(bisect::Cut cut, int count) override {
    calls.push_back("bisect " + std::string(bisect::String(cut)) + " " + std::to_string(count));
  }
  void MoveCellCurrentMode(domain::Direction d, int count) override {
    calls.push_back("cell " + std::string(domain::DirectionString(d)) + " " + std::to_string(count));
  }
  derrors::Status CycleHint(const ctx::Context&, bool backward, bool act) override {
    calls.push_back(std::string("cycle ") + (backward ? "back" : "fwd") + (act ? " act" : ""));
    return {};
  }
  derrors::Status RefreshHints() override { return {}; }
  // Has no success case: it exists to check how the command words the failure.
  derrors::Status StartHintSearch(bool) override {
    return derrors::Fail(derrors::New(derrors::kInvalidInput, "hint search needs hints mode"));
  }
  // Hands back a text to be copied, so the action should put it on the clipboard without asking
  // HintTextToCopy.
  SessionResult SessionAction(const ctx::Context&) override { return {"session text", true, std::nullopt}; }
  derrors::Result<std::string> HintTextToCopy(const ctx::Context&) override { return copy_text; }
  derrors::Result<ProbeAnswer> ProbeHints(const ctx::Context&, const ProbeRequest& r) override {
    probed = r;
    return probe;
  }
  derrors::Result<element::Target> Snap(const ctx::Context&, const SnapOptions& o) override {
    snapped = o;
    return snap;
  }
};

// The parts of a Response that most checks compare, without its data.
struct Reply {
  bool success;
  std::string message;
  std::string code;
};

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("mivo-ipcctrl-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    config_path_ = (dir_ / "config.toml").string();
    // An empty file is enough: the service starts from the default configuration, and the file
    // gives status a path to report and the set commands a place to work next to.
    std::ofstream(config_path_) << "";
    auto cfg = std::make_shared<const config::Config>(config::DefaultConfig());
    config_service_ = loader::Service::New(cfg, config_path_);
    // Puts state changes on the same bus that the tests and the watch stream subscribe to.
    app_state_->PublishTo(bus_);
    action_service_ = std::make_shared<services::ActionService>(accessibility_, mouse_, overlay_, system_, nullptr);
    scroll_service_ = std::make_shared<services::ScrollService>(accessibility_, mouse_, system_, nullptr, cfg->scroll);
    // A known starting point; the status test expects a saved slot to hold exactly (100,100).
    system_->SetCursor({100, 100});
    // What is left out matters as much as what is set. With no enable switch, reload function,
    // step runner or hint service, the tests see the controller's fallbacks and refusals until
    // they fill these in. The event tap and the server are missing as well, as they are when the
    // daemon starts.
    deps_ = ControllerDeps{
        .action_service = action_service_,
        .scroll_service = scroll_service_,
        .config_service = config_service_,
        .app_state = app_state_,
        .config = cfg,
        .modes = modes_,
        .system = system_,
        .overlay = overlay_,
        .key_feed = key_feed_,
        .clipboard = clipboard_,
        .events = bus_,
        .profile = {{"os", "darwin"}, {"primary_modifier", "cmd"}},
        .clock = clock_,
    };
  }
  void TearDown() override {
    // Taking an error code keeps a failed removal from throwing and failing a test that has
    // passed.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Built from a copy of deps_. A test that edits deps_ after the first command must call
  // controller_.reset(), or it keeps talking to the old controller.
  Controller& C() {
    if (!controller_) controller_ = New(deps_);
    return *controller_;
  }
  Response Send(std::string action, std::vector<std::string> args = {}) {
    return C().HandleCommand(ctx::Context::Background(), Command{.action = std::move(action), .args = std::move(args)});
  }
  Reply R(std::string action, std::vector<std::string> args = {}) {
    Response r = Send(std::move(action), std::move(args));
    return {r.success, r.message, r.code};
  }
  Response Action(std::vector<std::string> args) { return Send("action", std::move(args)); }
  // A reply without data gives a JSON null, so a missing payload shows up as a failed comparison
  // and not as a parse error.
  json Data(const Response& r) { return r.data ? json::parse(*r.data) : json(); }

  std::filesystem::path dir_;
  std::string config_path_;
  event::BusPtr bus_ = event::NewBus();
  std::shared_ptr<state::AppState> app_state_ = std::make_shared<state::AppState>();
  std::shared_ptr<FakeModes> modes_ = std::make_shared<FakeModes>();
  std::shared_ptr<portstest::FakeSystem> system_ = std::make_shared<portstest::FakeSystem>();
  std::shared_ptr<portstest::FakeMouse> mouse_ = std::make_shared<portstest::FakeMouse>();
  std::shared_ptr<portstest::FakeAccessibility> accessibility_ = std::make_shared<portstest::FakeAccessibility>();
  std::shared_ptr<portstest::FakeOverlay> overlay_ = std::make_shared<portstest::FakeOverlay>();
  std::shared_ptr<portstest::FakeKeyFeed> key_feed_ = std::make_shared<portstest::FakeKeyFeed>();
  std::shared_ptr<portstest::FakeClipboard> clipboard_ = std::make_shared<portstest::FakeClipboard>();
  // Time stands still until a test calls Advance, so sleeping commands need a second thread to run
  // on.
  std::shared_ptr<clock::Fake> clock_ = std::make_shared<clock::Fake>();
  std::shared_ptr<loader::Service> config_service_;
  std::shared_ptr<services::ActionService> action_service_;
  std::shared_ptr<services::ScrollService> scroll_service_;
  ControllerDeps deps_;
  std::unique_ptr<Controller> controller_;
};

// --- The table and the gate ---

TEST_F(ControllerTest, NamesAreExactAndTheStoppedGateKeepsItsSet) {
  // Case and spaces count. The second message repeats the name as sent, which leaves two spaces
  // after the colon.
  EXPECT_EQ(R("Ping").code, "ERR_UNKNOWN_COMMAND");
  EXPECT_EQ(R(" ping").message, "unknown command:  ping");
  // Surplus arguments to ping are ignored.
  EXPECT_EQ(R("ping", {"x", "y"}).message, "pong");

  auto stop = R("stop");
  EXPECT_TRUE(stop.success);
  EXPECT_EQ(stop.message, "mivo stopped");
  auto again = R("stop");
  EXPECT_EQ(again.message, "mivo is already stopped");
  EXPECT_EQ(again.code, "ERR_NOT_RUNNING");

  // From here the daemon is off. A command outside the allowed set is refused with the hint to
  // start it, whatever its arguments are.
  EXPECT_EQ(R("hints").code, "ERR_NOT_RUNNING");
  EXPECT_EQ(R("hints").message, "mivo is stopped; run `mivo start` first");
  EXPECT_EQ(R("action", {"sleep", "1s"}).code, "ERR_NOT_RUNNING");
  EXPECT_EQ(R("run", {"ping"}).code, "ERR_NOT_RUNNING");
  // The name lookup comes before the stopped check, so an unknown name keeps its own code.
  EXPECT_EQ(R("bogus").code, "ERR_UNKNOWN_COMMAND");
  EXPECT_TRUE(R("idle").success);
  EXPECT_TRUE(R("status").success);
  EXPECT_TRUE(R("toggle-scroll-invert").success);
  EXPECT_EQ(R("ping").message, "pong");

  // The first call switches the daemon on, so the second finds it running and is refused.
  EXPECT_EQ(R("start").message, "mivo started");
  EXPECT_EQ(R("start").code, "ERR_ALREADY_RUNNING");
}

TEST_F(ControllerTest, StopWithoutTheDaemonSwitchLeavesTheModeAndPublishesNothing) {
  // Subscribed without a filter, so an event of any name would be counted.
  auto sub = bus_->SubscribeTo(8);
  EXPECT_TRUE(R("stop").success);
  EXPECT_FALSE(app_state_->IsEnabled());
  // No switch function is set, so the controller itself has to leave the mode, and does so once.
  EXPECT_EQ(modes_->exits, 1);
  EXPECT_EQ(sub.Events().Size(), 0u);

  std::vector<bool> switched;
  deps_.set_enabled = [&](bool on) { switched.push_back(on); };
  // Drops the controller built from the old dependencies, so that the next command builds one with
  // the switch function. The state object is shared and still off, so it is switched on again
  // below; otherwise stop would be refused as already stopped.
  controller_.reset();
  app_state_->SetEnabled(true);
  EXPECT_TRUE(R("stop").success);
  EXPECT_EQ(switched, std::vector<bool>{false});
  // Still 1 from the first half: with a switch function present, the controller no longer leaves
  // the mode itself.
  EXPECT_EQ(modes_->exits, 1);
}

// Only the unknown-command code counts as a failure, as many of these calls are refused for other
// reasons. After "stop" the daemon is off for the rest of the list, which does no harm because the
// lookup runs before that check.
TEST_F(ControllerTest, ACommandTableEntryPerName) {
  for (const char* name : {"ping", "start", "stop", "idle", "hints", "grid", "scroll", "recursive_grid", "bisect",
                           "monitor_select", "mode", "vim", "query-hints", "toggle-cursor-follow-selection", "action",
                           "status", "config", "reload", "health", "config-set", "query-displays", "query-cursor",
                           "query-window", "query-app", "describe", "toggle-screen-share", "toggle-scroll-invert",
                           "run", "macro"}) {
    EXPECT_NE(R(name).code, "ERR_UNKNOWN_COMMAND") << name;
  }
  EXPECT_EQ(C().Streams().size(), 1u);
  EXPECT_TRUE(C().Streams().contains("watch"));
}

TEST_F(ControllerTest, DescribeAnswersTheManifestOfTheCommandLine) {
  Response r = Send("describe");
  EXPECT_EQ(r.message, "description retrieved");
  // Compared as text, so key order and formatting must match too, not just the values.
  EXPECT_EQ(*r.data, describe::ToJSON(describe::Manifest()));
}

// --- Mode commands and toggles ---

// The daemon's own mode handler behind the controller: a hints command whose
// scan shows nothing is refused with the reason instead of reported as an
// activation.
TEST_F(ControllerTest, AHintsCommandThatShowsNothingIsRefused) {
  // Uses the fixture's overlay, system, state and clock, so the real handler and the controller
  // see the same world. The controller has not been built yet, so replacing deps_.modes below
  // needs no reset.
  modes::HandlerDeps d;
  d.ctx = ctx::Context::Background();
  d.config = deps_.config;
  d.app_state = app_state_;
  d.cursor_state = std::make_shared<state::CursorState>();
  d.overlay = overlay_;
  d.hint_service = services::NewHintService(accessibility_, overlay_, system_,
                                            hint::NewAlphabetGenerator("asdf", hint::LabelDirection::kNormal).value(),
                                            nullptr, deps_.config->hints, nullptr);
  d.action_service = action_service_;
  d.hints = std::make_shared<components::HintsComponent>();
  d.scroll = std::make_shared<components::ScrollComponent>();
  d.system = system_;
  d.events = bus_;
  d.clock = clock_;
  std::shared_ptr<modes::Handler> handler = modes::NewHandler(std::move(d));
  deps_.modes = HandlerModeControl(handler);

  // The fake accessibility port has no elements yet, so the scan succeeds and finds nothing.
  auto none = R("hints", {"--action", "left_click"});
  EXPECT_FALSE(none.success);
  EXPECT_EQ(none.code, "ERR_ACTION_FAILED");
  EXPECT_EQ(none.message, "no hints found on the active screen");

  // Now the scan itself fails. The reply carries the message of the outer error and not its cause
  // "tree gone", and the mode must still be idle afterwards.
  accessibility_->FailOn("ClickableElements", derrors::New(derrors::kInternal, "tree gone"));
  auto failed = R("hints");
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.code, "ERR_ACTION_FAILED");
  EXPECT_EQ(failed.message, "accessibility get clickable elements failed");
  EXPECT_EQ(app_state_->CurrentMode(), domain::Mode::kIdle);

  accessibility_->Heal("ClickableElements");
  // With one button to label, the same command succeeds, which shows that the two refusals came
  // from the scan and not from the wiring.
  accessibility_->elements = {element::NewElement("save", geom::R(100, 100, 180, 120), "AXButton").value()};
  auto shown = R("hints");
  EXPECT_TRUE(shown.success) << shown.message;
  EXPECT_EQ(shown.message, "hints mode activated");
  EXPECT_EQ(app_state_->CurrentMode(), domain::Mode::kHints);
  // Leaves hints mode so that the handler is idle when the test's objects are destroyed.
  handler->ExitMode();
}

TEST_F(ControllerTest, ModeCommandsActivateOrSayWhyNot) {
  // The mode's own name may be repeated as the first argument and is skipped.
  auto hints = R("hints", {"hints", "--action", "left_click"});
  EXPECT_EQ(hints.message, "hints mode activated");
  ASSERT_EQ(modes_->activated.size(), 1u);
  EXPECT_EQ(modes_->activated[0].mode, domain::Mode::kHints);
  EXPECT_EQ(modes_->activated[0].action, "left_click");
  // The success message spells the mode with a hyphen, while the refusal for a disabled mode
  // further down uses the command name with an underscore.
  EXPECT_EQ(R("recursive_grid").message, "recursive-grid mode activated");

  EXPECT_EQ(R("hints", {"--bogus"}).code, "ERR_INVALID_INPUT");
  auto no_name = R("mode");
  EXPECT_EQ(no_name.code, "ERR_INVALID_INPUT");
  EXPECT_EQ(no_name.message, "mode requires the name of a declared mode: mode <name>");
  auto undeclared = R("mode", {"foo"});
  EXPECT_EQ(undeclared.message, "mode \"foo\" is not declared; declare it as [modes.foo]");
  // Declaring the name is all that changes between the refusal above and the success below.
  modes_->declared.insert("foo");
  EXPECT_EQ(R("mode", {"foo"}).message, "custom mode activated");

  // No error but not enabled: this is the one case that gives the mode-disabled code.
  modes_->activation = {false, std::nullopt};
  auto off = R("recursive_grid");
  EXPECT_EQ(off.message, "recursive_grid mode is disabled in the configuration");
  EXPECT_EQ(off.code, "ERR_MODE_DISABLED");

  // The inner error is not supported, the wrapper action failed. Message and code both come from
  // the wrapper, so the reply must not report ERR_NOT_SUPPORTED.
  modes_->activation = {true, derrors::Wrap(derrors::New(derrors::kNotSupported, "no screen"), derrors::kActionFailed,
                                            "grid failed")};
  auto refused = R("grid");
  EXPECT_EQ(refused.message, "grid failed");
  EXPECT_EQ(refused.code, "ERR_ACTION_FAILED");

  // The mode commands stay in the table without a mode handler and answer with a refusal instead
  // of calling through a null pointer.
  deps_.modes = nullptr;
  controller_.reset();
  EXPECT_EQ(R("hints").message, "modes handler not available");
}

// The cases run in order on one shared state, so each expected message depends on the case before
// it. The setting starts off, which is why the first bare toggle gives "on". Inserting or moving a
// case changes the results after it.
TEST_F(ControllerTest, ToggleArguments) {
  struct Case {
    std::vector<std::string> args;
    bool success;
    std::string message;
  };
  const std::string requires_message = "toggle-scroll-invert --state requires on, off, or toggle";
  const std::vector<Case> cases = {
      {{}, true, "scroll invert: on"},
      {{"--state", "on"}, true, "scroll invert: on"},
      {{"--state=off"}, true, "scroll invert: off"},
      {{"--state", "on", "--state", "toggle"}, true, "scroll invert: on"},
      {{"  "}, true, "scroll invert: off"},
      {{"--state"}, false, requires_message},
      {{"--state", "--x"}, false, requires_message},
      {{"--state", "ON"}, false, requires_message},
      {{"--foo"}, false, "toggle-scroll-invert does not accept \"--foo\" (only --state on|off|toggle)"},
  };
  for (const Case& c : cases) {
    // Taken before each call, so that a refused call can be shown to leave the setting alone.
    const bool before = app_state_->IsScrollInverted();
    auto r = R("toggle-scroll-invert", c.args);
    EXPECT_EQ(r.success, c.success) << testing::PrintToString(c.args);
    EXPECT_EQ(r.message, c.message) << testing::PrintToString(c.args);
    if (!c.success) {
      EXPECT_EQ(app_state_->IsScrollInverted(), before);
    }
  }
  // The setting is held in two places, the state and the scroll service, and the command must keep
  // them equal.
  EXPECT_EQ(scroll_service_->IsScrollInverted(), app_state_->IsScrollInverted());
}

// The second identical set still succeeds but publishes nothing, as only a real change is an
// event.
TEST_F(ControllerTest, SettingATogglesValueTwicePublishesOnce) {
  app_state_->SetScrollInverted(false);
  // Subscribed after the setting was forced off, so that only what the commands publish is
  // counted.
  auto sub = bus_->SubscribeTo(8, {"scroll_invert", "screen_share_hide"});
  Response first = Send("toggle-scroll-invert", {"--state", "on"});
  EXPECT_EQ(Data(first), json({{"inverted", true}}));
  Send("toggle-scroll-invert", {"--state", "on"});
  EXPECT_EQ(sub.Events().Size(), 1u);

  // A blank argument counts as none, so this is a plain toggle from visible to hidden.
  Response hidden = Send("toggle-screen-share", {" "});
  EXPECT_EQ(hidden.message, "screen share visibility: hidden");
  EXPECT_EQ(Data(hidden), json({{"hidden", true}}));
  EXPECT_EQ(R("toggle-screen-share", {"--state"}).message,
            "toggle-screen-share --state requires on, off, or toggle");
}

TEST_F(ControllerTest, CursorFollowNeedsAModeThatHasIt) {
  auto r = R("toggle-cursor-follow-selection");
  EXPECT_EQ(r.code, "ERR_INVALID_INPUT");
  EXPECT_EQ(r.message,
            "toggle-cursor-follow-selection is only available in hints, grid, recursive_grid, and bisect modes");
  // Supported and currently following, so the toggle below has to report false.
  modes_->follow = {true, true};
  Response off = Send("toggle-cursor-follow-selection");
  EXPECT_EQ(off.message, "cursor_follow_selection disabled");
  EXPECT_EQ(Data(off), json({{"following", false}}));
  EXPECT_EQ(Send("toggle-cursor-follow-selection", {"--state=on"}).message, "cursor_follow_selection enabled");
}

// --- Status and configuration ---

TEST_F(ControllerTest, StatusReportsStateInItsKeyOrder) {
  Response r = Send("status");
  EXPECT_EQ(r.message, "status retrieved successfully");
  const json d = Data(r);
  EXPECT_EQ(d["mode"], "idle");
  // Null means that no active mode supports the setting, which differs from false, where it is
  // supported but off.
  EXPECT_TRUE(d["cursor_follow_selection"].is_null());
  EXPECT_EQ(d["saved_cursor_slots"], json::object());
  // Status gives an absolute path, so the expected path is made absolute as well.
  EXPECT_EQ(d["config"], std::filesystem::absolute(config_path_).string());
  EXPECT_EQ(d["capabilities"]["platform"], "darwin");
  EXPECT_EQ(d["profile"]["primary_modifier"], "cmd");
  EXPECT_EQ(d["sticky_modifiers"], "");
  // Keys stand in the record's order, which is alphabetical.
  const std::string& text = *r.data;
  // The raw text is searched because a parsed object no longer shows the order in which the keys
  // were written.
  EXPECT_LT(text.find("\"bisect_enabled\""), text.find("\"capabilities\""));
  EXPECT_LT(text.find("\"scroll_inverted\""), text.find("\"sticky_modifiers\""));

  // The pointer has not moved since SetUp, so the slot stores (100,100).
  ASSERT_TRUE(Action({"save_cursor_pos", "--slot", "work"}).success);
  modes_->follow = {true, true};
  modes_->sticky = action::kCmd | action::kShift;
  const json d2 = Data(Send("status"));
  EXPECT_EQ(d2["saved_cursor_slots"], json({{"work", {{"x", 100}, {"y", 100}}}}));
  EXPECT_EQ(d2["cursor_follow_selection"], true);
  EXPECT_EQ(d2["sticky_modifiers"], "cmd,shift");

  // Deleting the file changes nothing the daemon runs: status still names it.
  std::filesystem::remove(config_path_);
  EXPECT_EQ(Data(Send("status"))["config"], std::filesystem::absolute(config_path_).string());
  EXPECT_EQ(Data(Send("health"))["config"], std::filesystem::absolute(config_path_).string());
  // With no configuration, status refuses as a whole instead of sending a partial record.
  C().UpdateConfig(nullptr);
  auto none = R("status");
  EXPECT_EQ(none.message, "config not available");
  EXPECT_EQ(none.code, "ERR_ACTION_FAILED");
}

// `config set` and `config reset` share their refusals with the hyphenated commands, which is why
// the texts say config-set and config-reset. A bare `config` returns the document as data, with an
// empty message.
TEST_F(ControllerTest, ConfigSubcommandsAndTheirRefusals) {
  Response doc = Send("config");
  EXPECT_TRUE(doc.success);
  EXPECT_TRUE(doc.message.empty());
  EXPECT_TRUE(Data(doc).contains("hints"));
  EXPECT_EQ(R("config", {"set", "hints.enabled"}).message, "config-set requires key and value arguments");
  EXPECT_EQ(R("config", {"bogus"}).message, "unknown config subcommand: bogus");
  EXPECT_EQ(R("config", {"reset"}).message, "config-reset requires a key argument");
  auto unknown = R("config", {"reset", "nope.nope"});
  EXPECT_EQ(unknown.message, "unknown config field: nope.nope");
  // The fixture sets no reload function, so the command is known but refused.
  EXPECT_EQ(R("reload").message, "reload config not available");
}

TEST_F(ControllerTest, NoReloadSetRefusesAnInvalidConfigurationBeforeWritingIt) {
  const std::filesystem::path override_file = dir_ / "config.override.toml";
  // A single hint character does not pass validation. The refusal must come before the write, so
  // the loop below checks that the directory still holds only config.toml.
  auto bad = R("config-set", {"hints.hint_characters", "a", "--no-reload"});
  EXPECT_FALSE(bad.success);
  EXPECT_EQ(bad.code, "ERR_INVALID_INPUT");
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename(), "config.toml") << "nothing but the configuration may exist";
  }

  auto good = R("config-set", {"hints.enabled", "false", "--no-reload"});
  EXPECT_TRUE(good.success) << good.message;
  EXPECT_EQ(good.message, "config hints.enabled set to \"false\" (reload required to apply)");
  // Status already shows the new value although nothing was reloaded.
  EXPECT_EQ(Data(Send("status"))["hints_enabled"], false);
  // Without the flag in third place the value is the value.
  auto taken = R("config-set", {"hints.enabled", "--no-reload"});
  EXPECT_FALSE(taken.success);
  // Here the flag follows the key, so it is read as a flag and the reset goes through without a
  // reload.
  EXPECT_EQ(R("config", {"reset", "hints.enabled", "--no-reload"}).message,
            "config hints.enabled reset (reload required to apply)");
}

// Without --no-reload the set goes to the installed callback and the controller only translates
// the result. An I/O failure becomes action failed with the full error text, and an invalid
// configuration becomes invalid input, though CodeFor would not map it so.
TEST_F(ControllerTest, RunTimeSetGoesThroughTheDaemonAndMapsItsErrors) {
  std::vector<std::string> seen;
  C().SetConfigFieldCallback([&](const ctx::Context&, const std::string& k, const std::string& v) -> derrors::MaybeError {
    seen.push_back(k + "=" + v);
    if (k == "io") return derrors::New(derrors::kConfigIOFailed, "disk");
    if (k == "bad") return derrors::New(derrors::kInvalidConfig, "nope");
    return std::nullopt;
  });
  EXPECT_EQ(R("config-set", {"hints.enabled", "true"}).message, "config hints.enabled set to \"true\"");
  auto io = R("config-set", {"io", "1"});
  EXPECT_EQ(io.message, "[CONFIG_IO_FAILED] disk");
  EXPECT_EQ(io.code, "ERR_ACTION_FAILED");
  EXPECT_EQ(R("config-set", {"bad", "1"}).code, "ERR_INVALID_INPUT");
  // One entry for each command, so the failing sets reached the callback as well and none was
  // tried twice.
  EXPECT_EQ(seen.size(), 3u);
}

// --- Health and queries ---

TEST_F(ControllerTest, HealthBeforeAndAfterTheInfrastructure) {
  Response before = Send("health");
  // An unhealthy report is a failed reply that still carries its data. The message is empty
  // because the details are in the components.
  EXPECT_FALSE(before.success);
  EXPECT_EQ(before.code, "ERR_ACTION_FAILED");
  EXPECT_TRUE(before.message.empty());
  json report = Data(before);
  EXPECT_EQ(report["components"]["event_tap"], "not initialized");
  EXPECT_EQ(report["components"]["ipc_server"], "not initialized");
  // The fixture has no hint service, which health reports in the same words as missing
  // infrastructure.
  EXPECT_EQ(report["components"]["hints"], "not initialized");

  deps_.hint_service = nullptr;
  auto tap = std::make_shared<portstest::FakeEventTap>();
  auto ipc = std::make_shared<portstest::FakeIPC>();
  // The fake server has to be started, as a server that is present but not running could not be
  // expected to report "ok".
  ASSERT_TRUE(ipc->Start(ctx::Context::Background()));
  // Given to the controller that already answered once, so the change from "not initialized" shows
  // that late wiring takes effect without a rebuild.
  C().SetInfrastructure(tap, ipc);
  report = Data(Send("health"));
  EXPECT_EQ(report["components"]["event_tap"], "ok (idle)");
  EXPECT_EQ(report["components"]["ipc_server"], "ok");
  EXPECT_EQ(report["components"]["config"], "ok");
  EXPECT_EQ(report["components"]["capability.platform"], "darwin");
  EXPECT_EQ(report["components"]["action.accessibility"], "ok");
  EXPECT_EQ(report["version"], "dev");
  EXPECT_EQ(report["mode"], "idle");
}

// Checks the function directly, without a command. An unmatched flag counts only when a layout is
// configured: the third case has it set with no configured name and is still ok. With no layouts
// read, the flag decides between "not found" and "unverified".
TEST_F(ControllerTest, KeyboardLayoutsStatusLines) {
  struct Case {
    std::vector<std::string> names;
    std::string reference;
    bool unmatched;
    std::string configured;
    std::string text;
    bool ok;
  };
  const std::vector<Case> cases = {
      {{"ABC", "German"}, "", true, "Dvorak", "not found: Dvorak (layouts: ABC, German)", false},
      {{"ABC"}, "", false, "", "ok (ABC; keys use the active layout)", true},
      {{"ABC"}, "ABC", true, "", "ok (ABC; keys use ABC)", true},
      {{}, "", true, "Dvorak", "not found: Dvorak (layouts not read)", false},
      {{}, "", false, "Dvorak", "unverified: Dvorak (no keyboard layouts read yet)", true},
      {{}, "", false, "", "ok (no keyboard layouts read yet)", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyboardLayoutsStatus(c.names, c.reference, c.unmatched, c.configured),
              std::make_pair(c.text, c.ok));
  }
}

TEST_F(ControllerTest, QueriesOfTheDesktop) {
  const json displays = Data(Send("query-displays"));
  EXPECT_EQ(displays, json::parse(R"({"displays":[{"name":"Built-in Display","x":0,"y":0,"width":1440,"height":900,"scale":1}]})"));

  // The display covers x from 0 up to but not including 1440, so this point belongs to no display
  // and both fields are null. (1439,899) below is the last point inside.
  system_->SetCursor({1440, 10});  // on the right edge: outside
  const json cursor = Data(Send("query-cursor"));
  EXPECT_TRUE(cursor["display"].is_null());
  EXPECT_TRUE(cursor["display_index"].is_null());
  system_->SetCursor({1439, 899});
  EXPECT_EQ(Data(Send("query-cursor"))["display_index"], 0);

  Response window = Send("query-window");
  EXPECT_TRUE(window.success);
  // Having no window is not an error: the reply succeeds and simply has no data.
  EXPECT_FALSE(window.data.has_value());

  // The port's not-supported error must keep its own code and not turn into a general failure.
  system_->FailOn("CursorPosition", derrors::New(derrors::kNotSupported, "no pointer"));
  auto failed = R("query-cursor");
  EXPECT_EQ(failed.code, "ERR_NOT_SUPPORTED");
  EXPECT_TRUE(failed.message.starts_with("failed to query cursor: ")) << failed.message;
}

// --- run and macro ---

TEST_F(ControllerTest, RunTurnsTheOutcomeIntoOneReply) {
  // Captured by reference by the runner below, so assigning to it changes what the next run
  // returns.
  Outcome next;
  std::vector<std::string> steps_seen;
  Policy policy_seen;
  deps_.execute_sequence = [&](const ctx::Context&, const std::string& source, const std::vector<std::string>& steps,
                               Policy policy) {
    EXPECT_EQ(source, "run");
    steps_seen = steps;
    policy_seen = policy;
    return next;
  };
  const std::string needs = "run requires at least one action step (e.g., mivo run 'action left_click' hints)";
  EXPECT_EQ(R("run").message, needs);
  // Blank steps and the flag are taken out first, so nothing is left to run and the answer is the
  // same as for no arguments.
  EXPECT_EQ(R("run", {" ", "--stop-on-error"}).message, needs);

  next = {.executed = 2};
  // The flag is recognised between steps, " a " is trimmed and the empty step is dropped, so the
  // runner gets just "a" and "b".
  EXPECT_EQ(R("run", {" a ", "--stop-on-error", "", "b"}).message, "ran 2 step(s)");
  EXPECT_EQ(steps_seen, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(policy_seen.stop_on_error);

  const auto err = derrors::New(derrors::kIPCFailed, "boom");
  struct Case {
    Outcome outcome;
    std::string message;
    std::string code;
  };
  // The wording follows from the numbers. Step 2 failing with 3 executed means that later steps
  // ran; with 2 executed it was the last one. `stopped` changes the text to a stopped sequence,
  // `bailed` changes only the code, and index 0 means that nothing started, which counts as
  // invalid input.
  const std::vector<Case> cases = {
      {{.err = err, .failed_step = "b", .failed_index = 2, .executed = 3},
       "step 2 (b) failed, later steps still ran: [IPC_FAILED] boom", "ERR_ACTION_FAILED"},
      {{.err = err, .failed_step = "b", .failed_index = 2, .executed = 2}, "step 2 (b) failed: [IPC_FAILED] boom",
       "ERR_ACTION_FAILED"},
      {{.err = err, .failed_step = "b", .failed_index = 2, .executed = 2, .stopped = true},
       "sequence stopped at step 2 (b): [IPC_FAILED] boom", "ERR_ACTION_FAILED"},
      {{.err = err, .failed_step = "b", .failed_index = 2, .executed = 2, .bailed = true, .stopped = true},
       "sequence stopped at step 2 (b): [IPC_FAILED] boom", "ERR_CHAIN_BAIL"},
      {{.err = err, .stopped = true}, "sequence did not run: [IPC_FAILED] boom", "ERR_INVALID_INPUT"},
  };
  for (const Case& c : cases) {
    next = c.outcome;
    auto r = R("run", {"a", "b", "c"});
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.code, c.code);
  }
}

// Only the name is trimmed; the arguments reach the macro as given, spaces included.
TEST_F(ControllerTest, MacroTrimsItsNameAndMapsItsErrors) {
  std::string name_seen;
  std::vector<std::string> args_seen;
  derrors::MaybeError next;
  deps_.execute_macro = [&](const ctx::Context&, const std::string& name, const std::vector<std::string>& args) {
    name_seen = name;
    args_seen = args;
    return next;
  };
  EXPECT_EQ(R("macro", {"  "}).message, "macro requires a name (e.g., mivo macro window_click)");
  EXPECT_EQ(R("macro", {" click ", " a "}).message, "ran macro \"click\"");
  EXPECT_EQ(name_seen, "click");
  EXPECT_EQ(args_seen, std::vector<std::string>{" a "});
  next = derrors::New(derrors::kInvalidInput, "no macro named \"x\"");
  EXPECT_EQ(R("macro", {"x"}).code, "ERR_INVALID_INPUT");
  // The bail code is on the wrapper and the IPC failure beneath it, so the outer code decides what
  // the caller gets.
  next = derrors::Wrap(derrors::New(derrors::kIPCFailed, "x"), derrors::kChainBail, "macro \"x\"");
  EXPECT_EQ(R("macro", {"x"}).code, "ERR_CHAIN_BAIL");
}

// --- The action command: flags ---

TEST_F(ControllerTest, ActionFlagParsingAndRefusals) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // One text covers every parse failure: a missing value, a value that is no number, zero steps,
  // an empty value, a value on a flag that takes none, and an unknown flag. It does not say which
  // flag was wrong.
  const std::string invalid = "invalid or missing flag value";
  // The cases pass through several stages in turn: parsing, the table of flags per action, and the
  // rules on combinations. When two flags are refused, as with --center and --steps on left_click,
  // the one earlier in byte order is named.
  const std::vector<Case> cases = {
      {{}, "action subcommand required (e.g., left_click, right_click)"},
      {{"move_mouse", "--x", "10"}, "move_mouse requires both --x and --y when using absolute coordinates"},
      {{"move_mouse", "--x", "--y", "20"}, invalid},
      {{"move_mouse", "--x=abc", "--y=1"}, invalid},
      {{"scroll_down", "--steps", "0"}, invalid},
      {{"left_click", "--modifier="}, invalid},
      {{"move_mouse", "--center=1"}, invalid},
      {{"left_click", "--foo"}, invalid},
      {{"left_click", "--x", "5", "--modifier", "cmd"}, "--x is only supported with move_mouse"},
      {{"left_click", "--center", "--steps", "3"}, "--center is only supported with move_mouse"},
      {{"scroll", "--steps", "3"}, "--steps is only supported with scroll_down, scroll_left, scroll_right, scroll_up"},
      {{"move_mouse", "--modifier", "cmd"}, "--modifier is only supported with click, mouse button, and scroll actions"},
      {{"bisect", "--slot", "a"}, "--slot is only supported with restore_cursor_pos, save_cursor_pos"},
      {{"move_cell", "--strategy", "a"}, "--strategy is only supported with snap"},
      {{"left_click,right_click", "--x", "5"}, "--x is only supported with move_mouse"},
      {{"page_down", "--steps", "5"}, "--steps is only supported with scroll_down, scroll_left, scroll_right, scroll_up"},
      {{"left_click", "--state", "down", "--toggle"}, "--state and --toggle cannot be used together"},
      {{"left_mouse_down", "--state", "down"},
       "--state and --toggle are only supported with left_click, right_click, and middle_click"},
      {{"left_click", "--state", "Down"}, "[INVALID_INPUT] unknown mouse button state: Down (expected down or up)"},
      {{"move_mouse", "--center", "--window"}, "--center and --window cannot be used together"},
      {{"move_mouse", "--selection", "--x", "1", "--y", "2"},
       "--selection cannot be combined with --x, --y, --center, or --window"},
      {{"move_mouse"}, "move_mouse requires --x and --y flags, --center, --window, active selection, or --bare"},
      {{"move_mouse_relative", "--dx", "5"}, "move_mouse_relative requires --dx and --dy flags"},
      {{"left_click", "--selection"}, "--selection requires an active mode selection"},
      {{"save_cursor_pos", "--slot", "9lives"},
       "invalid --slot \"9lives\": names start with a letter and may contain letters, digits, underscores, and "
       "dashes"},
      {{"move_monitor", "--previous", "--name", "Built-in"}, "--previous cannot be used with --name"},
      {{"left_click", "--modifier", "hyper"},
       "[INVALID_INPUT] unknown modifier \"hyper\" (valid: primary, cmd, super, meta, shift, alt, option, ctrl)"},
  };
  for (const Case& c : cases) {
    Response r = Action(c.args);
    EXPECT_FALSE(r.success) << testing::PrintToString(c.args);
    EXPECT_EQ(r.message, c.message) << testing::PrintToString(c.args);
    EXPECT_EQ(r.code, "ERR_INVALID_INPUT") << testing::PrintToString(c.args);
  }
  // Refusals must come before any side effect, so after all the cases neither the mouse nor the
  // pointer has been touched.
  EXPECT_EQ(mouse_->Count("PerformActionAtPoint"), 0u);
  EXPECT_EQ(system_->Count("MoveCursorToPoint"), 0u);
}

// "now" and "-x" are skipped because they do not start with two dashes. "-5" is accepted as the
// value of --x for the same reason, whereas "--y" in that place would count as a missing value.
TEST_F(ControllerTest, ParsedFlagsAccumulateAndKeepTheirPieces) {
  auto [args, invalid] = ParseActionArgs(std::vector<std::string>{
      "--role", "button,link", "--role=text_field", "--text", "a, b", "now", "-x", "--x", "-5", "--y=+7"});
  EXPECT_FALSE(invalid);
  EXPECT_EQ(args.roles, (std::vector<std::string>{"button", "link", "text_field"}));
  // Pieces are not trimmed, so the space in front of "b" is kept.
  EXPECT_EQ(args.texts, (std::vector<std::string>{"a", " b"}));
  EXPECT_EQ(args.x_val, -5);
  EXPECT_EQ(args.y_val, 7);
  EXPECT_EQ(args.present, (std::set<std::string>{"--role", "--text", "--x", "--y"}));
  // One unknown name makes the whole chain unknown. The chain below is known despite the space
  // after its comma and takes only the flags that both of its actions accept.
  EXPECT_FALSE(AllowedFlagsFor("left_click,nosuch").has_value());
  EXPECT_EQ(*AllowedFlagsFor("left_click, left_mouse_down"),
            (std::vector<std::string>{"--modifier", "--selection", "--bare"}));
}

// --- Pointer actions ---

TEST_F(ControllerTest, ClicksAimAtTheSelectionUnlessBare) {
  modes_->selection = geom::Point{500, 300};
  // A sticky modifier is added to the one from the flag, giving "cmd,alt" on the first click and
  // plain "alt" on the clicks without the flag.
  modes_->sticky = action::kAlt;
  Response r = Action({"left_click", "--modifier", "cmd", "now"});
  EXPECT_EQ(r.message, "left_click performed");
  EXPECT_EQ(system_->Cursor(), (geom::Point{500, 300}));
  ASSERT_EQ(mouse_->Lines().size(), 1u);
  EXPECT_EQ(mouse_->Lines()[0], "mouse.PerformActionAtPoint(left_click, (500,300), cmd,alt)");
  // Clicking on the selection keeps it, so the clicks after this can aim at it again.
  EXPECT_EQ(modes_->selection, (geom::Point{500, 300}));

  // Away from the selection, so the two possible targets differ: with --bare the click must land
  // at (10,20).
  system_->SetCursor({10, 20});
  EXPECT_TRUE(Action({"right_click", "--bare"}).success);
  EXPECT_EQ(mouse_->Lines()[1], "mouse.PerformActionAtPoint(right_click, (10,20), alt)");

  EXPECT_EQ(Action({"left_click", "--state", "down"}).message, "left_click performed");
  // The phase flag selects another mouse action, but the reply still uses the name that was sent.
  EXPECT_EQ(mouse_->Lines()[2], "mouse.PerformActionAtPoint(left_mouse_down, (500,300), alt)");
  EXPECT_EQ(Action({"middle_click", "--toggle"}).message, "middle_click performed");
  EXPECT_EQ(mouse_->Lines()[3], "mouse.PerformActionAtPoint(middle_mouse_toggle, (500,300), alt)");

  auto unknown = Action({"Left_Click"});
  // Names are case-sensitive. This one passes the flag checks and fails only when it is performed,
  // so the code is action failed and not invalid input.
  EXPECT_EQ(unknown.code, "ERR_ACTION_FAILED");
  EXPECT_TRUE(unknown.message.starts_with("failed to perform action: ")) << unknown.message;
}

// The steps build on each other: each move starts where the previous one left the pointer.
TEST_F(ControllerTest, MovesAndWhenTheyDropTheSelection) {
  modes_->selection = geom::Point{500, 300};
  EXPECT_EQ(Action({"move_mouse"}).message, "move_mouse performed");
  EXPECT_EQ(system_->Cursor(), (geom::Point{500, 300}));
  // Moving onto the selection itself does not clear it; the absolute move below goes elsewhere and
  // does.
  EXPECT_EQ(modes_->cleared, 0);

  EXPECT_TRUE(Action({"move_mouse", "--x", "100", "--y", "200"}).success);
  EXPECT_EQ(system_->Cursor(), (geom::Point{100, 200}));
  EXPECT_EQ(modes_->cleared, 1);

  // With --center the coordinates are offsets: the middle of the 1440 by 900 display is (720,450),
  // and adding 40 to x gives (760,450).
  EXPECT_TRUE(Action({"move_mouse", "--center", "--x", "40"}).success);
  EXPECT_EQ(system_->Cursor(), (geom::Point{760, 450}));

  // An explicit zero counts as given, so --dx=0 satisfies the rule that both offsets are needed.
  EXPECT_EQ(Action({"move_mouse_relative", "--dx=0", "--dy=-10"}).message, "move_mouse_relative performed");
  EXPECT_EQ(system_->Cursor(), (geom::Point{760, 440}));

  modes_->selection = geom::Point{1, 1};
  // A bare move targets the pointer's own position, so nothing moves, but the selection at (1,1)
  // is dropped because the pointer is not on it.
  EXPECT_TRUE(Action({"move_mouse", "--bare"}).success);
  EXPECT_EQ(system_->Cursor(), (geom::Point{760, 440}));
  EXPECT_FALSE(modes_->selection.has_value());
}

TEST_F(ControllerTest, SlotsRestoreOnce) {
  auto sub = bus_->SubscribeTo(8, {"cursor_save", "cursor_restore"});
  system_->SetCursor({30, 40});
  // The slot name is trimmed before use, and both the message and the data show the trimmed form.
  Response saved = Action({"save_cursor_pos", "--slot", " work "});
  EXPECT_EQ(saved.message, "cursor position saved to slot work");
  EXPECT_EQ(Data(saved), json({{"slot", "work"}}));
  EXPECT_EQ(Action({"save_cursor_pos"}).message, "cursor position saved to slot default");
  system_->SetCursor({0, 0});
  EXPECT_EQ(Action({"restore_cursor_pos", "--slot", "work"}).message, "cursor restored from slot work");
  EXPECT_EQ(system_->Cursor(), (geom::Point{30, 40}));
  // Restoring empties the slot. A second restore is still a success, with a message that says
  // there was nothing to restore.
  Response empty = Action({"restore_cursor_pos", "--slot", "work"});
  EXPECT_TRUE(empty.success);
  EXPECT_EQ(empty.message, "no saved cursor position in slot work");
  // Two saves and one restore; the restore from the empty slot publishes nothing.
  EXPECT_EQ(sub.Events().Size(), 3u);
}

TEST_F(ControllerTest, CursorVisibilityAndMonitors) {
  EXPECT_EQ(Action({"hide_cursor"}).message, "system cursor hidden");
  EXPECT_EQ(Action({"show_cursor"}).message, "system cursor shown");
  // Support is checked before the handler is called, so the refused command leaves no "hide" in
  // the call list at the end.
  modes_->cursor_supported = false;
  auto refused = Action({"hide_cursor"});
  EXPECT_EQ(refused.message, "hide_cursor is not supported on this platform");
  EXPECT_EQ(refused.code, "ERR_NOT_SUPPORTED");

  EXPECT_EQ(Action({"move_monitor"}).message, "move_monitor performed");
  EXPECT_EQ(Action({"move_monitor", "--previous"}).message, "move_monitor performed");
  EXPECT_TRUE(Action({"move_monitor", "--name", "Side"}).success);
  modes_->monitor_result = derrors::Fail(derrors::New(derrors::kInvalidInput, "no monitor named Side"));
  EXPECT_EQ(Action({"move_monitor", "--name", "Side"}).message,
            "failed to move to monitor: [INVALID_INPUT] no monitor named Side");
  // The default step is +1 and --previous makes it -1. The last entry is the failed move, which
  // reached the handler before it was refused.
  EXPECT_EQ(modes_->calls, (std::vector<std::string>{"hide", "show", "monitor 1", "monitor -1", "monitor Side",
                                                     "monitor Side"}));
}

// --- Flow actions and chains ---

TEST_F(ControllerTest, SleepDurations) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> ms;
    std::string error;
  };
  // A bare number is read as seconds, with fractions and exponents allowed: "2e-1" is 0.2 seconds,
  // or 200 ms. Zero and negative values get a message of their own, apart from texts that cannot
  // be read at all.
  const std::vector<Case> cases = {
      {"0.2", 200, ""},
      {"200ms", 200, ""},
      {"1m30s", 90000, ""},
      {"2", 2000, ""},
      {"2e-1", 200, ""},
      {"1.5s", 1500, ""},
      {"", std::nullopt, "[INVALID_INPUT] sleep requires a duration (e.g., 0.2s, 200ms)"},
      {"0", std::nullopt, "[INVALID_INPUT] sleep duration must be positive, got 0"},
      {"-1", std::nullopt, "[INVALID_INPUT] sleep duration must be positive, got -1"},
      {"soon", std::nullopt,
       "[INVALID_INPUT] invalid sleep duration \"soon\": expected a number (seconds) or a duration string such as "
       "200ms or 1.5s"},
  };
  for (const Case& c : cases) {
    auto d = ParseSleepDuration(c.text);
    // A case with no milliseconds set expects a refusal, and then the full error text is compared.
    if (c.ms) {
      ASSERT_TRUE(d) << c.text;
      EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(*d).count(), *c.ms) << c.text;
    } else {
      ASSERT_FALSE(d) << c.text;
      EXPECT_EQ(d.error().Text(), c.error) << c.text;
    }
  }
  // Values that are no duration at all are refused, never converted.
  for (const char* text : {"nan", "NaN", "inf", "-inf", "1e400", "1e12", "0x10", " 1"}) {
    EXPECT_FALSE(ParseSleepDuration(text)) << text;
  }
}

TEST_F(ControllerTest, SleepWaitsOnTheClockAndEndsWithItsContext) {
  Response r;
  // Both a plain duration and --duration are given, and the flag wins: the command is still asleep
  // after 999 ms and finishes at 1 s, not at 5 s.
  std::thread t([&] { r = Action({"sleep", "5s", "--duration", "1s"}); });
  // Waits until the command is really asleep. Advancing before that would move the clock too early
  // and leave the sleeper waiting for time that never comes.
  ASSERT_TRUE(clock_->BlockUntilSleepers(1));
  clock_->Advance(999ms);
  EXPECT_EQ(clock_->Sleepers(), 1u);
  clock_->Advance(1ms);
  // Join before reading `r`, which the other thread writes.
  t.join();
  EXPECT_EQ(r.message, "sleep performed");

  auto [c, cancel] = ctx::WithCancel(ctx::Context::Background());
  // Calls HandleCommand directly because the Action helper uses a background context that cannot
  // be cancelled.
  std::thread t2([&] { r = C().HandleCommand(c, Command{.action = "action", .args = {"sleep", "10s"}}); });
  ASSERT_TRUE(clock_->BlockUntilSleepers(1));
  // The clock is not advanced here, so only the cancellation can end the sleep.
  cancel();
  t2.join();
  EXPECT_EQ(r.message, "sleep canceled: context canceled");
  EXPECT_EQ(r.code, "ERR_ACTION_FAILED");
}

TEST_F(ControllerTest, WaitForModeExitConsumesTheReasonAndBails) {
  // No mode is active, so the wait returns at once, and without --bail the reason for the exit
  // does not matter.
  EXPECT_EQ(Action({"wait_for_mode_exit"}).message, "mode exited");
  auto bail = Action({"wait_for_mode_exit", "--bail"});
  EXPECT_EQ(bail.message, "mode exited without selection");
  EXPECT_EQ(bail.code, "ERR_CHAIN_BAIL");
  // The first wait uses up the completed reason, so the second finds none and bails. This keeps an
  // old selection from counting for a later chain.
  app_state_->SetModeExitReason(state::ModeExitReason::kCompleted);
  EXPECT_EQ(Action({"wait_for_mode_exit", "--bail"}).message, "mode exited");
  EXPECT_EQ(Action({"wait_for_mode_exit", "--bail"}).code, "ERR_CHAIN_BAIL");

  // A mode that ends while the wait ticks.
  app_state_->SetMode(domain::Mode::kHints);
  Response r;
  std::thread t([&] { r = Action({"wait_for_mode_exit", "--bail"}); });
  ASSERT_TRUE(clock_->BlockUntilSleepers(1));
  // The reason is set before the mode goes idle. In the other order the waiting thread could see
  // the idle mode first and bail for want of a reason.
  app_state_->SetModeExitReason(state::ModeExitReason::kCompleted);
  app_state_->SetMode(domain::Mode::kIdle);
  // Wakes the waiting command for its next look at the mode.
  clock_->Advance(10ms);
  t.join();
  EXPECT_EQ(r.message, "mode exited");
}

// Every refused chain starts with a valid left_click, so the zero count afterwards shows that the
// whole chain is checked before its first action runs.
TEST_F(ControllerTest, ChainsAreValidatedWholeThenPerformedAtOnePoint) {
  struct Case {
    std::string chain;
    std::string message;
  };
  const std::vector<Case> refusals = {
      {"left_click,", "invalid action at position 1: empty action in comma-separated list"},
      {"left_click,scroll_up", "scroll sub-action \"scroll_up\" cannot be used in an action chain"},
      {"left_click,move_mouse", "\"move_mouse\" cannot be used in an action chain; only mouse button actions are allowed"},
      {"left_click,foo", "invalid action: foo. Supported actions: " + action::SupportedNamesString()},
  };
  for (const Case& c : refusals) EXPECT_EQ(Action({c.chain}).message, c.message) << c.chain;
  EXPECT_EQ(mouse_->Count("PerformActionAtPoint"), 0u);

  system_->SetCursor({7, 8});
  Response r;
  std::thread t([&] { r = Action({" left_click , right_click"}); });
  // The command sleeps between the two clicks, so at this moment exactly one has been performed;
  // the 75 ms advance releases the second.
  ASSERT_TRUE(clock_->BlockUntilSleepers(1));
  EXPECT_EQ(mouse_->Count("PerformActionAtPoint"), 1u);
  clock_->Advance(75ms);
  t.join();
  // The reply repeats the chain as sent, spaces included, although the pieces were trimmed to run
  // them.
  EXPECT_EQ(r.message, " left_click , right_click performed");
  EXPECT_EQ(mouse_->Lines(), (std::vector<std::string>{"mouse.PerformActionAtPoint(left_click, (7,8), none)",
                                                       "mouse.PerformActionAtPoint(right_click, (7,8), none)"}));
}

TEST_F(ControllerTest, ScrollActionsAimAndMapTheirAmount) {
  modes_->selection = geom::Point{800, 400};
  EXPECT_EQ(Action({"scroll_up"}).message, "scroll_up performed");
  // Without --bare a scroll first moves the pointer onto the selection, so that it acts there.
  EXPECT_EQ(system_->Cursor(), (geom::Point{800, 400}));
  EXPECT_TRUE(Action({"scroll_down", "--steps", "30", "--bare"}).success);
  const auto lines = mouse_->Lines();
  ASSERT_EQ(lines.size(), 2u);
  // Scrolling down is a negative vertical amount, so 30 steps become -30.
  EXPECT_EQ(lines[1], "mouse.Scroll(0, -30, none)");

  modes_->selection.reset();
  auto refused = Action({"scroll_up", "--selection"});
  EXPECT_EQ(refused.message, "--selection requires an active mode selection");
  // Still 2 from the scrolls above: the refusal came before the mouse was used.
  EXPECT_EQ(mouse_->Count("Scroll"), 2u);

  mouse_->FailOn("Scroll", derrors::New(derrors::kNotSupported, "no wheel"));
  auto unsupported = Action({"page_down"});
  EXPECT_EQ(unsupported.code, "ERR_NOT_SUPPORTED");
  EXPECT_EQ(unsupported.message, "failed to perform scroll action: [NOT_SUPPORTED] no wheel");
}

// --- Mode-input actions ---

TEST_F(ControllerTest, FeedTypesInOrderAndStopsAtTheFirstFailure) {
  // The blank key is in the middle, yet "a" is not typed either: all keys are checked before the
  // first is sent.
  EXPECT_EQ(Action({"feed", "a", " ", "b"}).message, "feed keys cannot be empty");
  EXPECT_TRUE(key_feed_->Keys().empty());
  // --mode is a flag only as the first word; after a key it is typed as a key itself.
  EXPECT_EQ(Action({"feed", "a", "--mode"}).message, "feed performed");
  EXPECT_EQ(key_feed_->Keys(), (std::vector<std::string>{"a", "--mode"}));

  EXPECT_EQ(Action({"feed", "--mode", "ctrl+c"}).message, "feed-mode performed");
  // The key name is normalised on the way, from "ctrl+c" to "Ctrl+c", before the mode handler gets
  // it.
  EXPECT_EQ(modes_->calls, std::vector<std::string>{"fed Ctrl+c"});
  EXPECT_EQ(Action({"feed", "--mode"}).code, "ERR_INVALID_INPUT");
}

TEST_F(ControllerTest, ModeInputCommands) {
  // Case and hyphens in the direction are normalised, so "Up-Left" is read as up_left.
  EXPECT_EQ(Action({"bisect", "--direction", "Up-Left", "--count", "2"}).message, "bisect up_left");
  EXPECT_EQ(Action({"bisect"}).message,
            "bisect requires --direction (left, right, up, down, up_left, up_right, down_left, down_right)");
  auto north = Action({"move_cell", "--direction", "north"});
  EXPECT_EQ(north.message, "[INVALID_INPUT] invalid direction \"north\" (expected left, right, up, or down)");
  EXPECT_EQ(Action({"move_cell", "--direction", "left"}).message, "mode cell move left");
  EXPECT_EQ(Action({"backspace"}).message, "mode backspace");
  EXPECT_EQ(Action({"reset"}).message, "mode reset");
  EXPECT_EQ(Action({"cycle_hint", "--backward"}).message, "cycle_hint performed");
  // Refused commands leave no entry, and move_cell without --count shows the default of 1.
  EXPECT_EQ(modes_->calls, (std::vector<std::string>{"bisect up_left 2", "cell left 1", "backspace", "reset",
                                                     "cycle back"}));
  EXPECT_EQ(Action({"search_hints"}).message, "failed to start hint search: [INVALID_INPUT] hint search needs hints mode");

  EXPECT_EQ(Action({"session_action"}).message, "copy_text performed");
  // Copying fails from here on, so the clipboard must still hold only the text from
  // session_action. The reply shows the error's message without its code in brackets.
  modes_->copy_text = derrors::Fail(derrors::New(derrors::kInvalidInput, "not in hints mode"));
  auto copy = Action({"copy_text"});
  EXPECT_EQ(copy.message, "failed to copy text: not in hints mode");
  EXPECT_EQ(copy.code, "ERR_INVALID_INPUT");
  EXPECT_EQ(clipboard_->Texts(), std::vector<std::string>{"session text"});
}

TEST_F(ControllerTest, SnapOptionsAndReplies) {
  EXPECT_EQ(Action({"snap", "--strategy", "Vision"}).message, "--strategy requires axtree, vision, contour, or segment");
  // Both flags are wrong here and the strategy is the one reported, so it is checked first. A list
  // of strategies is refused even when each name in it is valid.
  EXPECT_EQ(Action({"snap", "--strategy", "axtree,vision", "--direction", "north"}).message,
            "--strategy requires axtree, vision, contour, or segment");
  EXPECT_EQ(Action({"snap", "--direction", "north"}).message,
            "invalid direction \"north\" (expected left, right, up, or down)");

  // The direction ignores case, unlike the strategy. The options reach the mode handler even
  // though the snap then finds nothing.
  auto none = Action({"snap", "--direction", "LEFT", "--role", "button"});
  EXPECT_EQ(none.message, "snap: [ELEMENT_NOT_FOUND] no element to snap to");
  EXPECT_EQ(none.code, "ERR_ACTION_FAILED");
  EXPECT_TRUE(modes_->snapped.directed);
  EXPECT_EQ(modes_->snapped.direction, domain::Direction::kLeft);
  EXPECT_EQ(modes_->snapped.roles, std::vector<std::string>{"button"});

  // A cancelled snap means that the mode changed during the scan. It gives the bail code, so a
  // chain can tell it from finding no element.
  modes_->snap = derrors::Fail(derrors::New(derrors::kContextCanceled, "the mode moved on during the scan"));
  auto overtaken = Action({"snap"});
  EXPECT_EQ(overtaken.code, "ERR_CHAIN_BAIL");
  EXPECT_EQ(overtaken.message, "snap: [CONTEXT_CANCELED] the mode moved on during the scan");

  auto e = element::NewElement("e1", geom::Rect{{100, 100}, {300, 140}}, "AXButton", element::WithSource("axtree"));
  ASSERT_TRUE(e);
  // The target point differs from the middle of the element, (200,120), so the reply must use the
  // point and not work out a centre.
  modes_->snap = element::Target{*e, {150, 120}};
  Response ok = Action({"snap"});
  EXPECT_EQ(ok.message, "snap performed");
  // Compared as raw text to fix the key order. The role gains its "ax:" prefix, and the bounds are
  // written as origin and size: 300 - 100 is a width of 200.
  EXPECT_EQ(*ok.data, R"({"x":150,"y":120,"role":"ax:AXButton","source":"axtree","bounds":{"x":100,"y":100,"width":200,"height":40}})");
}

TEST_F(ControllerTest, QueryHintsReadsTheProbeFlags) {
  // The command's own name is skipped as a first argument, and roles add up over both spellings of
  // the flag. --split-word counts as set by being present, so "=false" does not turn it off.
  EXPECT_TRUE(Send("query-hints", {"query-hints", "--role=button,link", "--role", "x", "--split-word=false"}).success);
  EXPECT_EQ(modes_->probed.roles, (std::vector<std::string>{"button", "link", "x"}));
  EXPECT_TRUE(modes_->probed.split_word);
  // The word after --role is taken as its value even when it looks like a flag, so --text is not
  // seen here. The action command's parser refuses such a value.
  EXPECT_TRUE(Send("query-hints", {"--role", "--text=ok"}).success);
  EXPECT_EQ(modes_->probed.roles, std::vector<std::string>{"--text=ok"});

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--role"}, "--role requires a value (use comma-separated: --role=button,link)"},
      {{"--role="}, "--role requires a value (use comma-separated: --role=button,link)"},
      {{"--strategy=Vision"}, "--strategy requires axtree, vision, contour, or segment"},
      {{"--strategy=axtree,vision"}, "--strategy requires axtree, vision, contour, or segment"},
      {{"--roles=button"}, "unexpected argument for a hints probe: --roles=button"},
      {{"--capture-scope", "desk"}, "--capture-scope requires window or screen"},
  };
  for (const Case& c : cases) {
    auto r = R("query-hints", c.args);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.code, "ERR_INVALID_INPUT");
  }

  // An element without a role, to check that the reply keeps the role empty and does not print a
  // lone prefix.
  auto e = element::NewElement("e1", geom::Rect{{10, 20}, {40, 30}}, "", element::WithTitle("OK"),
                               element::WithFocused(true));
  ASSERT_TRUE(e);
  auto h = hint::NewHint("AS", *e, {25, 25});
  ASSERT_TRUE(h);
  modes_->probe = ProbeAnswer{{*h}, std::nullopt};
  Response r = Send("query-hints");
  EXPECT_EQ(r.message, "hints retrieved");
  EXPECT_EQ(Data(r)["timed_out_ms"], nullptr) << "the scan finished";
  const json hint = Data(r)["hints"][0];
  EXPECT_EQ(hint["label"], "AS");
  EXPECT_EQ(hint["role"], "");
  EXPECT_EQ(hint["title"], "OK");
  EXPECT_EQ(hint["focused"], true);
  EXPECT_EQ(hint["width"], 30);

  // A scan cut short by its time limit is answered, empty, and says so.
  modes_->probe = ProbeAnswer{{}, 200};
  Response late = Send("query-hints");
  EXPECT_TRUE(late.success);
  EXPECT_EQ(Data(late), json::parse(R"({"hints": [], "timed_out_ms": 200})"));

  modes_->probe = derrors::Fail(derrors::New(derrors::kNotSupported, "no vision"));
  auto failed = R("query-hints");
  EXPECT_EQ(failed.message, "failed to query hints: [NOT_SUPPORTED] no vision");
  EXPECT_EQ(failed.code, "ERR_NOT_SUPPORTED");
}

// --- The watch stream ---

class WatchTest : public ControllerTest {
 protected:
  // Runs watch until the handler returns; lines as JSON.
  derrors::MaybeError Watch(std::vector<std::string> args, const ctx::Context& c, std::vector<json>* lines,
                            std::function<void(std::size_t)> after_line = nullptr) {
    // HandleWatch blocks until the stream ends, so it runs on the test's own thread. `after_line`
    // is called from inside the send, which lets a test publish or cancel at an exact point
    // between two lines.
    return C().HandleWatch(c, Command{.action = "watch", .args = std::move(args)},
                           [&](const std::string& text) -> derrors::Status {
                             lines->push_back(json::parse(text));
                             if (after_line) after_line(lines->size());
                             return {};
                           });
  }
};

TEST_F(WatchTest, FilterRefusals) {
  struct Case {
    std::vector<std::string> args;
    std::string text;
  };
  const std::string needs = "[INVALID_INPUT] --event requires a value (use comma-separated: --event=mode_enter,mode_exit)";
  // An empty list gets the text about a missing value, as does a trailing comma after a valid
  // name. In "a,,b" the unknown name comes first and is reported instead of the empty piece.
  const std::vector<Case> cases = {
      {{"--event"}, needs},
      {{"--event="}, needs},
      {{"--event=a,,b"}, "[INVALID_INPUT] \"a\" is not an event watch streams, which are mode_enter, mode_exit, "
                         "select, app_focus, enable, disable, config_reload, mission_control_activated, "
                         "mission_control_deactivated, scroll_invert, screen_share_hide, cursor_save, cursor_restore, "
                         "sticky_modifiers, monitor_move, screen_change, ready, quit"},
      {{"--event=select,"}, needs},
      {{"--event=snapshot"}, "[INVALID_INPUT] snapshot lines always come, so --event takes the events only"},
      {{"--verbose"}, "[INVALID_INPUT] unexpected argument for watch: --verbose"},
  };
  std::vector<json> lines;
  for (const Case& c : cases) {
    auto err = Watch(c.args, ctx::Context::Background(), &lines);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->Text(), c.text);
  }
  // Refusals come before the first snapshot, so a refused client gets no lines at all.
  EXPECT_TRUE(lines.empty());

  C().UpdateConfig(nullptr);
  auto err = Watch({}, ctx::Context::Background(), &lines);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Text(), "[ACTION_FAILED] config not available");
  // The rebuilt controller takes its configuration from deps_ again, so the missing bus is now the
  // only fault left to report.
  deps_.events = nullptr;
  controller_.reset();
  EXPECT_EQ(Watch({}, ctx::Context::Background(), &lines)->Text(), "[NOT_SUPPORTED] this daemon publishes no events");
}

TEST_F(WatchTest, SnapshotThenFilteredEventLines) {
  // Published before anyone listens: it is not sent as a line, but it moves the sequence on, so
  // the snapshot carries number 1.
  bus_->Publish({.name = "ready"});
  auto [c, cancel] = ctx::WithCancel(ctx::Context::Background());
  std::vector<json> lines;
  std::thread publisher;
  auto err = Watch({"--event", "select", "--event=config_reload,sticky_modifiers,cursor_restore"}, c, &lines,
                   [&](std::size_t n) {
                     // Publishing starts only once the snapshot has arrived, so the events cannot
                     // fall before the subscription and be missed.
                     if (n == 1) {
                       publisher = std::thread([&] {
                         bus_->Publish({.name = "mode_enter", .mode = "hints"});
                         bus_->Publish({.name = "select", .mode = "hints", .action = "left_click", .point = {5, 6}});
                         bus_->Publish({.name = "config_reload", .ok = false});
                         bus_->Publish({.name = "sticky_modifiers"});
                         bus_->Publish({.name = "cursor_restore", .slot = "work"});
                       });
                     }
                     // The snapshot and four matching events make five lines; cancelling on the
                     // last one ends the stream.
                     if (n == 5) cancel();
                   });
  publisher.join();
  // Cancelling the context is a normal end for a stream, not an error.
  EXPECT_FALSE(err);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0]["event"], "snapshot");
  EXPECT_EQ(lines[0]["seq"], 1);
  EXPECT_EQ(lines[0]["status"]["mode"], "idle");
  EXPECT_FALSE(lines[0].contains("dropped"));
  // Number 2 went to mode_enter, which the filter holds back. Sequence numbers count all events on
  // the bus, so a filtered stream has gaps.
  EXPECT_EQ(lines[1], json::parse(R"({"seq":3,"event":"select","mode":"hints","action":"left_click","x":5,"y":6})"));
  // False and empty values are still written when they are what the event reports, here `ok` and,
  // on the next line, `modifiers`.
  EXPECT_EQ(lines[2], json::parse(R"({"seq":4,"event":"config_reload","ok":false})"));
  EXPECT_EQ(lines[3], json::parse(R"({"seq":5,"event":"sticky_modifiers","modifiers":""})"));
  EXPECT_EQ(lines[4], json::parse(R"({"seq":6,"event":"cursor_restore","slot":"work"})"));
}

TEST_F(WatchTest, ASlowReaderGetsOneStatusLineCountingWhatItLost) {
  auto [c, cancel] = ctx::WithCancel(ctx::Context::Background());
  std::vector<json> lines;
  auto err = Watch({}, c, &lines, [&](std::size_t n) {
    const json& line = lines.back();
    // The first line is a snapshot too, so this test on the count has to come before the test on
    // the name. All 200 events are published inside the send, while watch cannot empty its queue.
    if (n == 1) {
      // The reader is busy while 200 events arrive: only 64 fit its queue.
      for (int i = 0; i < 200; ++i) bus_->Publish({.name = "screen_change"});
    } else if (line["event"] == "snapshot") {
      // Sent only after the second snapshot, to show that normal events follow it again.
      bus_->Publish({.name = "ready"});
    } else if (line["event"] == "ready") {
      cancel();
    }
  });
  EXPECT_FALSE(err);
  // The queued events come as lines, then one status line for the rest.
  ASSERT_EQ(lines.size(), 1u + 64u + 1u + 1u);
  // The oldest events are kept and the later ones lost: index 0 is the first snapshot, so index 64
  // holds event 64.
  EXPECT_EQ(lines[64]["seq"], 64);
  const json& resync = lines[65];
  EXPECT_EQ(resync["event"], "snapshot");
  // The snapshot stands for everything up to event 200, and its `dropped` is 200 - 64 = 136. The
  // next event therefore carries 201, and a reader can see that nothing else is missing.
  EXPECT_EQ(resync["seq"], 200);
  EXPECT_EQ(resync["dropped"], 200 - 64);
  EXPECT_TRUE(resync.contains("status"));
  EXPECT_EQ(lines[66]["seq"], 201);
}

}  // namespace
}  // namespace mivo::ipcctrl
