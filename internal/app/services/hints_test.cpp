/*
 * Drives the hint service through in-memory ports and checks what it returns, what it asks of each
 * port, what it logs and when it notifies. Fixture wires the fakes, a stub label generator and a
 * capturing logger into a fresh service, and a test then adjusts the fakes, sends a request and
 * reads the recorded calls back. Scans go from collected or detected elements through the
 * generator to labelled hints. Settings reach the service through Build or UpdateConfig, so a test
 * that edits them calls one of these before its scan.
 */
#include "internal/app/services/hints.hpp"

#include <gtest/gtest.h>

#include "internal/config/appconfig.hpp"
#include "internal/ports/portstest/portstest.hpp"

namespace mivo::services {
namespace {

const ctx::Context kBg;
// The one screen the fixture reports. Detection that has no usable window falls back to it, which
// is why several tests expect the text "(0,0)-(1440,900)".
const geom::Rect kScreen = geom::R(0, 0, 1440, 900);

// Unwraps the result without checking it, so id, bounds and role must be ones that NewElement
// accepts.
element::ElementPtr El(std::string id, geom::Rect bounds, std::string role = "AXButton",
                       std::string title = "") {
  return element::NewElement(std::move(id), bounds, std::move(role), element::WithTitle(std::move(title)))
      .value();
}

// Labels "L0", "L1", ... for at most `max` elements; can be told to fail.
class StubGenerator : public hint::Generator {
 public:
  // A max of 0 means no limit, as the loop in Generate reads it.
  StubGenerator(hint::LabelDirection direction, std::size_t max) : direction_(direction), max_(max) {}
  // Read on each Generate call, so a test can set it after the service already holds the
  // generator.
  bool fail = false;
  Result<std::vector<hint::HintPtr>> Generate(const ctx::Context&,
                                              std::span<const element::ElementPtr> elements) override {
    if (fail) return derrors::Fail(derrors::New(derrors::kHintGenerationFailed, "out of labels"));
    std::vector<hint::HintPtr> out;
    // With max_ 2 and five elements the loop stops after L0 and L1; with max_ 0 the second test is
    // skipped and all five get a label.
    for (std::size_t i = 0; i < elements.size() && (max_ == 0 || i < max_); ++i) {
      out.push_back(hint::NewHint("L" + std::to_string(i), elements[i], elements[i]->Center()).value());
    }
    return out;
  }
  hint::LabelDirection LabelDirection() const override { return direction_; }
  std::size_t MaxHints() const override { return max_; }

 private:
  hint::LabelDirection direction_;
  std::size_t max_;
};

// A small working desktop: one screen, a focused editor with a button and a link, and a dock item
// as side source. Tests change the public members to set up their own case.
struct Fixture {
  portstest::Fakes fakes;
  std::shared_ptr<logging::Capture> log = std::make_shared<logging::Capture>();
  // Kept as the concrete stub type so that a test can still reach its fail flag once the service
  // shares it.
  std::shared_ptr<StubGenerator> normal =
      std::make_shared<StubGenerator>(hint::LabelDirection::kNormal, 0);
  config::HintsConfig settings;
  std::unique_ptr<HintService> service;

