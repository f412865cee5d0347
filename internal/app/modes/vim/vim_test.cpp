// Vim mode over the port fakes: the handler with the vim mode as mode 8, a
// fake vision port answering known lines, and a clock on which the waits
// of the key thread pass at once while timers wait for the test.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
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

// A vision port whose accurate reads and post-scroll reads can be held:
// a held read waits until the test releases it or its context ends (or,
// lingering, until the test releases it even when its context ended, as a
// read busy with a capture does), and answers what the lines are when it
// goes on. The warm-up of the accurate recognizer, when a queue is given,
// lasts until the test closes it.
class HeldVision : public portstest::FakeVision {
 public:
  using FakeVision::FakeVision;

  std::vector<ports::TextLine> accurate_lines;  // an accurate read's answer; `lines` when empty
  ports::SignalQueuePtr warmup;                 // PrepareAccurateRead's answer when set

  void HoldAccurate(bool on) { Set(hold_accurate_, on); }
  void HoldChanged(bool on) { Set(hold_changed_, on); }
  void LingerWhenCancelled(bool on) { Set(linger_, on); }
  // Lets every read that waits now go on.
  void Release() {
    {
      std::scoped_lock lock(gate_mu_);
      ++releases_;
    }
    gate_cv_.notify_all();
  }
  // Reads that wait now and will go on waiting: neither released nor
  // cancelled, even when their thread has not woken up to it yet.
  std::size_t Held() const {
    std::scoped_lock lock(gate_mu_);
    return static_cast<std::size_t>(std::ranges::count_if(
        waiting_, [&](const Waiter& w) { return w.ticket == releases_ && (linger_ || !w.c->Done()); }));
  }
  // Reads of a kind ("accurate", "changed") so far.
  int Reads(const std::string& kind) const {
    std::scoped_lock lock(gate_mu_);
    auto it = reads_.find(kind);
    return it != reads_.end() ? it->second : 0;
  }
  // What the held kinds of read did, in order: "accurate 1 waits",
  // "accurate 1 cancelled", "changed 2 answered", ...
  std::vector<std::string> Story() const {
    std::scoped_lock lock(gate_mu_);
    return story_;
  }

  ports::SignalQueuePtr PrepareAccurateRead() override {
    ports::SignalQueuePtr ready = FakeVision::PrepareAccurateRead();
    return warmup != nullptr ? warmup : ready;
  }
  derrors::Result<std::vector<ports::TextLine>> ReadLines(const ctx::Context& c, geom::Rect rect,
                                                          ports::TextLevel level) override {
    auto read = FakeVision::ReadLines(c, rect, level);
    if (!read || level != ports::TextLevel::kAccurate) return read;
    return Pass(c, "accurate", hold_accurate_, [this] { return accurate_lines.empty() ? lines : accurate_lines; });
  }
  derrors::Result<std::vector<ports::TextLine>> ReadLinesOnceChanged(const ctx::Context& c,
                                                                     geom::Rect rect) override {
    auto read = FakeVision::ReadLinesOnceChanged(c, rect);
    if (!read) return read;
    return Pass(c, "changed", hold_changed_, [this] { return lines; });
  }

 private:
  void Set(bool& flag, bool on) {
    std::scoped_lock lock(gate_mu_);
    flag = on;
  }
  template <class Answer>
  derrors::Result<std::vector<ports::TextLine>> Pass(const ctx::Context& c, const std::string& kind, const bool& hold,
                                                     Answer answer) {
    std::unique_lock lock(gate_mu_);
    const std::string name = kind + " " + std::to_string(++reads_[kind]);
    if (hold) {
      story_.push_back(name + " waits");
      const std::uint64_t ticket = releases_;
      waiting_.push_back({&c, ticket});
      const ctx::Registration wake = c.OnDone([this] { gate_cv_.notify_all(); });
      while (releases_ == ticket && (linger_ || !c.Done())) gate_cv_.wait_for(lock, std::chrono::milliseconds(50));
      std::erase_if(waiting_, [&](const Waiter& w) { return w.c == &c; });
      if (c.Done()) {
        story_.push_back(name + " cancelled");
        return derrors::Fail(c.Err().value_or(derrors::ErrCanceled()));
      }
    }
    story_.push_back(name + " answered");
    return answer();
  }

