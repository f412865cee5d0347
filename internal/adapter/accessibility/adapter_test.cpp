/*
 * Exercises the adapter against a fake client whose surfaces are replaceable functions. The
 * fixture gives the surfaces one node each, with an ID derived from the surface; a test swaps some
 * of these functions, runs a collection and judges it by the sorted IDs, by the log entries and by
 * the number of objects released. Client, log and release counter are shared by the cases of a
 * test, so loops reset what they count before the next case. Chunking and node conversion are also
 * tested directly, without an adapter.
 */
#include "internal/adapter/accessibility/adapter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/adapter/accessibility/fakeclient_test.hpp"
#include "internal/syncutil/syncutil.hpp"

namespace mivo::accessibility {
namespace {

using testing::FakeApp;
using testing::FakeClient;
using testing::FakeTextNode;
using testing::FakeWindow;
using testing::Failure;
using testing::NodeList;
using testing::Nodes;
using testing::NodeSpec;
using testing::ReleaseCount;
using testing::TextNode;
using ElementList = std::vector<element::ElementPtr>;

const ctx::Context kBackground = ctx::Context::Background();

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Sorted because sources and workers finish in no fixed order. Duplicates are kept, so an element
// returned twice makes a comparison fail.
std::vector<std::string> Ids(const ElementList& elements) {
  std::vector<std::string> out;
  for (const auto& e : elements) out.push_back(e->ID());
  return Sorted(std::move(out));
}

// Sorted as text like Ids, so for n = 11 the order is 0, 1, 10, 2 and so on.
std::vector<std::string> IdRange(const std::string& prefix, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
  return Sorted(std::move(out));
}

// Switches on the six optional surfaces; window scanning keeps its default setting.
ports::ElementFilter Everything() {
  ports::ElementFilter f = ports::DefaultElementFilter();
  f.include_menubar = f.include_dock = f.include_notification_center = f.include_stage_manager = f.include_pip =
      f.include_screen_capture = true;
  return f;
}

// A client where every surface answers one node named after it, the
// focused application has one window "win", and everything obtained is
// counted when released.
class AdapterTest : public ::testing::Test {
 protected:
  // The functions capture the fixture and run on the adapter's tasks, so an adapter must be gone
  // before the fixture is. The tests ensure this by keeping their adapters local.
  AdapterTest() {
    client->windows = [this] { return std::vector<ax::WindowPtr>{Window("win")}; };
    // IDs are the root's name, a # and the index: the default window yields win#0.
    client->nodes = [this](const std::string& root) { return Nodes(1, root + "#", releases); };
    client->bundle_nodes = [this](const std::string& id) { return Nodes(1, id + "#", releases); };
    client->menubar = [this] { return Nodes(1, "menubar#", releases); };
    client->mission_control = [this] { return Nodes(1, "mission_control#", releases); };
    // Answers for whatever bundle is asked, so a source that looks up its application does not
    // fail for want of one.
    client->application = [this](const std::string& id) -> Result<ax::AppPtr> {
      return std::make_shared<FakeApp>(id, "AXApplication", releases);
    };
  }

  ax::WindowPtr Window(std::string name) { return std::make_shared<FakeWindow>(std::move(name), releases); }

  // Logger and client are overwritten whatever the caller passes; the other options go through
  // unchanged.
  std::unique_ptr<Adapter> Make(AdapterOptions options = {}) {
    options.logger = log;
    options.client = client;
    return std::make_unique<Adapter>(std::move(options));
  }

  // Reads back which sources ran: one that ran leaves a log entry with its name, one that was not
  // started leaves none. Clear the log between collections, or the earlier names are counted too.
  std::vector<std::string> SourcesRun() const {
    std::vector<std::string> out;
    for (const auto& entry : log->Find("Collected elements")) out.push_back(entry.FieldText("source"));
    return Sorted(std::move(out));
  }

