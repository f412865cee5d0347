#include "internal/adapter/systray/darwin/tray.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "internal/adapter/systray/darwin/tray_native.hpp"
#include "macshim/desktop/desktop.hpp"
#include "macshim/desktop/file.hpp"
#include "macshim/dispatch/dispatch.hpp"

namespace mivo::systray::darwin {
namespace {

namespace desktop = macshim::desktop;
namespace dispatch = macshim::dispatch;

// The status menu as lines, submenus indented: "Title", "Title [x]",
// "Title (off)", "Title (hidden)", "---".
void Describe(const desktop::State& s, const std::vector<std::uint64_t>& ids, const std::string& indent,
              std::vector<std::string>& out) {
  for (std::uint64_t id : ids) {
    const desktop::MenuItem& m = s.menu_items.at(id);
    std::string line = indent + (m.separator ? "---" : m.title);
    if (m.checked) line += " [x]";
    if (!m.enabled && !m.separator) line += " (off)";
    if (m.hidden) line += " (hidden)";
    out.push_back(line);
    Describe(s, m.submenu, indent + "  ", out);
  }
}

// The native loop on a thread of its own, over the default desktop and the
// fake clock; the thread counts as the process's main thread.
class LoopTest : public ::testing::Test {
 protected:
  void Start(bool headless) {
    dispatch::UseFakeClock();
    desktop::Desktop::Current().Reset(desktop::DefaultDesktop());
    MivoResetNativeLoopForTesting();
    ResetForTesting();
    SetReadyCallback([this] {
      ready_on_main_ = dispatch::IsMainThread();
      ++ready_;
    });
    SetExitCallback([this] { ++exits_; });
    loop_ = std::thread([headless] { headless ? MivoNativeLoopHeadless() : MivoNativeLoop(); });
    while (ready_.load() == 0) std::this_thread::yield();
  }

  void TearDown() override {
    if (loop_.joinable()) {
      MivoQuit();
      loop_.join();
    }
    SetReadyCallback(nullptr);
    SetExitCallback(nullptr);
    desktop::Desktop::Current().Reset(desktop::State{});
    dispatch::UseRealClock();
  }

  void Settle() {
    dispatch::MainQueue()->Sync([] {});
    dispatch::WaitIdle();
  }

  std::vector<std::string> Menu() {
    Settle();
    return desktop::Desktop::Current().Read([](const desktop::State& s) {
      std::vector<std::string> out;
      Describe(s, s.status_item.menu, "", out);
      return out;
    });
  }

