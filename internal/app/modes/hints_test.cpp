#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "internal/app/modes/handler_testing.hpp"

namespace mivo::modes {
namespace {

using testing::HandlerTest;
using testing::ModeId;
using Lines = std::vector<std::string>;

element::ElementPtr Button(std::string id, geom::Rect bounds, std::string title) {
  std::vector<element::Option> options{element::WithTitle(std::move(title))};
  return element::NewElement(std::move(id), bounds, "AXButton", options).value();
}

// The real hints mode over the fake accessibility tree of one window with
// three titled buttons on the 1440×900 screen.
class HintsTest : public HandlerTest {
 protected:
  HintsTest() {
    real_hints = true;
    config->hotkeys.bindings.clear();
    fakes.accessibility->elements = {Button("save", {{100, 100}, {180, 120}}, "Save"),
                                     Button("open", {{200, 100}, {280, 120}}, "Open"),
                                     Button("close", {{300, 100}, {380, 120}}, "Close")};
  }

  void Open(modecmd::Activation a = Act(ModeId::kHints)) {
    if (handler == nullptr) Build();
    handler->ActivateMode(a);
  }
  static modecmd::Activation WithAction(std::string action) {
    modecmd::Activation a = Act(ModeId::kHints);
    a.action = std::move(action);
    a.on_exit = std::vector<std::string>{};
    return a;
  }

  // The hints of the last hints frame handed to the overlay, by title.
  std::map<std::string, std::string> Labels() {
    std::map<std::string, std::string> out;
    const auto frames = fakes.overlay->Frames();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
      if (const auto* f = std::get_if<ports::HintsFrame>(&*it)) {
        for (const auto& h : f->hints) out[h->Element()->Title()] = h->Label();
        return out;
      }
    }
    return out;
  }
  std::size_t Shown() { return Labels().size(); }
  void Type(const std::string& text) {
    for (char c : text) handler->HandleKeyPress(std::string(1, c));
  }
  Lines Clicks() {
    Lines out;
    for (const auto& c : fakes.mouse->Calls()) {
      if (c.op == "PerformActionAtPoint") out.push_back(c.args[0] + " " + c.args[1]);
    }
    return out;
  }
};

TEST_F(HintsTest, ALabelClicksItsElementAndCompletesTheMode) {
  Open(WithAction("left_click"));
  ASSERT_EQ(app_state->CurrentMode(), ModeId::kHints);
  const auto labels = Labels();
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_TRUE(fakes.event_tap->IsEnabled());
  EXPECT_EQ(Logged("Hints mode activated"), 1u);
  EXPECT_EQ(log->Find("Hints mode activated")[0].FieldText("action"), "left_click");

  std::string label = labels.at("Open");
  for (char& c : label) c = static_cast<char>(std::tolower(c));  // either letter case selects
  Events();
  Type(label);
  EXPECT_EQ(Clicks(), Lines{"left_click (240,110)"});
  EXPECT_EQ(fakes.system->Cursor(), (geom::Point{240, 110}));
  EXPECT_EQ(Events(), (Lines{"select hints [left_click] (240,110)", "mode_exit hints completed [left_click]"}));
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
  EXPECT_FALSE(fakes.event_tap->IsEnabled());
  EXPECT_TRUE(S().hint_selected);
  EXPECT_EQ(S().selected_hint_text, "Open");
}

TEST_F(HintsTest, WithoutAnActionTheLabelMovesAndFreshLabelsFollow) {
  Open();
  EXPECT_TRUE(log->Find("Hints mode activated")[0].FieldText("action").empty());
  Events();
  Type(Labels().at("Save"));
  EXPECT_TRUE(Clicks().empty());
  EXPECT_EQ(fakes.system->Cursor(), (geom::Point{140, 110}));
  EXPECT_EQ(Events(), Lines{"select hints (140,110)"});
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kHints);
  EXPECT_EQ(Logged("Re-activating mode after cursor movement"), 1u);
  EXPECT_EQ(fakes.accessibility->Count("ClickableElements"), 2u);  // scanned again
  EXPECT_EQ(Shown(), 3u);
}