  // Passing false gives the service a null vision port, while the accessibility, overlay and
  // system fakes stay in place.
  explicit Fixture(bool with_vision = true) {
    fakes.system->screens = {{"Built-in Display", kScreen}};
    fakes.accessibility->focused_bundle_id = "com.example.editor";
    fakes.accessibility->elements = {El("ok", geom::R(10, 10, 50, 30), "AXButton", "OK"),
                                     El("help", geom::R(60, 10, 90, 30), "AXLink", "Help")};
    fakes.accessibility->side_elements = {El("dock", geom::R(0, 880, 40, 900), "AXDockItem")};
    settings.include_dock_hints = true;
    Build(with_vision);
  }
  // Replaces the service with one made from the current settings. The argument defaults to true,
  // so calling Build() on a Fixture(false) would give it the vision port after all.
  void Build(bool with_vision = true) {
    service = NewHintService(fakes.accessibility, fakes.overlay, fakes.system, normal, log, settings,
                             with_vision ? fakes.vision : nullptr);
  }
  // Keeps the order of the hints, so comparing the result checks the order of the sources as well
  // as which elements were kept.
  std::vector<std::string> Ids(const std::vector<hint::HintPtr>& hints) const {
    std::vector<std::string> out;
    for (const auto& h : hints) out.push_back(h->Element()->ID());
    return out;
  }
  std::vector<std::string> Ids(const HintScan& scan) const { return Ids(scan.hints); }
  // Waits first, because a notification may still be on its way when a scan returns. The count
  // covers attempts, including those the fake was told to fail.
  std::size_t Notifications() {
    service->WaitForNotifications();
    return fakes.system->Count("ShowNotification");
  }
};

TEST(HintServiceAXTree, LabelsTheWindowAndSideSourcesWithTheConfiguredRoles) {
  Fixture f;
  // An empty request names no strategy, and this configuration then reads the accessibility tree.
  auto hints = f.service->GenerateHints(kBg, {});
  ASSERT_TRUE(hints);
  // Window elements come first and the dock item last, so the first label goes to the window's
  // first element.
  EXPECT_EQ(f.Ids(*hints), (std::vector<std::string>{"ok", "help", "dock"}));
  EXPECT_EQ(hints->hints[0]->Label(), "L0");
  const auto filters = f.fakes.accessibility->Filters();
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0].roles, config::ClickableRolesForApp(f.settings, "com.example.editor"));
  EXPECT_TRUE(filters[0].include_dock);
  // Element state is read for a probe only; an ordinary scan leaves the flag off.
  EXPECT_FALSE(filters[0].read_element_state);
  EXPECT_EQ(filters[0].min_size, geom::Point(1, 1));
  EXPECT_TRUE(f.log->Find("Found clickable elements").size() == 1);
  EXPECT_EQ(f.log->Find("Found clickable elements")[0].logger, "service.hints");
  // A probe asks the elements for their state.
  ASSERT_TRUE(f.service->ProbeHints(kBg, {}));
  EXPECT_TRUE(f.fakes.accessibility->Filters().back().read_element_state);
}