  mutable std::mutex gate_mu_;
  std::condition_variable gate_cv_;
  bool hold_accurate_ = false;
  bool hold_changed_ = false;
  bool linger_ = false;
  struct Waiter {
    const ctx::Context* c;
    std::uint64_t ticket;
  };
  std::uint64_t releases_ = 0;
  std::vector<Waiter> waiting_;
  std::map<std::string, int> reads_;
  std::vector<std::string> story_;
};

class VimModeTest : public testing::HandlerTest {
 protected:
  VimModeTest() {
    clock = stepping;
    fakes.vision = vision;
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

  // Waits until every task of the handler has ended, waits on the clock,
  // waits in a held read, waits for the warm-up (`warming`), or is one of
  // the `blocked` tasks the test knows to wait elsewhere.
  void Settle(std::size_t blocked = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (S().tasks.Running() != stepping->Sleepers() + vision->Held() + warming + blocked &&
           std::chrono::steady_clock::now() < deadline) {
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
  std::shared_ptr<HeldVision> vision = std::make_shared<HeldVision>(fakes.recorder);
  std::size_t warming = 0;  // refines waiting for the warm-up of `vision`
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

// A read that fails or finds no text enters no mode and refuses the
// activation with its cause; a restart that meets one leaves vim mode.
TEST_F(VimModeTest, AReadThatFailsOrFindsNothingRefusesTheActivation) {
  struct Case {
    const char* name;
    std::optional<derrors::Error> fails;  // none: the read finds only text outside the region
    std::string_view code;
    std::string message;
    const char* logged;
  };
  const Case cases[] = {
      {"a failed capture", derrors::New(derrors::kActionFailed, "failed to capture the region to read"),
       derrors::kActionFailed, "failed to capture the region to read", "Failed to read the screen for vim"},
      {"a read out of time",
       derrors::Error(derrors::kContextCanceled, "text recognition was canceled", derrors::ErrDeadlineExceeded()),
       derrors::kTimeout, "reading the screen ran out of its 5000 ms time limit", "Failed to read the screen for vim"},
      {"a blank screen", std::nullopt, derrors::kActionFailed, "no text found on screen",
       "No text found on screen for vim"},
  };
  Build();
  const auto lines = fakes.vision->lines;
  for (const bool restart : {false, true}) {
    for (const Case& tc : cases) {
      SCOPED_TRACE(std::string(tc.name) + (restart ? ", restarting" : ""));
      fakes.vision->Heal("ReadLines");
      fakes.vision->lines = lines;
      if (restart) {
        Start();
        ASSERT_EQ(S().currentMode(), ModeId::kVim);
      }
      if (tc.fails) {
        fakes.vision->FailOn("ReadLines", *tc.fails);
      } else {
        fakes.vision->lines = {Pieces("far away", 2000, 2000)};
      }
      const std::size_t logged = Logged(tc.logged);
      const ActivationResult result = handler->ActivateEnabledMode(Act(ModeId::kVim));
      Settle();
      ASSERT_TRUE(result.refusal.has_value());
      EXPECT_EQ(result.refusal->Code(), tc.code);
      EXPECT_EQ(derrors::Message(result.refusal), tc.message);
      EXPECT_EQ(Logged(tc.logged), logged + 1);
      EXPECT_EQ(S().currentMode(), ModeId::kIdle);
      EXPECT_EQ(V(), nullptr);
    }
  }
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

// --- reading again in the background ------------------------------------------------

using Story = std::vector<std::string>;

std::string TextOf(const std::vector<ports::TextLine>& lines) {
  std::string out;
  for (const ports::TextLine& line : lines) {
    if (!out.empty()) out += "\n";
    int word = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (i > 0 && line[i].word != word) out += " ";
      word = line[i].word;
      out += line[i].text;
    }
  }
  return out;
}

TEST_F(VimModeTest, TheWarmUpNoticeShowsUntilTheRecognizerIsReadyAndYouthCountsFromThen) {
  vision->warmup = std::make_shared<ports::SignalQueue>(0);
  vision->HoldAccurate(true);
  warming = 1;
  Start();
  EXPECT_TRUE(LastFrame().notice.starts_with("Preparing text recognition"));
  EXPECT_EQ(LastFrame().status.right, "reading\u2026");
  EXPECT_TRUE(vision->Story().empty());
  // Moving around works meanwhile.
  Keys({"j"});
  EXPECT_EQ(Locked([&] { return V()->host->Cursor(); }), 12);
  EXPECT_TRUE(LastFrame().notice.starts_with("Preparing text recognition"));

  stepping->Advance(std::chrono::seconds(60));  // a long warm-up
  vision->warmup->Close();
  warming = 0;
  Settle();
  EXPECT_EQ(vision->Story(), (Story{"accurate 1 waits"}));
  EXPECT_EQ(LastFrame().notice, "");
  EXPECT_EQ(LastFrame().status.right, "reading\u2026");

  // A minute after the start but one second after the warm-up, the refine
  // is still young: a scroll cancels it.
  stepping->Advance(std::chrono::seconds(1));
  Keys({"Ctrl+E"});
  const Story story = vision->Story();
  EXPECT_NE(std::ranges::find(story, "accurate 1 cancelled"), story.end());
}

TEST_F(VimModeTest, LeavingDuringTheWarmUpEndsTheRefineUnread) {
  vision->warmup = std::make_shared<ports::SignalQueue>(0);
  warming = 1;
  Start();
  ASSERT_TRUE(Locked([&] { return V()->preparing; }));
  warming = 0;
  Keys({"Escape"});  // the refine comes back at once and finds the session gone
  EXPECT_EQ(S().currentMode(), ModeId::kIdle);
  EXPECT_EQ(S().tasks.Running(), 0u);
  vision->warmup->Close();
  EXPECT_EQ(vision->Count("AccurateReadDiffers"), 0u);
  EXPECT_EQ(vision->Count("DetectSegmentsAsRead"), 0u);
}

// A scroll soon after the text was installed cancels its refine; a later one
// lets it finish and drops its result. Either way the text read after the
// scroll gets a refine of its own.
TEST_F(VimModeTest, AScrollCancelsOnlyAYoungRefine) {
  struct Case {
    std::string name;
    std::chrono::milliseconds after;
    bool cancelled;
  };
  const std::vector<Case> cases = {
      {"one second after the read", std::chrono::milliseconds(1000), true},
      {"two seconds after the read", std::chrono::milliseconds(2000), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    handler.reset();
    fakes.vision->lines = {Pieces("Hello world", 100, 100), Pieces("second line", 100, 140)};
    vision->accurate_lines.clear();
    vision->HoldAccurate(true);
    Start();
    const int before = vision->Reads("accurate");
    ASSERT_EQ(vision->Story().back(), "accurate " + std::to_string(before) + " waits");

    stepping->Advance(c.after);
    fakes.vision->lines = {Pieces("scrolled text", 100, 100)};  // what the post-scroll read sees
    Keys({"Ctrl+E"});
    Story story = vision->Story();
    const std::string old_refine = "accurate " + std::to_string(before);
    if (c.cancelled) {
      EXPECT_NE(std::ranges::find(story, old_refine + " cancelled"), story.end());
    } else {
      EXPECT_EQ(story.back(), "changed " + std::to_string(vision->Reads("changed")) + " answered");
      // The old refine finishes with a text that is out of date by now.
      vision->accurate_lines = {Pieces("stale accurate", 100, 100)};
      vision->Release();
      Settle();
      story = vision->Story();
      EXPECT_NE(std::ranges::find(story, old_refine + " answered"), story.end());
    }
    EXPECT_EQ(Locked([&] { return V()->text()->String(); }), "scrolled text");
    const std::string next_refine = "accurate " + std::to_string(before + 1) + " waits";
    EXPECT_EQ(story.back(), next_refine);
    EXPECT_TRUE(Locked([&] { return V()->reading; }));

    vision->accurate_lines = {Pieces("scrolled text!", 100, 100)};
    vision->Release();
    Settle();
    EXPECT_EQ(Locked([&] { return V()->text()->String(); }), "scrolled text!");
    EXPECT_FALSE(Locked([&] { return V()->reading; }));
    vision->HoldAccurate(false);
  }
}

TEST_F(VimModeTest, ARefinedTextWaitsForTheCommandAndLandsNearTheMovedCursor) {
  fakes.vision->lines = {Pieces("Hello world", 100, 100), Pieces("second line", 100, 140),
                         Pieces("third line", 100, 180)};
  fakes.system->SetCursor({105, 110});
  vision->HoldAccurate(true);
  Start();
  Keys({"2"});
  vision->accurate_lines = {Pieces("Hello big world", 100, 100), Pieces("second line", 100, 140),
                            Pieces("third line", 100, 180)};
  vision->Release();
  Settle();
  // A count is pending: the refined text waits.
  EXPECT_NE(Locked([&] { return V()->refined; }), nullptr);
  EXPECT_EQ(Locked([&] { return V()->text()->String(); }), TextOf(fakes.vision->lines));
  EXPECT_FALSE(Locked([&] { return V()->reading; }));

  Keys({"j"});
  EXPECT_EQ(Locked([&] { return V()->refined; }), nullptr);
  const std::string refined = TextOf(vision->accurate_lines);
  EXPECT_EQ(Locked([&] { return V()->text()->String(); }), refined);
  // On the t of "third", which sits further on in the refined text.
  EXPECT_EQ(Locked([&] { return V()->host->Cursor(); }), static_cast<int64_t>(refined.find("third")));
}

TEST_F(VimModeTest, AChangeReplayedWhileARefinedTextWaitsDropsItAndRefinesAnew) {
  vision->HoldAccurate(true);
  Start();
  Keys({"d"});  // an operator is pending: the refined text will wait
  vision->accurate_lines = {Pieces("Hellx world", 100, 100), Pieces("second line", 100, 140)};
  vision->Release();
  Settle();
  ASSERT_NE(Locked([&] { return V()->refined; }), nullptr);
  const std::size_t reads = vision->Story().size();

  fakes.vision->lines = {Pieces("world", 100, 100), Pieces("second line", 100, 140)};  // the app after dw
  Keys({"w"});
  EXPECT_EQ(Locked([&] { return V()->refined; }), nullptr);
  EXPECT_EQ(Locked([&] { return V()->text()->String(); }), "world\nsecond line");
  EXPECT_EQ(vision->Story().size(), reads + 1);
  EXPECT_EQ(vision->Story().back(), "accurate 2 waits");
}

TEST_F(VimModeTest, TwoScrollsInARowCancelTheFirstReadAndTheSecondWaitsForIt) {
  Start();
  vision->HoldChanged(true);
  vision->LingerWhenCancelled(true);
  Keys({"Ctrl+E"});
  EXPECT_EQ(vision->Story(), (Story{"accurate 1 answered", "changed 1 waits"}));
  EXPECT_TRUE(Locked([&] { return V()->stale; }));

  stepping->Advance(std::chrono::milliseconds(200));
  handler->HandleKeyPress("Ctrl+E");  // still a scroll: no synchronous read in between
  Settle(1);                          // the second read waits for the first
  EXPECT_EQ(vision->Story(), (Story{"accurate 1 answered", "changed 1 waits"}));
  EXPECT_TRUE(Locked([&] { return V()->stale; }));

  vision->Release();  // the first read notices its cancellation only now
  Settle();
  EXPECT_EQ(vision->Story(),
            (Story{"accurate 1 answered", "changed 1 waits", "changed 1 cancelled", "changed 2 waits"}));
  EXPECT_TRUE(Locked([&] { return V()->stale; }));

  fakes.vision->lines = {Pieces("further down", 100, 100)};
  vision->Release();
  Settle();
  EXPECT_FALSE(Locked([&] { return V()->stale; }));
  EXPECT_EQ(Locked([&] { return V()->text()->String(); }), "further down");
}

}  // namespace
}  // namespace mivo::modes::vim
