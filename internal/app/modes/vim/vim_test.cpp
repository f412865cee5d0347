// Vim mode over the port fakes: the handler with the vim mode as mode 8, a
// fake vision port answering known lines, and a clock on which the waits
// of the key thread pass at once while timers wait for the test.
#include <gtest/gtest.h>

#include <thread>

#include "internal/app/modes/handler_testing.hpp"
#include "internal/app/modes/vim/testpieces.hpp"
#include "internal/app/modes/vim/vim.hpp"

namespace mivo::modes::vim {
namespace {

using geom::R;
using testing::ModeId;
using vimtest::Pieces;

// Time passes for the test's own thread as soon as it waits (the pauses the
// vim mode takes under the handler's lock); every other thread (timers,
// tasks) waits until that time comes.
class SteppingClock : public clock::Fake {
 public:
  bool SleepUntil(const ctx::Context& c, clock::TimePoint deadline) override {
    if (std::this_thread::get_id() != driver_) return Fake::SleepUntil(c, deadline);
    if (c.Done()) return false;
    if (deadline > Now()) Advance(deadline - Now());
    return !c.Done();
  }

 private:
  std::thread::id driver_ = std::this_thread::get_id();
};

// A mouse that fails the moves only.
class StuckMouse : public portstest::FakeMouse {
 public:
  using FakeMouse::FakeMouse;
  derrors::Status PerformActionAtPoint(const ctx::Context& c, action::Type type, geom::Point point,
                                       action::Modifiers modifiers) override {
    derrors::Status done = FakeMouse::PerformActionAtPoint(c, type, point, modifiers);
    if (type == action::Type::kMoveMouse) return derrors::Fail(derrors::New(derrors::kActionFailed, "stuck"));
    return done;
  }
};

class VimModeTest : public testing::HandlerTest {
 protected:
  VimModeTest() {
    clock = stepping;
    config->mode_indicator.vim.enabled = false;
    fakes.vision->lines = {Pieces("Hello world", 100, 100), Pieces("second line", 100, 140)};
    add_modes = [this](State& s) {
      auto mode = std::make_unique<VimMode>(s);
      vim = mode.get();
      s.modes.Set(ModeId::kVim, std::move(mode));
    };
    adjust_deps = [this](HandlerDeps& deps) {
      deps.scroll_service = std::make_shared<services::ScrollService>(fakes.accessibility, fakes.mouse, fakes.system,
                                                                      log, config->scroll);
      if (mouse != nullptr) {
        deps.action_service =
            services::NewActionService(fakes.accessibility, mouse, fakes.overlay, fakes.system, log);
      }
    };
  }

  void Start(modecmd::Activation a = Act(ModeId::kVim)) {
    if (handler == nullptr) Build();
    handler->ActivateMode(a);
    Settle();
  }

  // Types the key strings one by one, letting background work finish after
  // each.
  void Keys(std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) {
      handler->HandleKeyPress(std::string(key));
      Settle();
    }
  }
  void Type(std::string_view text) {
    for (char c : text) Keys({std::string_view(&c, 1)});
  }

  // Waits until every task of the handler has ended or waits on the clock.
  void Settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (S().tasks.Running() != stepping->Sleepers() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
  }

  template <class F>
  auto Locked(F f) {
    std::scoped_lock lock(S().mu);
    return f();
  }

  Session* V() { return vim->session(); }
  ports::VimFrame LastFrame() {
    auto frames = fakes.overlay->Frames();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
      if (auto* f = std::get_if<ports::VimFrame>(&*it)) return *f;
    }
    return {};
  }
  std::vector<std::string> MouseLines() { return fakes.mouse->Lines(); }
  std::size_t Reads() { return fakes.vision->Count("ReadLines"); }

  std::shared_ptr<SteppingClock> stepping = std::make_shared<SteppingClock>();
  std::shared_ptr<portstest::FakeMouse> mouse;
  VimMode* vim = nullptr;
};