  std::shared_ptr<FakeClient> client = std::make_shared<FakeClient>();
  std::shared_ptr<logging::Capture> log = std::make_shared<logging::Capture>();
  // Counts windows and applications as well as nodes, so expected totals include the containers:
  // one window with one node makes 2.
  std::shared_ptr<ReleaseCount> releases = std::make_shared<ReleaseCount>();
};

// A table of filter, detection switch and client state against the sources that must run. Since a
// source here yields exactly one node, the list of sources also gives the expected number of
// elements.
TEST_F(AdapterTest, SourcesRunAsTheFilterAndMissionControlDecide) {
  struct Case {
    std::string name;
    ports::ElementFilter filter;
    bool detect;
    bool shown;
    bool supplementary;
    std::vector<std::string> sources;
    // Whether the client should be asked about Mission Control at all; with detection off the
    // question must not be put, even if it is showing.
    bool asked;
  };
  ports::ElementFilter dock_only = ports::DefaultElementFilter();
  dock_only.include_dock = true;
  ports::ElementFilter no_dock = Everything();
  no_dock.include_dock = false;
  ports::ElementFilter skip_all = ports::DefaultElementFilter();
  skip_all.skip_window_elements = true;
  // While Mission Control is shown, the windows and the other surfaces give way to the Dock and
  // Mission Control's own elements, and both of these depend on include_dock: without it nothing
  // runs, and the answer is an empty list, not an error. A client without supplementary elements
  // leaves only the windows, whatever the filter asks for.
  const Case cases[] = {
      {"outside Mission Control", Everything(), true, false, true,
       {"dock", "menubar", "notification_center", "pip", "screen_capture", "stage_manager", "windows"}, true},
      {"detection off never asks", dock_only, false, true, true, {"dock", "windows"}, false},
      {"Mission Control shown", Everything(), true, true, true, {"dock", "mission_control"}, true},
      {"Mission Control shown, no Dock", no_dock, true, true, true, {}, true},
      {"windows skipped, nothing asked for", skip_all, true, false, true, {}, true},
      {"no supplementary elements", Everything(), true, false, false, {"windows"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log->Clear();
    // The client outlives the case, so the count must start again from zero.
    client->mission_control_asked = 0;
    client->mission_control_active = c.shown;
    client->supplementary = c.supplementary;
    auto adapter = Make({.detect_mission_control = c.detect});
    auto got = adapter->ClickableElements(kBackground, c.filter);
    ASSERT_TRUE(got.has_value()) << got.error().Text();
    EXPECT_EQ(SourcesRun(), c.sources);
    EXPECT_EQ(got->size(), c.sources.size());
    EXPECT_EQ(client->mission_control_asked > 0, c.asked);
    // The message is expected in the fifth case alone. The sixth case is just as empty, but
    // Mission Control is not showing there.
    EXPECT_EQ(log->Find("No elements collected while Mission Control is active").size(),
              c.detect && c.shown && c.sources.empty() ? 1u : 0u);
  }
}

TEST_F(AdapterTest, DetectionSwitchedDuringACollectionWaitsForTheNext) {
  client->mission_control_active = true;
  auto adapter = Make({.detect_mission_control = true});
  // The Dock source looks up its application in the middle of the collection, which makes this a
  // hook for flipping the switch while sources are running.
  client->application = [&](const std::string& id) -> Result<ax::AppPtr> {
    adapter->UpdateMissionControlDetection(false);
    return std::make_shared<FakeApp>(id, "AXApplication", releases);
  };
  ports::ElementFilter filter = ports::DefaultElementFilter();
  filter.include_dock = true;
  ASSERT_TRUE(adapter->ClickableElements(kBackground, filter).has_value());
  // Still the Mission Control set: the switch is read once, when the sources are chosen. Only the
  // second call sees it off and scans windows.
  EXPECT_EQ(SourcesRun(), (std::vector<std::string>{"dock", "mission_control"}));
  log->Clear();
  ASSERT_TRUE(adapter->ClickableElements(kBackground, filter).has_value());
  EXPECT_EQ(SourcesRun(), (std::vector<std::string>{"dock", "windows"}));
}

TEST_F(AdapterTest, WindowsComeFromTheFrontmostWindowWhenNoneIsListed) {
  // An empty list is a success, not a failure, and it is this that makes the adapter fall back to
  // the frontmost window.
  client->windows = [] { return std::vector<ax::WindowPtr>{}; };
  client->frontmost = [this]() -> Result<ax::WindowPtr> { return Window("front"); };
  auto got = Make()->ClickableElements(kBackground, ports::DefaultElementFilter());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(Ids(*got), (std::vector<std::string>{"front#0"}));
  EXPECT_EQ(releases->n, 2);  // the window and its node
}

// Separates having no window to scan, which fails the call even if the Dock delivered, from scans
// that fail, which matter only when nothing else was found. The cases run in order on one client,
// so an arrangement stays in force until a later case replaces it.
TEST_F(AdapterTest, WindowFailures) {
  ports::ElementFilter with_menubar = ports::DefaultElementFilter();
  with_menubar.include_menubar = true;
  ports::ElementFilter with_dock = ports::DefaultElementFilter();
  with_dock.include_dock = true;
  struct Case {
    std::string name;
    std::function<void()> arrange;
    ports::ElementFilter filter;
    std::string error;  // empty: success
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"no window at all fails the call, whatever else was found",
       [&] { client->windows = [] { return std::vector<ax::WindowPtr>{}; }; }, with_dock,
       "[ACCESSIBILITY_FAILED] failed to get elements from windows: [ACCESSIBILITY_FAILED] failed to get frontmost "
       "window",
       {}},
      {"the window list fails",
       [&] {
         client->windows = []() -> Result<std::vector<ax::WindowPtr>> { return derrors::Fail(Failure("no list")); };
       },
       ports::DefaultElementFilter(),
       "[ACCESSIBILITY_FAILED] failed to get elements from windows: [ACCESSIBILITY_FAILED] no list", {}},
      {"failed scans beside menu-bar elements",
       [&] {
         // Two windows, so that the two warnings checked below show that one failed scan does not
         // stop the other from being tried and logged.
         client->windows = [this] { return std::vector<ax::WindowPtr>{Window("a"), Window("b")}; };
         client->nodes = [](const std::string& root) -> Result<NodeList> {
           return derrors::Fail(Failure("scan " + root));
         };
       },
       with_menubar, "", {"menubar#0"}},
      {"failed scans and nothing else",
       [&] {
         client->windows = [this] { return std::vector<ax::WindowPtr>{Window("a")}; };
         // With no other source to deliver anything, the scan's error is wrapped and becomes the
         // answer.
         client->nodes = [](const std::string&) -> Result<NodeList> { return derrors::Fail(Failure("scan")); };
       },
       ports::DefaultElementFilter(),
       "[ACCESSIBILITY_FAILED] accessibility collect window elements failed: [ACCESSIBILITY_FAILED] scan", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    log->Clear();
    // Reset here so that the total after the loop belongs to the last case only.
    releases->n = 0;
    auto got = Make()->ClickableElements(kBackground, c.filter);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().Text();
      EXPECT_EQ(Ids(*got), c.ids);
      EXPECT_EQ(log->Find("Failed to collect clickable nodes from window").size(), 2u);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().Text(), c.error);
    }
  }
  // The scan failed before any node existed, yet the window it was given still has to be released.
  EXPECT_EQ(releases->n, 1);  // the last case's window
}

TEST_F(AdapterTest, AtMostFourWindowsAreScannedAtOnce) {
  client->windows = [this] {
    std::vector<ax::WindowPtr> out;
    // Six windows, two more than the limit, so the last two must wait for a free place.
    for (int i = 0; i < 6; ++i) out.push_back(Window("w" + std::to_string(i)));
    return out;
  };
  std::mutex mu;
  std::condition_variable cv;
  int running = 0, started = 0, most = 0;
  client->nodes = [&](const std::string& root) {
    std::unique_lock lock(mu);
    ++started;
    most = std::max(most, ++running);
    cv.notify_all();
    // started never goes down: once four scans have met, the remaining two pass straight through.
    // With a limit below four the condition would never hold and the test would hang instead of
    // failing.
    cv.wait(lock, [&] { return started >= 4; });  // the first four meet here
    // The wait returns with the lock held again, so running and most are only touched under the
    // mutex.
    --running;
    return Nodes(1, root + "#", releases);
  };
  auto got = Make()->ClickableElements(kBackground, ports::DefaultElementFilter());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->size(), 6u);
  EXPECT_EQ(most, 4);
  // Six windows and the one node of each.
  EXPECT_EQ(releases->n, 12);
}

TEST_F(AdapterTest, TheFilterIsLoweredOnceAndAppliedToWindowElements) {
  client->nodes = [this](const std::string&) {
    // Save is exactly 4 by 4 and passes, so the minimum is inclusive; small is 3 wide and fails on
    // size although its title matches; open is large enough but lacks the text.
    return NodeList{TextNode(NodeSpec{.id = "save", .bounds = {{0, 0}, {4, 4}}, .title = "Save As"}, releases),
                    TextNode(NodeSpec{.id = "small", .bounds = {{0, 0}, {3, 4}}, .title = "Save"}, releases),
                    TextNode(NodeSpec{.id = "open", .bounds = {{0, 0}, {9, 9}}, .title = "Open"}, releases)};
  };
  ports::ElementFilter filter = ports::DefaultElementFilter();
  filter.min_size = {4, 4};
  // Upper case on purpose: it must match the title "Save As" whatever the case of either.
  filter.title_contains = "SAVE";
  auto got = Make()->ClickableElements(kBackground, filter);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(Ids(*got), (std::vector<std::string>{"save"}));
  // Three nodes and the window: nodes the filter rejects are released like those it keeps.
  EXPECT_EQ(releases->n, 4);
}

TEST(NodeChunksTest, ChunksFollowTheProcessors) {
  using Chunks = std::vector<std::pair<std::size_t, std::size_t>>;
  struct Case {
    std::size_t count;
    int processors;
    Chunks want;
  };
  // The chunk is count / workers rounded up. 250 on 3 gives 84, and the last range is cut from 252
  // to 250; on 8 it gives 32, leaving 26 for the last. 64 processors are capped at 8 workers and
  // so give the same ranges. 5 on 4 gives 2, and a fourth chunk would start at 6.
  const Case cases[] = {
      {250, 3, {{0, 84}, {84, 168}, {168, 250}}},
      {250, 8, {{0, 32}, {32, 64}, {64, 96}, {96, 128}, {128, 160}, {160, 192}, {192, 224}, {224, 250}}},
      {250, 64, {{0, 32}, {32, 64}, {64, 96}, {96, 128}, {128, 160}, {160, 192}, {192, 224}, {224, 250}}},
      {101, 1, {{0, 101}}},
      {5, 4, {{0, 2}, {2, 4}, {4, 5}}},  // the fourth would start past the end
      {0, 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Join({std::to_string(c.count), std::to_string(c.processors)}));
    EXPECT_EQ(NodeChunks(c.count, c.processors), c.want);
  }
  // The real value depends on the machine, so only the lower bound can be checked.
  EXPECT_GE(AvailableProcessors(), 1);
}

// A node that cancels the collection when it is first read.
class CancellingNode : public FakeTextNode {
 public:
  CancellingNode(NodeSpec spec, std::shared_ptr<ReleaseCount> releases, ctx::CancelFunc cancel)
      : FakeTextNode(std::move(spec), std::move(releases)), cancel_(std::move(cancel)) {}
  // Conversion reads the ID, so the context ends in the middle of the work. The true ID is still
  // returned, and the node itself converts normally.
  std::string ID() override {
    cancel_();
    return FakeTextNode::ID();
  }