TEST(HintServiceAXTree, FailureIsAnAccessibilityFailureAndEmptyIsNoError) {
  Fixture f;
  // The port's own error must survive as the tail of the wrapped message, so the whole text is
  // compared.
  f.fakes.accessibility->FailOn("ClickableElements", derrors::New(derrors::kInternal, "tree gone"));
  auto failed = f.service->GenerateHints(kBg, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(),
            "[ACCESSIBILITY_FAILED] accessibility get clickable elements failed: [INTERNAL] tree gone");

  // The fake goes on failing until healed. Emptying both element lists afterwards leaves a query
  // that succeeds with nothing found.
  f.fakes.accessibility->Heal("ClickableElements");
  f.fakes.accessibility->elements.clear();
  f.fakes.accessibility->side_elements.clear();
  auto empty = f.service->GenerateHints(kBg, {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->hints.empty());
  EXPECT_FALSE(empty->timed_out_ms) << "an empty tree is no time-out";
  EXPECT_EQ(f.log->Find("No clickable elements found").size(), 1u);
}

TEST(HintServiceFilter, RoleOverrideThatResolvesToNothingShowsNoHints) {
  Fixture f;
  // Both entries are dropped, which leaves no role at all. That must not turn into an empty role
  // filter, since an empty filter collects every role; the service stops before it queries the
  // tree.
  auto hints = f.service->GenerateHints(kBg, {.roles = {"no_such_role", "xx:thing"}});
  ASSERT_TRUE(hints);
  EXPECT_TRUE(hints->hints.empty());
  EXPECT_EQ(f.log->Find("Ignoring role filter entry").size(), 2u);
  ASSERT_EQ(f.log->Find("No configured role applies on this platform; showing no hints").size(), 1u);
  EXPECT_EQ(f.fakes.accessibility->Count("ClickableElements"), 0u);
}

TEST(HintServiceFilter, RoleOverrideAndTextTerms) {
  Fixture f;
  // The role name "link" resolves to AXLink. The first text term fills the title, description and
  // value fields, and the remaining terms go into the list, so three terms split into "help" and
  // {"about", "docs"}.
  auto hints = f.service->GenerateHints(kBg, {.roles = {"link"}, .text_terms = {"help", "about", "docs"}});
  ASSERT_TRUE(hints);
  const ports::ElementFilter filter = f.fakes.accessibility->Filters().front();
  EXPECT_EQ(filter.roles, (std::vector<std::string>{"AXLink"}));
  EXPECT_EQ(filter.title_contains, "help");
  EXPECT_EQ(filter.description_contains, "help");
  EXPECT_EQ(filter.value_contains, "help");
  EXPECT_EQ(filter.text_contains_list, (std::vector<std::string>{"about", "docs"}));
  EXPECT_EQ(f.Ids(*hints), (std::vector<std::string>{"help"}));
}

TEST(HintServiceFilter, AnEmptyRoleListForTheAppCollectsWithoutARoleFilter) {
  Fixture f;
  // With the dock off, the expected ids show the effect of the role filter on window elements
  // alone.
  f.settings.include_dock_hints = false;
  config::AppConfig editor;
  editor.bundle_id = "com.example.editor";
  // Neither the global list nor the editor's entry names a role, so the filter goes out empty and
  // both the button and the link come back. Unlike a request whose roles all fail to resolve, this
  // is no reason to show nothing.
  f.settings.clickable_roles = {};
  f.settings.app_configs = {editor};
  f.Build();
  auto hints = f.service->GenerateHints(kBg, {});
  ASSERT_TRUE(hints);
  EXPECT_TRUE(f.fakes.accessibility->Filters().front().roles.empty());
  EXPECT_EQ(f.Ids(*hints), (std::vector<std::string>{"ok", "help"}));
}

TEST(HintServiceRecognition, VisionWithoutAPortGivesTheSideSourcesOnly) {
  Fixture f(false);
  // A missing port does not fail the scan: it logs, skips recognition and still returns the dock
  // item.
  auto hints = f.service->GenerateHints(kBg, {.strategy = "vision"});
  ASSERT_TRUE(hints);
  EXPECT_EQ(f.Ids(*hints), (std::vector<std::string>{"dock"}));
  EXPECT_EQ(f.log->Find("Vision strategy selected but vision port is unavailable").size(), 1u);
  const ports::ElementFilter side = f.fakes.accessibility->Filters().front();
  // The side query leaves out the window's elements, because recognition is meant to supply those,
  // and it carries no role filter.
  EXPECT_TRUE(side.skip_window_elements);
  EXPECT_TRUE(side.roles.empty());
}

TEST(HintServiceRecognition, VisionKeepsDetectionsOfTheFilteredRolesAfterTheSideSources) {
  Fixture f;
  // The text detection is dropped because its role is not among the filtered ones; the button
  // passes and follows the dock item.
  f.fakes.vision->elements = {El("word", geom::R(5, 5, 40, 20), "AXStaticText"),
                              El("btn", geom::R(50, 5, 90, 20), "AXButton")};
  auto hints = f.service->GenerateHints(kBg, {.strategy = "vision", .split_word = true});
  ASSERT_TRUE(hints);
  EXPECT_EQ(f.Ids(*hints), (std::vector<std::string>{"dock", "btn"}));
  // No focused window: the active screen, one element per word.
  EXPECT_EQ(f.fakes.vision->Lines(),
            (std::vector<std::string>{"vision.DetectElements((0,0)-(1440,900), true)"}));
}

// A vision scan that runs out of its own time limit fails nothing: the side
// sources still show, and the scan says which limit it reached: the
// recognition's, or the capture's before it.
TEST(HintServiceRecognition, AVisionScanOutOfTimeSaysWhichLimitItReached) {
  Fixture f;
  f.settings.vision.request_timeout_ms = 200;
  f.Build();
  // 200 equals the configured recognition limit and 5000 does not, so the second round shows that
  // the reported value comes from the port and is not filled in from the settings.
  for (std::int64_t limit : {200, 5000}) {
    f.fakes.vision->detect_timed_out_ms = limit;
    // A probe returns recognition errors to its caller, so it is run here too: a time-out must not
    // reach it as an error.
    for (bool probe : {false, true}) {
      auto hints = probe ? f.service->ProbeHints(kBg, {.strategy = "vision"})
                         : f.service->GenerateHints(kBg, {.strategy = "vision"});
      ASSERT_TRUE(hints) << hints.error().Text();
      EXPECT_EQ(f.Ids(*hints), (std::vector<std::string>{"dock"}));
      EXPECT_EQ(hints->timed_out_ms, std::optional<std::int64_t>(limit));
    }
  }
  EXPECT_EQ(f.Notifications(), 0u) << "a time-out is no unavailable recognition";
  // The fake is still set to time out, yet a tree scan reports no limit because it runs no
  // detection. The value belongs to one scan and is not carried over from the scans before it.
  auto tree = f.service->GenerateHints(kBg, {});
  ASSERT_TRUE(tree);
  EXPECT_FALSE(tree->timed_out_ms);
  f.fakes.vision->detect_timed_out_ms.reset();
  auto finished = f.service->GenerateHints(kBg, {.strategy = "vision"});
  ASSERT_TRUE(finished);
  EXPECT_FALSE(finished->timed_out_ms);
}

TEST(HintServiceRecognition, SplitWordNeedsVisionAndCapturesMustNotReadTheOverlay) {
  Fixture f;
  // The check is made against the resolved strategy, so the flag is refused for contour as an
  // error instead of being ignored.
  auto split = f.service->GenerateHints(kBg, {.strategy = "contour", .split_word = true});
  ASSERT_FALSE(split);
  EXPECT_EQ(split.error().Text(),
            "[INVALID_INPUT] --split-word is only supported when resolved strategy is 'vision'");

  // Once captures include the program's own windows, a recognition scan with the overlay drawn
  // would pick up the hints themselves, so it is refused.
  f.fakes.vision->capture_excludes_own_windows = false;
  EXPECT_TRUE(f.service->CaptureShowsOwnWindows());
  auto drawn = f.service->SnapCandidates(kBg, {.strategy = "segment", .overlay_drawn = true});
  ASSERT_FALSE(drawn);
  EXPECT_EQ(drawn.error().Text(),
            "[NOT_SUPPORTED] the segment strategy cannot scan while a mode is on screen here, "
            "because the capture would read Mivo's own overlay");
  // The accessibility tree reads no capture.
  EXPECT_TRUE(f.service->SnapCandidates(kBg, {.overlay_drawn = true}));
}

TEST(HintServiceRecognition, UnavailableRecognitionNotifiesOncePerDistinctReason) {
  Fixture f;
  // The fake repeats this failure on every call until another FailOn replaces it, which lets the
  // same reason occur twice.
  f.fakes.vision->FailOn("DetectContours", derrors::New(derrors::kNotSupported, "no capture here"));
  const HintRequest contour{.strategy = "contour"};

  // A probe hands the recognition error back and tells the user nothing, so the first notification
  // is left for the real scan.
  auto probed = f.service->ProbeHints(kBg, contour);
  ASSERT_FALSE(probed);
  EXPECT_EQ(probed.error().Text(), "[NOT_SUPPORTED] no capture here");
  EXPECT_EQ(f.Notifications(), 0u);

  auto degraded = f.service->GenerateHints(kBg, contour);
  ASSERT_TRUE(degraded);
  EXPECT_EQ(f.Ids(*degraded), (std::vector<std::string>{"dock"}));
  ASSERT_EQ(f.Notifications(), 1u);
  EXPECT_EQ(f.fakes.recorder->CallsOf("system.ShowNotification")[0].args,
            (std::vector<std::string>{"mivo hints", "[NOT_SUPPORTED] no capture here"}));
  // The same reason a second time still degrades to the side sources but stays silent, so the
  // count remains 1.
  ASSERT_TRUE(f.service->GenerateHints(kBg, contour));
  EXPECT_EQ(f.Notifications(), 1u);

  // Another reason is told; a failure that is not NOT_SUPPORTED only logs.
  f.fakes.vision->FailOn("DetectContours", derrors::New(derrors::kNotSupported, "capture denied"));
  ASSERT_TRUE(f.service->GenerateHints(kBg, contour));
  EXPECT_EQ(f.Notifications(), 2u);
  f.fakes.vision->FailOn("DetectContours", derrors::New(derrors::kActionFailed, "blank capture"));
  ASSERT_TRUE(f.service->GenerateHints(kBg, contour));
  EXPECT_EQ(f.Notifications(), 2u);
  // Four GenerateHints calls met a failure: two with the first reason, one with "capture denied"
  // and one with "blank capture".
  EXPECT_EQ(f.log->Find("Failed to detect elements").size(), 4u);  // the probe only returned its error
}

TEST(HintServiceRecognition, AFailedNotificationIsTriedAgain) {
  Fixture f;
  f.fakes.vision->FailOn("DetectSegments", derrors::New(derrors::kNotSupported, "no capture"));
  // A reason counts as told only once its notification succeeds. The failed attempt is counted and
  // logged, and the next scan with the same reason tries again, which brings the count to 2.
  f.fakes.system->FailOn("ShowNotification", derrors::New(derrors::kInternal, "no center"));
  ASSERT_TRUE(f.service->GenerateHints(kBg, {.strategy = "segment"}));
  EXPECT_EQ(f.Notifications(), 1u);
  EXPECT_EQ(f.log->Find("Could not notify that the vision strategy is unavailable").size(), 1u);
  f.fakes.system->Heal("ShowNotification");
  ASSERT_TRUE(f.service->GenerateHints(kBg, {.strategy = "segment"}));
  EXPECT_EQ(f.Notifications(), 2u);
}

TEST(HintServiceDetectionBounds, WindowClippedToTheScreensJoinedWithTheRegion) {
  // One detection area: the focused window, the capture scope and the requested region go in, and
  // want is the rectangle handed to the vision port, in its recorded text form.
  struct Case {
    const char* name;
    ports::FocusedWindow window;
    std::string scope;
    geom::Rect region;
    std::string want;
  };
  // The window is cut to the screens first, so a left edge of -100 becomes 0. The region is then
  // joined, not intersected: (100,100)-(600,500) with (500,400)-(800,700) gives
  // (100,100)-(800,700). A window that leaves nothing after the cut falls back to the screen.
  const Case cases[] = {
      {"window clipped", {geom::R(-100, 100, 600, 500), true}, "window", {}, "(0,100)-(600,500)"},
      {"region partly outside the window", {geom::R(100, 100, 600, 500), true}, "window",
       geom::R(500, 400, 800, 700), "(100,100)-(800,700)"},
      {"window on no screen", {geom::R(5000, 5000, 5200, 5200), true}, "window", {},
       "(0,0)-(1440,900)"},
      {"screen scope ignores the window", {geom::R(100, 100, 600, 500), true}, "screen", {},
       "(0,0)-(1440,900)"},
      {"no window", {}, "window", {}, "(0,0)-(1440,900)"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Fixture f;
    f.fakes.system->focused_window = tc.window;
    f.settings.capture_scope = tc.scope;
    f.Build();
    ASSERT_TRUE(f.service->SnapCandidates(kBg, {.strategy = "vision", .region = tc.region}));
    // Using at() makes the test fail with an exception if no detection was recorded, instead of
    // reading past the end.
    EXPECT_EQ(f.fakes.recorder->CallsOf("vision.DetectElements").at(0).args.at(0), tc.want);
  }
}

TEST(HintServiceDetectionBounds, UnreadableWindowOrScreens) {
  Fixture f;
  f.fakes.system->focused_window = {geom::R(100, 100, 600, 500), true};
  // Without a screen list there is nothing to clip against, so the window is used as it stands.
  f.fakes.system->FailOn("Screens", derrors::New(derrors::kInternal, "no list"));
  ASSERT_TRUE(f.service->SnapCandidates(kBg, {.strategy = "vision"}));
  EXPECT_EQ(f.fakes.recorder->CallsOf("vision.DetectElements").back().args.at(0), "(100,100)-(600,500)");

  // Now the window and the fallback screen both fail. No rectangle is left, so detection is
  // skipped and the call count stays at the 1 from the first scan.
  f.fakes.system->FailOn("FocusedWindowBounds", derrors::New(derrors::kInternal, "no window"));
  f.fakes.system->FailOn("ScreenBounds", derrors::New(derrors::kInternal, "no screen"));
  auto none = f.service->SnapCandidates(kBg, {.strategy = "vision"});
  ASSERT_TRUE(none);  // no rectangle: only the side sources
  EXPECT_EQ(f.fakes.vision->Count("DetectElements"), 1u);
  EXPECT_EQ(f.log->Find("Failed to get screen bounds for detection").size(), 1u);
}

TEST(HintServiceLabels, DirectionFromTheRequestTheAppOrTheDefault) {
  Fixture f;
  config::AppConfig editor;
  editor.bundle_id = "com.example.editor";
  editor.label_direction = "reverse";
  f.settings.app_configs = {editor};
  f.service->UpdateConfig(f.settings);
  const std::vector<element::ElementPtr> elements = {El("a", geom::R(0, 0, 10, 10))};
  // Clears the log before each call, so the first "Hints generated" entry belongs to that call.
  // The logged direction tells which generator was really used, not which one was asked for.
  auto label_with = [&](std::string_view bundle, std::string_view direction) {
    f.log->Clear();
    EXPECT_TRUE(f.service->LabelElements(kBg, elements, bundle, direction));
    return f.log->Find("Hints generated").at(0).FieldText("label_direction");
  };
  // No reverse generator filed: the default.
  EXPECT_EQ(label_with("com.example.editor", ""), "normal");
  // A generator is filed under its own direction, so adding a reverse one leaves the normal one in
  // place.
  f.service->UpdateGenerator(kBg, std::make_shared<StubGenerator>(hint::LabelDirection::kReverse, 0));
  EXPECT_EQ(label_with("com.example.editor", ""), "reverse");
  EXPECT_EQ(label_with("com.other", ""), "normal");
  // A direction in the request wins over the app's setting, in both directions: reverse for an app
  // without one, normal for the editor set to reverse.
  EXPECT_EQ(label_with("com.other", "reverse"), "reverse");
  EXPECT_EQ(label_with("com.example.editor", "normal"), "normal");
  // The default keeps its direction; a new normal generator replaces it.
  EXPECT_EQ(f.service->Generator("")->LabelDirection(), hint::LabelDirection::kNormal);
  auto next = std::make_shared<StubGenerator>(hint::LabelDirection::kNormal, 0);
  f.service->UpdateGenerator(kBg, next);
  EXPECT_EQ(f.service->Generator(""), next);
  // An unknown direction name gets the default generator rather than a null one.
  EXPECT_EQ(f.service->Generator("bogus"), next);
  f.service->UpdateGenerator(kBg, nullptr);
  EXPECT_EQ(f.log->Find("Attempted to set nil generator, ignoring").size(), 1u);
}

TEST(HintServiceLabels, MoreElementsThanLabelsWarnsWithTheOmittedCount) {
  Fixture f;
  // Being a normal generator, it replaces the unlimited default. Two labels for five elements
  // leave three omitted, and the shortfall is a warning, not an error.
  f.service->UpdateGenerator(kBg, std::make_shared<StubGenerator>(hint::LabelDirection::kNormal, 2));
  std::vector<element::ElementPtr> elements;
  for (int i = 0; i < 5; ++i) elements.push_back(El("e" + std::to_string(i), geom::R(i * 20, 0, i * 20 + 10, 10)));
  auto hints = f.service->LabelElements(kBg, elements, "", "normal");
  ASSERT_TRUE(hints);
  EXPECT_EQ(hints->size(), 2u);
  const auto warned = f.log->Find(
      "Clickable element count exceeds available hint key combinations; showing as many as possible");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].FieldText("element_count"), "5");
  EXPECT_EQ(warned[0].FieldText("max_hints"), "2");
  EXPECT_EQ(warned[0].FieldText("omitted_count"), "3");
}