TEST_F(HintsTest, TypedPrefixesNarrowAndUnmatchedKeysStartOverOrExit) {
  for (int i = 0; i < 12; ++i) {  // enough elements for two-letter labels
    fakes.accessibility->elements.push_back(
        Button("b" + std::to_string(i), {{10 + 40 * i, 300}, {40 + 40 * i, 320}}, "B" + std::to_string(i)));
  }
  Open(WithAction("left_click"));
  const auto labels = Labels();
  ASSERT_EQ(labels.size(), 15u);
  std::string first;
  for (const auto& [title, label] : labels) {
    if (label.size() == 2) first = label.substr(0, 1);
  }
  ASSERT_FALSE(first.empty());
  Type(first);
  EXPECT_LT(Shown(), 15u);
  EXPECT_TRUE(Clicks().empty());  // a prefix selects nothing, even when one label begins with it

  Type("z");  // begins no label: the input starts over
  EXPECT_EQ(Shown(), 15u);
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kHints);
  handler->HandleKeyPress("Shift+Q");  // a chord is no label key
  EXPECT_EQ(Shown(), 15u);

  modecmd::Activation strict = WithAction("left_click");
  strict.exit_on_unmatched = true;
  handler->ActivateMode(strict);  // a re-activation with the flag
  Events();
  Type("z");
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
  EXPECT_EQ(Events(), Lines{"mode_exit hints canceled"});
}

TEST_F(HintsTest, SearchNarrowsByTextAndReturnActsOnTheMatch) {
  modecmd::Activation a = WithAction("left_click");
  a.search = true;
  Open(a);
  EXPECT_TRUE(S().hints->context.SearchActive());
  Type("clo");
  EXPECT_EQ(Shown(), 1u);
  EXPECT_TRUE(fakes.overlay->HintSearchShown());
  const auto draws = fakes.overlay->Calls();
  EXPECT_EQ(draws.back().op, "DrawHintSearch");
  handler->HandleKeyPress("Shift+Delete");  // deletes like Delete
  EXPECT_EQ(S().hints->context.SearchQuery(), "cl");
  handler->HandleKeyPress("o");
  EXPECT_TRUE(Clicks().empty());
  handler->HandleKeyPress("Return");
  EXPECT_EQ(Clicks(), Lines{"left_click (340,110)"});
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
}

TEST_F(HintsTest, EscapeCancelsTheSearchAndAnotherEscapeLeavesTheMode) {
  // Escape outside a search runs the keymap's "idle", which the daemon's
  // executor turns into leaving the mode.
  on_sequence = [this](const std::vector<std::string>& steps) {
    if (steps == std::vector<std::string>{"idle"}) handler->ExitMode();
  };
  modecmd::Activation a = Act(ModeId::kHints);
  a.search = true;
  Open(a);
  Type("o");
  EXPECT_EQ(Shown(), 2u);  // Open and Close
  handler->HandleKeyPress("Escape");
  EXPECT_FALSE(S().hints->context.SearchActive());
  EXPECT_EQ(Shown(), 3u);
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kHints);
  Events();
  handler->HandleKeyPress("Escape");
  ASSERT_TRUE(WaitForRuns(1));
  S().tasks.Wait();
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
  EXPECT_EQ(Events(), Lines{"mode_exit hints canceled"});
}

TEST_F(HintsTest, ReturnWithSeveralMatches) {
  modecmd::Activation a = WithAction("left_click");
  a.search = true;
  Open(a);
  Type("o");  // Open and Close
  handler->HandleKeyPress("Return");
  EXPECT_TRUE(Clicks().empty());  // an action and two matches: the user types a label
  EXPECT_EQ(Shown(), 2u);
  EXPECT_FALSE(S().hints->context.SearchActive());

  handler->ExitMode();
  a.action.reset();
  Open(a);
  Type("zzz");
  handler->HandleKeyPress("Return");  // no match: the search is cancelled
  EXPECT_EQ(Shown(), 3u);
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kHints);
}