  std::atomic<int> ready_{0};
  std::atomic<int> exits_{0};
  std::atomic<bool> ready_on_main_{false};
  std::thread loop_;
};

TEST_F(LoopTest, MenuBuiltFromAnyTaskInOrder) {
  Start(false);
  EXPECT_TRUE(ready_on_main_.load());
  EXPECT_TRUE(desktop::Desktop::Current().Read([](const desktop::State& s) { return s.status_item.exists; }));
  EXPECT_EQ(desktop::Desktop::Current().Read([](const desktop::State& s) {
              return s.FindApp(s.self_pid)->policy;
            }),
            desktop::ActivationPolicy::kAccessory);

  MenuItemPtr version = AddMenuItem("Version 1.0");
  EXPECT_EQ(version->id(), 1);
  version->Disable();
  AddSeparator();
  MenuItemPtr help = AddMenuItem("Help");
  MenuItemPtr docs = help->AddSubMenuItem("Docs");
  EXPECT_EQ(help->id(), 2);  // separators take no id
  EXPECT_EQ(docs->id(), 3);
  help->AddSeparator();
  MenuItemPtr pause = AddMenuItem("Pause");
  pause->AddSeparator();  // an item without a submenu gets one
  MenuItemPtr toggle = AddMenuItem("Hide in screen share");
  toggle->Check();
  EXPECT_TRUE(toggle->Checked());  // before the main queue has shown it
  MenuItemPtr quit = AddMenuItem("Quit");
  quit->Hide();
  quit->SetTitle("Quit Mivo");

  EXPECT_EQ(Menu(), (std::vector<std::string>{"Version 1.0 (off)", "---", "Help", "  Docs", "  ---", "Pause",
                                              "  ---", "Hide in screen share [x]", "Quit Mivo (hidden)"}));
  quit->Show();
  version->Enable();
  toggle->Uncheck();
  EXPECT_FALSE(toggle->Checked());
  EXPECT_EQ(Menu().front(), "Version 1.0");
  EXPECT_EQ(Menu().back(), "Quit Mivo");
  EXPECT_EQ(Menu()[7], "Hide in screen share");
}

TEST_F(LoopTest, ClicksReachTheItemQueueAndCoalesce) {
  Start(false);
  MenuItemPtr item = AddMenuItem("Pause");
  Settle();
  auto& d = desktop::Desktop::Current();
  ASSERT_TRUE(d.ClickMenuItem("Pause"));
  ASSERT_TRUE(d.ClickMenuItem(item->id()));
  Settle();
  EXPECT_TRUE(item->ClickedCh->TryRecv().Ok());
  EXPECT_FALSE(item->ClickedCh->TryRecv().Ok());  // the second click found the first unread

  // A sub-item under a tag no item has is shown nowhere.
  MivoAddSubMenuItem(99, 77, "Lost", 0, 0);
  MivoSetItemTitle(99, "Renamed");
  EXPECT_EQ(Menu(), (std::vector<std::string>{"Pause"}));
  systray_menu_item_selected(1234);  // an unknown tag is ignored
}

// A tag is looked for in the top-level menu first, then in the submenus depth
// first in item order; the first match is the one changed.
TEST_F(LoopTest, TagsAreFoundTopLevelFirstThenDepthFirst) {
  Start(false);
  MivoAddMenuItem(1, "A", 0, 0);
  MivoAddSubMenuItem(1, 2, "B", 0, 0);
  MivoAddSubMenuItem(2, 7, "C", 0, 0);
  MivoAddSubMenuItem(1, 8, "G", 0, 0);
  MivoAddMenuItem(3, "D", 0, 0);
  MivoAddSubMenuItem(3, 7, "E", 0, 0);
  MivoAddMenuItem(8, "F", 0, 0);
  MivoSetItemTitle(8, "F2");  // the top-level F, not G met earlier in A's submenu
  MivoSetItemTitle(7, "C2");  // A's subtree comes before D's
  MivoAddSeparator(2);        // into B's existing submenu
  EXPECT_EQ(Menu(), (std::vector<std::string>{"A", "  B", "    C2", "    ---", "  G", "D", "  E", "F2"}));
}

TEST_F(LoopTest, WorkOnTheMainThreadRunsBeforeATitleAskedJustBefore) {
  Start(false);
  dispatch::MainQueue()->Sync([] {
    MivoSetTitle("paused");
    MivoAddMenuItem(50, "First", 0, 0);
    // The item is there already; the title still waits in the main queue.
    EXPECT_TRUE(desktop::Desktop::Current().Read([](const desktop::State& s) {
      return s.status_item.title.empty() && s.status_item.menu.size() == 1;
    }));
  });
  Settle();
  EXPECT_EQ(desktop::Desktop::Current().Read([](const desktop::State& s) { return s.status_item.title; }), "paused");
  const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
  SetTemplateIcon(std::vector<std::uint8_t>(std::begin(png), std::end(png)), true);
  Settle();
  EXPECT_TRUE(desktop::Desktop::Current().Read([](const desktop::State& s) {
    return s.status_item.image_bytes == 12 && s.status_item.image_template;
  }));
  SetTemplateIcon({'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}, true);
  Settle();
  EXPECT_EQ(desktop::Desktop::Current().Read([](const desktop::State& s) { return s.status_item.image_bytes; }), 0u);
}

TEST_F(LoopTest, QuitDeliversTheExitCallbackOnce) {
  Start(false);
  MivoQuit();
  MivoQuit();
  loop_.join();
  EXPECT_EQ(exits_.load(), 1);
  // The second quit's block waited for a loop: run it, and let the stop it
  // asks for end one empty run, as the next process start would.
  dispatch::MainLoop::RunPending();
  EXPECT_EQ(exits_.load(), 1);
  dispatch::MainLoop::Run();
}

// The daemon's clean-up after the loop has returned: work that stops a task
// which keeps waiting for the main queue (as a mode's indicator poll draws)
// and waits for it. The main queue is served meanwhile, so the task's next
// call is answered and the work ends.
TEST_F(LoopTest, AfterTheLoopWorkThatStopsATaskWaitingForTheMainQueueIsServed) {
  Start(true);
  std::atomic<bool> stop{false};
  std::atomic<int> drawn{0};
  std::thread poller([&] {
    while (!stop) {
      if (!dispatch::MainQueue()->Sync([&] { ++drawn; })) std::this_thread::yield();
    }
  });
  MivoQuit();
  loop_.join();
  bool answered = false;
  ServeMainQueueWhile([&] {
    const int before = drawn;
    for (int i = 0; i < 10000 && !answered; ++i) {
      answered = drawn > before;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop = true;
    poller.join();
  });
  EXPECT_TRUE(answered) << "nothing served the main queue while the work ran";
  EXPECT_FALSE(dispatch::MainLoop::IsRunning());
}

TEST_F(LoopTest, HeadlessRunsTheReadyCallbackAndShowsNothing) {
  Start(true);
  EXPECT_EQ(ready_.load(), 1);
  MenuItemPtr item = AddMenuItem("Pause");
  item->AddSubMenuItem("Sub");
  AddSeparator();
  SetTitle("paused");
  SetTemplateIcon({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0}, true);
  EXPECT_TRUE(Menu().empty());
  EXPECT_TRUE(desktop::Desktop::Current().Read([](const desktop::State& s) {
    return !s.status_item.exists && s.status_item.title.empty() && s.menu_items.empty();
  }));
  EXPECT_EQ(item->id(), 1);  // registered all the same
}

}  // namespace
}  // namespace mivo::systray::darwin