TEST(HintServiceLabels, GeneratorFailureIsInternal) {
  Fixture f;
  // Collection succeeds here and labelling fails, so the error is wrapped as INTERNAL rather than
  // as the ACCESSIBILITY_FAILED of a broken tree.
  f.normal->fail = true;
  auto failed = f.service->GenerateHints(kBg, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(),
            "[INTERNAL] internal generate hints failed: [HINT_GENERATION_FAILED] out of labels");
}

TEST(HintServiceMisc, ReadTextNeedsVisionAndHealthCoversTwoPorts) {
  Fixture without(false);
  auto refused = without.service->ReadText(kBg, kScreen);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "[NOT_SUPPORTED] text reading needs a vision backend");
  // With no vision port there is no capture that could show the program's windows, so the answer
  // is false.
  EXPECT_FALSE(without.service->CaptureShowsOwnWindows());

  Fixture with;
  with.fakes.vision->text = "Hello";
  EXPECT_EQ(with.service->ReadText(kBg, kScreen), "Hello");
  const HealthReport health = with.service->Health(kBg);
  // The vision port is present here, yet the report covers accessibility and overlay only.
  EXPECT_EQ(health.size(), 2u);
  EXPECT_FALSE(health.at("accessibility").has_value());
  EXPECT_FALSE(health.at("overlay").has_value());
}

}  // namespace
}  // namespace mivo::services