// Return on a single match cycles to it with the session's action: without
// an action the pointer only moves and the same hints stay; a pointer that
// cannot move, or a selection still running, stops it before any action.
TEST_F(HintsTest, ReturnOnOneMatchCyclesToItWithTheSessionsAction) {
  modecmd::Activation a = Act(ModeId::kHints);
  a.search = true;
  Open(a);
  Type("clo");
  Events();
  handler->HandleKeyPress("Return");
  EXPECT_EQ(fakes.system->Cursor(), (geom::Point{340, 110}));
  EXPECT_EQ(Events(), Lines{"select hints (340,110)"});
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kHints);
  EXPECT_EQ(fakes.accessibility->Count("ClickableElements"), 1u);  // no rescan, no fresh labels
  EXPECT_FALSE(S().hints->context.SearchActive());
  EXPECT_EQ(Labels().count("Close"), 1u);
  EXPECT_EQ(S().cycle_hint_index, 0);
  EXPECT_EQ(S().selected_hint_text, "Close");

  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"the pointer cannot move",
       [this] { fakes.system->FailOn("MoveCursorToPoint", derrors::New(derrors::kActionFailed, "no pointer")); },
       "failed to move cursor during cycle_hint"},
      {"a copy of this session still runs",
       [this] {
         S().select_with_in_flight = true;
         S().select_with_session = S().mode_session;
       },
       "a selection is still running"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    handler->ExitMode();
    log->Clear();
    Open(WithAction("left_click"));
    handler->StartHintSearch(false);
    Type("clo");
    tc.arrange();
    handler->HandleKeyPress("Return");
    EXPECT_TRUE(Clicks().empty());
    EXPECT_EQ(app_state->CurrentMode(), ModeId::kHints);
    const auto warned = log->Find("Failed to select the hint search match");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].FieldText("error").find(tc.error), std::string::npos) << warned[0].FieldText("error");
    fakes.system->Heal("MoveCursorToPoint");
    S().select_with_in_flight = false;
  }
}

// The query takes one printable character of any script, and nothing that
// is not one printable character.
TEST_F(HintsTest, SearchKeysBeyondASCII) {
  fakes.accessibility->elements.push_back(Button("green", {{400, 100}, {480, 120}}, "Grün"));
  modecmd::Activation a = Act(ModeId::kHints);
  a.search = true;
  Open(a);
  for (const std::string key : {"\x01", "\u200b", "ab", "F5", "Cmd+u"}) handler->HandleKeyPress(key);
  EXPECT_EQ(S().hints->context.SearchQuery(), "");
  Type("gr");
  handler->HandleKeyPress("ü");
  EXPECT_EQ(S().hints->context.SearchQuery(), "grü");
  EXPECT_EQ(Shown(), 1u);
  EXPECT_EQ(Labels().count("Grün"), 1u);
  handler->HandleKeyPress("€");
  EXPECT_EQ(S().hints->context.SearchQuery(), "grü€");
  handler->HandleKeyPress("Delete");  // one whole character goes
  handler->HandleKeyPress("Delete");
  EXPECT_EQ(S().hints->context.SearchQuery(), "gr");
}

TEST_F(HintsTest, HideOnEmptySearchAndConfirmOnLabel) {
  modecmd::Activation a = WithAction("left_click");
  a.search = true;
  a.hide_on_empty_search = true;
  a.confirm_on_label = true;
  Open(a);
  EXPECT_EQ(Shown(), 0u);
  Type("o");
  EXPECT_EQ(Shown(), 2u);
  handler->HandleKeyPress("Delete");
  EXPECT_EQ(Shown(), 0u);
  // A word, a space and the label's letter leaving one hint confirms at once.
  Type("close");
  handler->HandleKeyPress("Space");
  const std::string label = Labels().at("Close");
  Type(label.substr(0, 1));
  EXPECT_EQ(Clicks(), Lines{"left_click (340,110)"});
}