 private:
  ctx::CancelFunc cancel_;
};

// Calls the conversion directly with 100 and 101 nodes, the two sides of the limit, to show that
// both paths give the same elements and release every node, and that they differ in how they treat
// a context that ends midway.
TEST(ProcessClickableNodesTest, SequentialUpToAHundredNodesConcurrentAbove) {
  auto log = std::make_shared<logging::Capture>();
  const ports::ElementFilter filter = ports::DefaultElementFilter();
  for (int processors : {1, 3, 8}) {
    for (int count : {100, 101, 250}) {
      SCOPED_TRACE(testing::Join({std::to_string(processors), std::to_string(count)}));
      auto releases = std::make_shared<ReleaseCount>();
      // Logger and clock have to be supplied here, as neither may be null and no adapter is there
      // to fill in defaults.
      NodeProcessing p{kBackground, log, processors, clock::Real()};
      auto got = ProcessClickableNodes(p, Nodes(count, "n", releases), filter);
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(Ids(*got), IdRange("n", count));
      EXPECT_EQ(releases->n, count);
    }
  }

  // A context that ends after the first node: the sequential path converts
  // every node; the workers stop and the context's error comes back.
  for (int count : {100, 101}) {
    SCOPED_TRACE(count);
    auto releases = std::make_shared<ReleaseCount>();
    auto [c, cancel] = ctx::WithCancel(kBackground);
    std::vector<ax::NodePtr> nodes = Nodes(count, "n", releases);
    // Takes the place of the first node. The one it replaces is dropped without a release and so
    // is not counted, which keeps the expected total at count.
    nodes[0] = std::make_shared<CancellingNode>(NodeSpec{.id = "n0"}, releases, cancel);
    auto got = ProcessClickableNodes(NodeProcessing{c, log, 4, clock::Real()}, std::move(nodes), filter);
    // 100 nodes look at the context only before the first one. 101 nodes on 4 processors are split
    // into 26, 26, 26 and 23, and once the context has ended, whatever was converted is discarded.
    if (count == 100) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->size(), 100u);
    } else {
      ASSERT_FALSE(got.has_value());
      // The bare context error, without a code; the check before the first node, tested below,
      // wraps it as CONTEXT_CANCELED.
      EXPECT_EQ(got.error().Text(), "context canceled");
    }
    EXPECT_EQ(releases->n, count);
  }

  // Ended before the first node: nothing converted, everything released.
  auto releases = std::make_shared<ReleaseCount>();
  auto [ended, cancel] = ctx::WithCancel(kBackground);
  cancel();
  auto got = ProcessClickableNodes(NodeProcessing{ended, log, 4, clock::Real()}, Nodes(10, "n", releases), filter);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Text(), "[CONTEXT_CANCELED] operation canceled: context canceled");
  // Ownership passes with the call, so the nodes are released even though none was read.
  EXPECT_EQ(releases->n, 10);
}