TEST_F(VimModeTest, ActivationPutsTheCursorOnTheText) {
  fakes.system->SetCursor({125, 150});  // over "second"
  Start();
  EXPECT_EQ(S().currentMode(), ModeId::kVim);
  ASSERT_NE(V(), nullptr);
  EXPECT_EQ(Locked([&] { return V()->text()->String(); }), "Hello world\nsecond line");
  EXPECT_EQ(Locked([&] { return V()->host->Cursor(); }), 14);  // the "c" of second
  const ports::VimFrame f = LastFrame();
  EXPECT_EQ(f.cursor, R(120, 140, 130, 160));
  EXPECT_EQ(f.status.mode, "NORMAL");
  EXPECT_EQ(Logged("Vim mode activated"), 1u);
  // The read region leaves out the status strip at the bottom of the screen.
  EXPECT_EQ(fakes.vision->Lines().at(1), "vision.ReadLines((0,0)-(1440,876), 0)");
  // The accurate refine ran and its text was swapped in.
  EXPECT_FALSE(Locked([&] { return V()->reading; }));
  EXPECT_EQ(fakes.vision->Count("DetectSegmentsAsRead"), 1u);
}

TEST_F(VimModeTest, NoTextInTheRegionDoesNotEnter) {
  fakes.vision->lines = {Pieces("far away", 2000, 2000)};
  Start();
  EXPECT_EQ(S().currentMode(), ModeId::kIdle);
  EXPECT_EQ(Logged("No text found on screen for vim"), 1u);
}

TEST_F(VimModeTest, WithoutScreenRecordingNothingIsRead) {
  fakes.system->screen_capture_permission = false;
  Build();
  auto result = handler->ActivateEnabledMode(Act(ModeId::kVim));
  Settle();
  ASSERT_TRUE(result.refusal.has_value());
  EXPECT_EQ(result.refusal->Code(), derrors::kActionFailed);
  EXPECT_EQ(derrors::Message(result.refusal),
            "vim mode needs the screen recording permission, run it again once it is granted");
  EXPECT_EQ(fakes.system->Count("RequestScreenCapturePermission"), 1u);
  EXPECT_EQ(Reads(), 1u);  // the probe of the empty rectangle only
}

TEST_F(VimModeTest, DeleteWordReplaysAsClickSelectionAndDelete) {
  Start();
  fakes.recorder->Clear();
  Keys({"d", "w"});
  // One click a quarter into "H", six Shift+Right over "Hello ", one Delete.
  EXPECT_EQ(MouseLines(), std::vector<std::string>{"mouse.PerformActionAtPoint(left_click, (102,110), none)"});
  std::vector<std::string> want(6, "Shift+Right");
  want.push_back("Delete");
  EXPECT_EQ(fakes.key_feed->Keys(), want);
  // Then the screen is read again (80 ms later) and refined.
  EXPECT_GE(Reads(), 1u);
  EXPECT_EQ(S().currentMode(), ModeId::kVim);
}

TEST_F(VimModeTest, TwoChangesInOneKeyRefuseTheSecond) {
  config->vim.keymaps.normal = {{"X", "xx"}};
  Start();
  fakes.recorder->Clear();
  Keys({"Shift+X"});
  EXPECT_EQ(fakes.key_feed->Keys(), (std::vector<std::string>{"Shift+Right", "Delete"}));
  EXPECT_EQ(LastFrame().status.text, "one edit at a time, the screen moved");
}

TEST_F(VimModeTest, RefusedChangeCopiesNothing) {
  fakes.key_feed = std::make_shared<portstest::FakeGatedKeyFeed>(fakes.recorder);
  fakes.key_feed->FailOn("ReachesApp", derrors::New(derrors::kNotSupported, "keys do not reach the app"));
  Start();
  fakes.recorder->Clear();
  Keys({"x"});
  Keys({"d", "w"});
  Settle();
  EXPECT_TRUE(fakes.clipboard->Texts().empty());
  EXPECT_TRUE(MouseLines().empty());
  EXPECT_EQ(LastFrame().status.text, "keys do not reach the app");
}

TEST_F(VimModeTest, TooMuchAtOnceIsRefusedAndCopiesNothing) {
  fakes.vision->lines.clear();
  for (int i = 0; i < 30; ++i) fakes.vision->lines.push_back(Pieces(std::string(79, 'a') + std::to_string(i % 10), 0, i * 25));
  Start();
  fakes.recorder->Clear();
  Keys({"d", "Shift+G"});
  EXPECT_TRUE(fakes.clipboard->Texts().empty());
  EXPECT_TRUE(MouseLines().empty());
  EXPECT_TRUE(fakes.key_feed->Keys().empty());
  EXPECT_EQ(LastFrame().status.text, "too much to change at once");
  EXPECT_EQ(Locked([&] { return V()->text()->Len(); }), 30 * 81 - 1);
}