TEST_F(HintsTest, ReActivationKeepsTheSessionAndAFailedOneLeaves) {
  modecmd::Activation a = WithAction("right_click");
  a.on_exit = std::vector<std::string>{"exec one"};
  a.repeat = true;
  Open(a);
  modecmd::Activation again = Act(ModeId::kHints);
  again.on_exit = std::vector<std::string>{};
  again.repeat = false;
  handler->ActivateMode(again);
  const auto& context = S().hints->context;
  EXPECT_EQ(context.PendingAction(), "right_click");
  EXPECT_TRUE(context.OnExit().empty());
  EXPECT_TRUE(context.Repeat());

  config->general.excluded_apps = {"com.example.editor"};
  Events();
  handler->ActivateMode(again);  // refused: hints mode leaves
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
  handler->ActivateMode(Act(ModeId::kGrid));
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
}

TEST_F(HintsTest, FreshActivationDefaults) {
  modecmd::Activation a = Act(ModeId::kHints);
  a.cursor_follow_selection = false;
  a.exit_on_unmatched = true;
  Open(a);
  handler->ExitMode();
  Open();
  const auto& context = S().hints->context;
  EXPECT_TRUE(context.CursorFollowSelection());
  EXPECT_FALSE(context.ExitOnUnmatched());
  EXPECT_FALSE(context.Manager()->ExitOnUnmatched());
}

// An activation that passes the gate but shows nothing enters no mode, and
// the mode commands hear why; a refresh keeps its own message.
TEST_F(HintsTest, AnActivationThatShowsNothingReportsWhy) {
  Build();
  handler->ActivateMode(Act(ModeId::kGrid));
  fakes.accessibility->elements = {Button("far", {{2000, 100}, {2100, 120}}, "Far")};
  const ActivationResult none = handler->ActivateEnabledMode(Act(ModeId::kHints));
  EXPECT_TRUE(none.activated);
  ASSERT_TRUE(none.refusal.has_value());
  EXPECT_EQ(none.refusal->Text(), "[ACTION_FAILED] no hints found on the active screen");
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);  // the previous mode was left
  const auto warned = log->Find("No hints generated for action");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].FieldText("action"), "move_mouse");

  fakes.accessibility->FailOn("ClickableElements", derrors::New(derrors::kInternal, "tree gone"));
  const ActivationResult failed = handler->ActivateEnabledMode(Act(ModeId::kHints));
  ASSERT_TRUE(failed.refusal.has_value());
  EXPECT_EQ(failed.refusal->Code(), derrors::kAccessibilityFailed);
  EXPECT_EQ(Logged("Failed to show hints"), 1u);

  fakes.accessibility->Heal("ClickableElements");
  // A recognition scan that ran out of time says so: the screen may well
  // hold what it did not find.
  fakes.vision->detect_timed_out_ms = 5000;
  modecmd::Activation vision = Act(ModeId::kHints);
  vision.strategy = "vision";
  const ActivationResult late = handler->ActivateEnabledMode(vision);
  ASSERT_TRUE(late.refusal.has_value());
  EXPECT_EQ(late.refusal->Text(),
            "[ACTION_FAILED] no hints found on the active screen: the scan ran out of its 5000 ms time limit "
            "(request_timeout_ms) before it finished");
  fakes.vision->detect_timed_out_ms.reset();

  fakes.accessibility->elements.push_back(Button("save", {{100, 100}, {180, 120}}, "Save"));
  const ActivationResult shown = handler->ActivateEnabledMode(Act(ModeId::kHints));
  EXPECT_FALSE(shown.refusal.has_value());
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kHints);

  fakes.accessibility->elements.pop_back();
  auto refreshed = handler->RefreshHints();
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(refreshed.error().Text(), "[ACTION_FAILED] refresh_hints found no hints, hints mode exited");
}