// Nodes that cannot be converted are counted and logged but do not fail the call: the answer is an
// empty list, with a warning when not one node came through.
TEST(ProcessClickableNodesTest, EveryNodeFailingIsAWarning) {
  auto log = std::make_shared<logging::Capture>();
  NodeList flat;
  // An empty ID and empty bounds make the conversion fail. No release counter is passed, as
  // releases are not the subject here.
  for (int i = 0; i < 3; ++i) flat.push_back(TextNode(NodeSpec{.id = "", .bounds = {}}));
  auto got = ProcessClickableNodes(NodeProcessing{kBackground, log, 2, clock::Real()}, flat,
                                   ports::DefaultElementFilter());
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->empty());
  const auto warned = log->Find("Every clickable element failed to convert");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].FieldText("node_count"), "3");
  EXPECT_EQ(log->Find("Processed clickable nodes")[0].FieldText("failed"), "3");
}

// The scan is blocked when the context ends, so an answer can only come from a caller that stops
// waiting. Unblocking the scan afterwards makes it obtain 150 nodes that nobody wants, and these
// must be released too.
TEST_F(AdapterTest, AnEndedWaitAnswersAtOnceAndTheTasksStillReleaseWhatTheyHold) {
  struct Case {
    std::string name;
    bool deadline;
    std::string error;
  };
  const Case cases[] = {
      {"deadline", true, "[CONTEXT_CANCELED] element collection timed out: context deadline exceeded"},
      {"cancel", false, "[CONTEXT_CANCELED] element collection canceled: context canceled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    releases->n = 0;
    // New signals for each case, since a fired one would let the next scan through at once. The
    // scan refers to them, so they must outlive the adapter's tasks; the reset below sees to that.
    syncutil::Signal in_scan, go_on;
    client->nodes = [&](const std::string& root) {
      in_scan.Fire();
      go_on.Wait();
      return Nodes(150, root + "#", releases);
    };
    auto adapter = Make();
    auto [base, cancel] = ctx::WithCancel(kBackground);
    // Both cases have a deadline, but 60 seconds is far longer than the cancel case needs, so only
    // the cancellation can end that one.
    auto [limited, stop] = ctx::WithTimeout(base, std::chrono::milliseconds(c.deadline ? 20 : 60'000));
    std::jthread canceller;
    // Waiting for the scan to start ensures that there is unfinished work when the context is
    // cancelled.
    if (!c.deadline) canceller = std::jthread([&, cancel = cancel] { in_scan.Wait(); cancel(); });
    auto got = adapter->ClickableElements(limited, ports::DefaultElementFilter());
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Text(), c.error);

    // Has to come before the reset: the destructor joins the scan, which is blocked until this
    // fires.
    go_on.Fire();
    adapter.reset();  // waits for the scan still running
    // On a loaded machine the short deadline can pass before the scan
    // starts; then nothing was obtained and nothing is owed.
    EXPECT_EQ(releases->n, in_scan.Fired() ? 151 : 0);
    stop();
  }
}

// A context that ends after the adapter checked it but before a source ran:
// the source is skipped, and the answer is the context's error, not an empty
// list.
TEST_F(AdapterTest, ASourceSkippedForAnEndedContextMakesTheCollectionFail) {
  class EndingClient : public FakeClient {
   public:
    // Called after the adapter's check on entry and before the sources start, so ending the
    // context here hits exactly the gap between them. Answering false leaves the windows as the
    // source to run.
    bool IsMissionControlActive() override {
      end();
      return false;
    }
    ctx::CancelFunc end;
  };
  auto ending = std::make_shared<EndingClient>();
  // Working functions, so that a source which ran in spite of the ended context would deliver an
  // element and show up in the calls.
  ending->windows = client->windows;
  ending->nodes = client->nodes;
  auto [c, cancel] = ctx::WithCancel(kBackground);
  ending->end = cancel;
  auto adapter = std::make_unique<Adapter>(
      AdapterOptions{.logger = log, .client = ending, .detect_mission_control = true});
  auto got = adapter->ClickableElements(c, ports::DefaultElementFilter());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Text(), "[CONTEXT_CANCELED] element collection canceled: context canceled");
  // Empty because the windows were never requested; the overridden question does not reach the
  // fake's own code.
  EXPECT_TRUE(ending->Calls().empty());
}

TEST_F(AdapterTest, ASlowCollectionIsAWarning) {
  auto fake = std::make_shared<clock::Fake>();
  // Exactly 2 seconds is not yet slow; the warning needs more than that, hence 3 for the other
  // case.
  for (auto [seconds, warned] : {std::pair{2, false}, std::pair{3, true}}) {
    SCOPED_TRACE(seconds);
    log->Clear();
    client->windows = [&, seconds = seconds] {
      // Advancing the clock inside a source puts the delay within the measured span, without any
      // real waiting. The clock is shared by both rounds, which is harmless because only the
      // difference counts.
      fake->Advance(std::chrono::seconds(seconds));
      return std::vector<ax::WindowPtr>{Window("win")};
    };
    ASSERT_TRUE(Make({.clock = fake})->ClickableElements(kBackground, ports::DefaultElementFilter()).has_value());
    const auto slow = log->Find("Clickable element collection was slow");
    ASSERT_EQ(slow.size(), warned ? 1u : 0u);
    if (warned) {
      EXPECT_EQ(slow[0].FieldText("element_count"), "1");
    }
  }
}

// Goes through the remaining calls: refusal of an ended context first, then failure and success of
// the single operations.
TEST_F(AdapterTest, TheOtherOperations) {
  std::string primed;
  auto adapter = Make({.prime = [&](const ctx::Context&, std::string_view id, const logging::LoggerPtr&) {
    primed = id;
    return true;
  }});
  auto [ended, cancel] = ctx::WithCancel(kBackground);
  cancel();
  const std::string canceled = "[CONTEXT_CANCELED] operation canceled: context canceled";
  EXPECT_EQ(adapter->ClickableElements(ended, Everything()).error().Text(), canceled);
  EXPECT_EQ(adapter->FocusedAppBundleID(ended).error().Text(), canceled);
  EXPECT_EQ(adapter->Health(ended).error().Text(), canceled);
  EXPECT_EQ(adapter->PrimeApplication(ended, "com.example.app").error().Text(), canceled);
  // The context is checked before anything else, so an ended one must not cause a single call to
  // the client.
  EXPECT_TRUE(client->Calls().empty());

  EXPECT_EQ(adapter->FocusedAppBundleID(kBackground).error().Text(),
            "[ACCESSIBILITY_FAILED] failed to get focused application");
  // An application without a bundle identifier is an error, not an empty answer.
  client->focused = [this]() -> Result<ax::AppPtr> { return std::make_shared<FakeApp>("", "AXApplication", releases); };
  EXPECT_EQ(adapter->FocusedAppBundleID(kBackground).error().Text(), "[ACCESSIBILITY_FAILED] failed to get bundle ID");
  client->focused = [this]() -> Result<ax::AppPtr> {
    return std::make_shared<FakeApp>("com.example.app", "AXApplication", releases);
  };
  EXPECT_EQ(adapter->FocusedAppBundleID(kBackground).value(), "com.example.app");
  // Both applications were released, including the one whose missing identifier made the call
  // fail.
  EXPECT_EQ(releases->n, 2);

  EXPECT_TRUE(adapter->Health(kBackground).has_value());
  client->permissions = false;
  EXPECT_EQ(adapter->Health(kBackground).error().Text(),
            "[ACCESSIBILITY_DENIED] accessibility permissions not granted - please enable in System Preferences");

  EXPECT_TRUE(adapter->PrimeApplication(kBackground, "com.example.app").value());
  // The answer is what the supplied function returned, and the identifier reaches it unchanged.
  EXPECT_EQ(primed, "com.example.app");

  adapter->UpdateClickableRoles({"AXButton", "AXCell"});
  // The roles are handed on to the client as given, in the same order; the log carries only their
  // number.
  EXPECT_EQ(client->roles, (std::vector<std::string>{"AXButton", "AXCell"}));
  EXPECT_EQ(log->Find("Updating clickable roles")[0].FieldText("count"), "2");
}

}  // namespace
}  // namespace mivo::accessibility