TEST_F(VimModeTest, YankCopiesAndReportsTheCopy) {
  Start();
  Keys({"y", "i", "w"});
  EXPECT_EQ(fakes.clipboard->Texts(), std::vector<std::string>{"Hello"});
  const ports::VimFrame f = LastFrame();
  EXPECT_EQ(f.status.text, "copied 5 characters");
  EXPECT_EQ(f.selection, std::vector<geom::Rect>{R(100, 100, 150, 120)});  // the flash
  // The flash goes 250 ms later.
  stepping->Advance(std::chrono::milliseconds(250));
  Settle();
  EXPECT_TRUE(LastFrame().selection.empty());
}

TEST_F(VimModeTest, AFailedClipboardWriteIsNotReportedAsCopied) {
  fakes.clipboard->FailOn("WriteText", derrors::New(derrors::kActionFailed, "no pasteboard"));
  Start();
  Keys({"y", "i", "w"});
  EXPECT_EQ(LastFrame().status.text, "not copied, the clipboard refused the text");
  EXPECT_EQ(Logged("Failed to copy the yank to the clipboard"), 1u);
}

TEST_F(VimModeTest, LeftClickWithACountClicksAtMostThreeTimes) {
  Start();
  fakes.recorder->Clear();
  Keys({"Shift+;"});
  Type("leftclick 5");
  Keys({"Return"});
  const std::vector<std::string> click(3, "mouse.PerformActionAtPoint(left_click, (105,110), none)");
  EXPECT_EQ(MouseLines(), click);
  // The click is followed by a fresh read, and the mode goes on.
  EXPECT_EQ(S().currentMode(), ModeId::kVim);

  for (std::string_view bad : {"leftclick 0", "leftclick x"}) {
    Keys({"Shift+;"});
    Type(bad);
    Keys({"Return"});
    EXPECT_EQ(LastFrame().status.text, "a click takes a number, as :leftclick 2") << bad;
  }
  fakes.recorder->Clear();
  Keys({"Shift+;"});
  Type("movemouse 2");
  Keys({"Return"});
  EXPECT_TRUE(MouseLines().empty());
}

TEST_F(VimModeTest, QuitAndEscapeLeave) {
  Start();
  Keys({"Shift+;", "q", "Return"});
  EXPECT_EQ(S().currentMode(), ModeId::kIdle);
  Start();
  Keys({"Escape"});
  EXPECT_EQ(S().currentMode(), ModeId::kIdle);
  EXPECT_EQ(vim->session(), nullptr);
  EXPECT_EQ(Locked([&] { return vim->ActiveCaptureScope(); }), "");
  EXPECT_GE(fakes.vision->Count("ForgetLastRead"), 2u);
}

TEST_F(VimModeTest, EscapeWithHeldKeysCancelsThemFirst) {
  Start();
  Keys({"g"});  // g leads into gc, gr, gm, gh
  EXPECT_TRUE(Locked([&] { return V()->machine->Waiting(); }));
  Keys({"Escape"});
  EXPECT_EQ(S().currentMode(), ModeId::kVim);
  EXPECT_FALSE(Locked([&] { return V()->machine->Waiting(); }));
  Keys({"Escape"});
  EXPECT_EQ(S().currentMode(), ModeId::kIdle);
}

TEST_F(VimModeTest, AHeldMappingRunsAloneAfterOneSecond) {
  config->vim.keymaps.normal = {{"jk", "dd"}};
  Start();
  Keys({"j"});
  EXPECT_EQ(Locked([&] { return V()->host->Cursor(); }), 0);
  stepping->Advance(std::chrono::milliseconds(999));
  Settle();
  EXPECT_EQ(Locked([&] { return V()->host->Cursor(); }), 0);
  stepping->Advance(std::chrono::milliseconds(1));
  Settle();
  EXPECT_EQ(Locked([&] { return V()->host->Cursor(); }), 12);  // on the next line
}