// A recognition scan that failed (its capture, say) is named in the
// refusal, as one out of time is: the screen may well hold targets.
TEST_F(HintsTest, AnActivationWhoseScanFailedSaysSo) {
  Build();
  modecmd::Activation vision = Act(ModeId::kHints);
  for (const char* strategy : {"vision", "contour"}) {
    SCOPED_TRACE(strategy);
    vision.strategy = strategy;
    const char* op = std::string_view(strategy) == "vision" ? "DetectElements" : "DetectContours";
    fakes.vision->FailOn(op, derrors::New(derrors::kInternal, "failed to capture display"));
    const ActivationResult failed = handler->ActivateEnabledMode(vision);
    ASSERT_TRUE(failed.refusal.has_value());
    EXPECT_EQ(failed.refusal->Text(),
              "[ACTION_FAILED] no hints found on the active screen: the scan failed: failed to capture display");
    EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
    fakes.vision->Heal(op);
  }
}

TEST_F(HintsTest, ScreenRecordingConsent) {
  fakes.system->screen_capture_permission = false;
  modecmd::Activation vision = Act(ModeId::kHints);
  vision.strategy = "vision";

  // Granted, but the check still fails: a warning, no mode, no new dialog.
  Open(vision);
  S().tasks.Wait();
  EXPECT_EQ(Logged("Screen-capture consent granted but the permission check still fails; not retrying"), 1u);
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
  EXPECT_EQ(fakes.system->Count("RequestScreenCapturePermission"), 1u);

  // Refused while another mode was entered meanwhile: dropped.
  fakes.system->consent = ports::ScreenCaptureConsent::kNotGranted;
  {
    std::scoped_lock lock(S().mu);  // the dialog's answer waits for the lock
    S().activateMode(vision);
    S().activateMode(Act(ModeId::kGrid));
  }
  S().tasks.Wait();
  EXPECT_EQ(Logged("Dropping screen-capture consent: state changed while the permission dialog was open"), 1u);
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kGrid);

  // Supplied targets never ask.
  modecmd::Activation targets = vision;
  targets.targets = std::vector<modecmd::Target>{{10, 10, 50, 50}};
  handler->ActivateMode(targets);
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kHints);
  EXPECT_EQ(fakes.system->Count("RequestScreenCapturePermission"), 2u);
}

// Every supplied target is labelled; the screen filter keeps those whose own
// centre lies on the active screen, and a label clicks at that centre.
TEST_F(HintsTest, SuppliedTargetsOffTheScreenAreDroppedAndOthersClickedAtTheirOwnCentre) {
  modecmd::Activation a = WithAction("left_click");
  a.targets = std::vector<modecmd::Target>{
      {.x = 100, .y = 100, .width = 80, .height = 20, .title = "Inside"},
      {.x = 1300, .y = 200, .width = 200, .height = 20, .title = "Centre on screen"},
      {.x = 1400, .y = 300, .width = 200, .height = 20, .title = "Centre off screen"},
      {.x = 5000, .y = 100, .width = 10, .height = 10, .title = "Elsewhere"},
  };
  Open(a);
  ASSERT_EQ(app_state->CurrentMode(), ModeId::kHints);
  const auto labels = Labels();
  EXPECT_EQ(labels.size(), 2u);
  ASSERT_EQ(labels.count("Centre on screen"), 1u);
  EXPECT_EQ(labels.count("Inside"), 1u);
  Type(labels.at("Centre on screen"));
  EXPECT_EQ(Clicks(), Lines{"left_click (1400,210)"});

  // A corner no screen rectangle can hold refuses the whole command.
  a.targets->push_back({.x = std::int64_t{1} << 40, .y = 0, .width = 10, .height = 10});
  Open(a);
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
  EXPECT_EQ(Logged("Failed to show hints"), 1u);
}

// --- The probe ----------------------------------------------------------------

TEST_F(HintsTest, AProbeWhileHintsAreShownLeavesTheSessionAlone) {
  for (int i = 0; i < 12; ++i) {  // two-letter labels, so a typed prefix stays pending
    fakes.accessibility->elements.push_back(
        Button("b" + std::to_string(i), {{10 + 40 * i, 300}, {40 + 40 * i, 320}}, "B" + std::to_string(i)));
  }
  // Off the active screen, and a second element with the same centre as "Save".
  fakes.accessibility->elements.push_back(Button("far", {{2000, 100}, {2100, 120}}, "Far"));
  fakes.accessibility->elements.push_back(Button("twin", {{110, 105}, {170, 115}}, "Twin"));
  Open(WithAction("left_click"));
  const auto shown = Labels();
  std::string two_letters;
  for (const auto& [title, label] : shown) {
    if (label.size() == 2 && title == "B11") two_letters = label;
  }
  ASSERT_EQ(two_letters.size(), 2u);
  Type(two_letters.substr(0, 1));
  const std::size_t frames = fakes.overlay->Frames().size();
  const std::size_t scans = fakes.accessibility->Count("ClickableElements");

  auto probed = handler->ProbeHints(ctx::Context::Background(), {});
  ASSERT_TRUE(probed.has_value()) << probed.error().Text();
  std::vector<std::string> titles;
  for (const auto& h : probed->hints) titles.push_back(h->Element()->Title());
  EXPECT_EQ(titles.size(), 15u);
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "Far"), 0);
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "Twin"), 0);
  EXPECT_EQ(fakes.accessibility->Count("ClickableElements"), scans + 1);

  EXPECT_EQ(fakes.overlay->Frames().size(), frames);  // nothing drawn
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kHints);
  EXPECT_TRUE(Clicks().empty());
  Type(two_letters.substr(1));  // the typed prefix was kept
  EXPECT_EQ(Clicks(), Lines{"left_click (465,310)"});
}

TEST_F(HintsTest, AProbeReturnsScanAndScreenFailuresAndAsksForNothing) {
  Build();
  fakes.accessibility->FailOn("FocusedAppBundleID", derrors::New(derrors::kAccessibilityFailed, "no app"));
  auto tolerated = handler->ProbeHints(ctx::Context::Background(), {});
  ASSERT_TRUE(tolerated.has_value());
  EXPECT_EQ(tolerated->hints.size(), 3u);
  EXPECT_FALSE(tolerated->timed_out_ms);
  EXPECT_EQ(Logged("Failed to get the focused app for the hints probe"), 1u);

  // Recognition without the screen-recording permission: the scan's error,
  // not a fallback and not the permission dialog.
  fakes.system->screen_capture_permission = false;
  fakes.vision->FailOn("DetectElements", derrors::New(derrors::kActionFailed, "screen recording not permitted"));
  services::HintRequest vision{.strategy = "vision"};
  auto refused = handler->ProbeHints(ctx::Context::Background(), vision);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().Text().find("screen recording not permitted"), std::string::npos)
      << refused.error().Text();
  EXPECT_EQ(fakes.system->Count("RequestScreenCapturePermission"), 0u);

  // A scan that runs out of its time limit is no error, but the probe says
  // which limit it reached.
  fakes.vision->Heal("DetectElements");
  fakes.vision->detect_timed_out_ms = 5000;
  auto late = handler->ProbeHints(ctx::Context::Background(), vision);
  ASSERT_TRUE(late.has_value()) << late.error().Text();
  EXPECT_EQ(late->timed_out_ms, std::optional<std::int64_t>(5000)) << "the configured request_timeout_ms";

  auto split = handler->ProbeHints(ctx::Context::Background(), {.strategy = "axtree", .split_word = true});
  ASSERT_FALSE(split.has_value());
  EXPECT_EQ(split.error().Message(), "--split-word is only supported when resolved strategy is 'vision'");

  fakes.system->FailOn("ScreenBounds", derrors::New(derrors::kAccessibilityFailed, "no screen"));
  auto no_screen = handler->ProbeHints(ctx::Context::Background(), {});
  ASSERT_FALSE(no_screen.has_value());
  EXPECT_EQ(no_screen.error().Message(), "no screen");
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
  EXPECT_TRUE(fakes.overlay->Frames().empty());
}

}  // namespace
}  // namespace mivo::modes