TEST_F(VimModeTest, CountsStopBelowTenThousand) {
  Start();
  Type("99999");
  EXPECT_EQ(Locked([&] { return V()->machine->Shown(); }), "9999");
}

TEST_F(VimModeTest, TabCompletesExNamesAndCyclesBack) {
  Start();
  Keys({"Shift+;"});
  Type("leftc");
  Keys({"Tab"});
  EXPECT_EQ(Locked([&] { return V()->machine->Line(); }), ":leftclick");
  Keys({"Tab"});
  EXPECT_EQ(Locked([&] { return V()->machine->Line(); }), ":leftc");
  Keys({"Shift+Tab"});
  EXPECT_EQ(Locked([&] { return V()->machine->Line(); }), ":leftclick");
  // No name starts with "zq": nothing changes.
  Keys({"Escape", "Shift+;", "z", "q", "Tab"});
  EXPECT_EQ(Locked([&] { return V()->machine->Line(); }), ":zq");
}

TEST_F(VimModeTest, InsertTypesIntoTheAppAndEscapeRereads) {
  Start();
  fakes.recorder->Clear();
  Keys({"i"});
  EXPECT_EQ(MouseLines(), std::vector<std::string>{"mouse.PerformActionAtPoint(left_click, (102,110), none)"});
  EXPECT_TRUE(Locked([&] { return vim->TypingIntoApp(); }));
  EXPECT_EQ(LastFrame().status.mode, "INSERT");
  EXPECT_FALSE(handler->ModeHotkeyOverride("Ctrl+A").has_value());
  fakes.vision->lines = {Pieces("abHello world", 100, 100)};
  Keys({"a", "b", "Escape"});
  EXPECT_EQ(fakes.key_feed->Keys(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(Locked([&] { return vim->TypingIntoApp(); }));
  EXPECT_EQ(Locked([&] { return V()->host->Cursor(); }), 1);  // on the b just typed
  ASSERT_TRUE(Locked([&] { return V()->last_insert.has_value(); }));
}

TEST_F(VimModeTest, ChangeWordSelectsAndEscapeDeletesTheSelection) {
  Start();
  fakes.recorder->Clear();
  Keys({"c", "w"});
  EXPECT_EQ(fakes.key_feed->Keys(), std::vector<std::string>(5, "Shift+Right"));
  EXPECT_TRUE(Locked([&] { return V()->erase_on_escape; }));
  Keys({"Escape"});
  EXPECT_EQ(fakes.key_feed->Keys().back(), "Delete");
}

TEST_F(VimModeTest, AnEmptiedFieldIsNeverClickedAtTheCorner) {
  fakes.vision->lines = {Pieces("Hello", 100, 100)};
  Start();
  fakes.vision->lines = {};  // the application shows nothing any more
  Keys({"d", "d"});
  EXPECT_EQ(Locked([&] { return V()->text()->Len(); }), 0);
  fakes.recorder->Clear();
  Keys({"Shift+;"});
  Type("leftclick");
  Keys({"Return"});
  Keys({"i"});
  Keys({"Shift+;"});
  Type("leftup");
  Keys({"Return"});
  EXPECT_TRUE(MouseLines().empty());
  EXPECT_EQ(fakes.system->Count("MoveCursorToPoint"), 0u);
  EXPECT_EQ(S().currentMode(), ModeId::kVim);
}

TEST_F(VimModeTest, DragReleasesTheButtonWhenTheMoveFails) {
  mouse = std::make_shared<StuckMouse>(fakes.recorder);
  Start();
  fakes.recorder->Clear();
  Keys({"v", "e", "Return"});  // <CR> in visual mode runs gs over the selection
  const auto lines = mouse->Lines();
  // Then the mode's exit releases every held button as usual.
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[3], "mouse.ReleaseHeldButtons()");
  EXPECT_EQ(lines[0], "mouse.PerformActionAtPoint(left_mouse_down, (102,110), none)");
  EXPECT_EQ(lines[2], "mouse.PerformActionAtPoint(left_mouse_up, (150,110), none)");
  EXPECT_EQ(Logged("Vim drag failed"), 1u);
  EXPECT_EQ(S().currentMode(), ModeId::kIdle);
}

TEST_F(VimModeTest, JumpLabelsMoveTheCursor) {
  Start();
  Keys({"s", "l"});
  const ports::VimFrame f = LastFrame();
  EXPECT_EQ(f.status.mode, "JUMP");
  EXPECT_EQ(f.status.text, "sl");
  ASSERT_FALSE(f.labels.empty());
  const std::string first = Locked([&] { return V()->jump->labels.front(); });
  const int64_t target = Locked([&] { return V()->jump->matches.front().start; });
  Keys({first});
  EXPECT_FALSE(Locked([&] { return V()->jump.has_value(); }));
  EXPECT_EQ(Locked([&] { return V()->host->Cursor(); }), target);
}

TEST_F(VimModeTest, ScrollingAtTheLastLineAndReadingAfterIt) {
  Start();
  fakes.recorder->Clear();
  Keys({"j", "j"});  // on the last line: j scrolls a third of the region down
  EXPECT_EQ(fakes.mouse->Count("Scroll"), 1u);
  EXPECT_EQ(fakes.vision->Count("ReadLinesOnceChanged"), 1u);
  EXPECT_FALSE(Locked([&] { return V()->stale; }));  // the read came back and was installed
}

TEST_F(VimModeTest, ScrollLeftTakesACountOfCells) {
  Start();
  fakes.recorder->Clear();
  Keys({"3", "z", "h"});
  ASSERT_EQ(fakes.mouse->Count("Scroll"), 1u);
  // Three cells of 10 pixels; a second scroll within 150 ms does nothing.
  EXPECT_EQ(fakes.mouse->Lines().back(), "mouse.Scroll(30, 0, none)");
  Keys({"z", "h"});
  EXPECT_EQ(fakes.mouse->Count("Scroll"), 1u);
}

TEST_F(VimModeTest, ChordsKeptFromTheApplication) {
  Start();
  std::vector<std::string> chords = Locked([&] { return vim->KeptChords(); });
  EXPECT_EQ(chords.size(), 19u);
  EXPECT_EQ(chords.front(), "Ctrl+A");
  Keys({"Escape"});
  config->vim.keymaps.normal = {{"<C-k>", "j"}};
  config->general.passthrough_unbounded_keys = true;
  handler->UpdateConfig(config);
  Start();
  chords = Locked([&] { return vim->KeptChords(); });
  EXPECT_EQ(chords.size(), 20u);
  const auto intercepted = fakes.event_tap->InterceptedModifierKeys();
  EXPECT_NE(std::ranges::find(intercepted, "Ctrl+K"), intercepted.end());
}

TEST_F(VimModeTest, RestartKeepsTheEngineAndFollowSetting) {
  Start();
  Locked([&] {
    V()->follow = false;
    return 0;
  });
  Keys({"v"});
  Locked([&] {
    vim->RefreshForMonitorMove(ctx::Context::Background(), {});
    return 0;
  });
  EXPECT_EQ(S().currentMode(), ModeId::kVim);
  EXPECT_FALSE(Locked([&] { return V()->follow; }));
  EXPECT_EQ(LastFrame().status.mode, "NORMAL");  // visual mode was left for the new text
  // Switched off in the configuration, a screen change leaves the session alone.
  auto off = std::make_shared<config::Config>(*config);
  off->vim.enabled = false;
  handler->UpdateConfig(off);
  EXPECT_FALSE(Locked([&] { return vim->RefreshForScreenChange(ctx::Context::Background()); }));
  EXPECT_NE(V(), nullptr);
}

TEST_F(VimModeTest, FollowToggles) {
  Start();
  const std::size_t moves = fakes.system->Count("MoveCursorToPoint");
  EXPECT_EQ(Locked([&] { return vim->ApplyCursorFollowSelection(std::nullopt); }), (CursorFollow{false, true}));
  EXPECT_EQ(Locked([&] { return vim->ApplyCursorFollowSelection(std::nullopt); }), (CursorFollow{true, true}));
  EXPECT_EQ(fakes.system->Count("MoveCursorToPoint"), moves + 1);
  Keys({"Escape"});
  EXPECT_EQ(Locked([&] { return vim->CursorFollowSelection(); }), (CursorFollow{false, false}));
}

}  // namespace
}  // namespace mivo::modes::vim
