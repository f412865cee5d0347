// Keyboard capture end to end, as the daemon wires it: the real main loop
// runs on this process's main thread over the stand-in, started with its
// control socket, and another thread types into it through that socket as
// a person's tools would. A global hotkey starts a "mode" (it switches the
// mode tap on), the mode's keys reach the key handler, Escape ends it, and
// keys outside the mode reach the application.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/adapter/eventtap/adapter.hpp"
#include "internal/adapter/hotkeys/hotkeys.hpp"
#include "internal/adapter/platform/darwin/slots.hpp"
#include "macshim/desktop/desktop.hpp"
#include "macshim/desktop/session.hpp"
#include "macshim/dispatch/dispatch.hpp"

namespace mivo::eventtap {
namespace {

using ::testing::ElementsAre;
namespace desktop = macshim::desktop;
namespace dispatch = macshim::dispatch;

// One connection to the control socket: a request line, its reply line.
class Control {
 public:
  explicit Control(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    connected_ = fd_ >= 0 && connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Control() {
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return connected_; }
  std::string Ask(const std::string& request) {
    const std::string line = request + "\n";
    if (send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return "";
    std::string reply;
    char c;
    while (read(fd_, &c, 1) == 1 && c != '\n') reply += c;
    return reply;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// What the hotkey and the key handler saw; the typing thread waits on it.
struct Seen {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> keys;
  int presses = 0, releases = 0;
  bool mode = false;

  template <class Pred>
  bool Await(Pred pred) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10), pred);
  }
};

TEST(KeyboardCapture, TypedKeysReachAHotkeyAndTheModeTapOnTheMainLoop) {
  dispatch::PinMainThread();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("mivo-capture-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string control = (dir / "control.sock").string();
  auto session = desktop::Start(desktop::Environment{.control_path = control});
  ASSERT_TRUE(session) << session.error();
  desktop::Desktop& d = desktop::Desktop::Current();

  Seen seen;
  std::shared_ptr<Adapter> adapter;
  const ctx::Context c;
  // The mode handler's part: every key string, and Escape ends the mode.
  auto tap = NewEventTap(
      [&](const std::string& key) {
        std::scoped_lock lock(seen.mu);
        seen.keys.push_back(key);
        if (key == "Escape") {
          ASSERT_TRUE(adapter->Disable(c));
          adapter->SetStickyModifierToggle(false);
          // As on the way in: the tap is switched off by the main queue, so
          // the next key typed cannot reach it once that has run.
          dispatch::MainQueue()->Sync([] {});
          seen.mode = false;
        }
        seen.cv.notify_all();
      },
      nullptr);
  ASSERT_NE(tap, nullptr);
  adapter = NewAdapter(tap, nullptr);
  auto hotkeys = hotkeys::NewManager(nullptr);
  auto registrar = std::dynamic_pointer_cast<ports::HotkeyReleaseRegistrar>(hotkeys);
  ASSERT_NE(registrar, nullptr);
  // The binder's part: the hotkey opens the mode.
  ASSERT_TRUE(registrar->RegisterWithRelease(
      "Cmd+Shift+Space",
      [&] {
        ASSERT_TRUE(adapter->Enable(c));
        adapter->SetStickyModifierToggle(true);
        // The tap is switched on by the main queue: once that has run, the
        // mode's first key cannot slip past it.
        dispatch::MainQueue()->Sync([] {});
        std::scoped_lock lock(seen.mu);
        ++seen.presses;
        seen.mode = true;
        seen.cv.notify_all();
      },
      [&] {
        std::scoped_lock lock(seen.mu);
        ++seen.releases;
        seen.cv.notify_all();
      }));
  adapter->SetHotkeys({"Cmd+Shift+Space"});
  ASSERT_TRUE(adapter->Disable(c));  // idle until a mode starts

  std::vector<std::string> replies;
  std::thread person([&] {
    Control socket(control);
    if (!socket.connected()) {
      ADD_FAILURE() << "no control socket at " << control;
    } else {
      replies.push_back(socket.Ask(R"({"op": "type", "text": "a"})"));
      replies.push_back(socket.Ask(R"({"op": "key", "key": "Cmd+Shift+Space"})"));
      EXPECT_TRUE(seen.Await([&] { return seen.mode && seen.releases == 1; }));
      replies.push_back(socket.Ask(R"({"op": "type", "text": "Hi"})"));
      replies.push_back(socket.Ask(R"({"op": "key", "key": "Escape"})"));
      EXPECT_TRUE(seen.Await([&] { return !seen.mode; }));
      replies.push_back(socket.Ask(R"({"op": "type", "text": "b"})"));
    }
    // Behind whatever the main queue holds, so every key has passed the taps.
    dispatch::MainQueue()->Async([] { dispatch::MainLoop::Stop(); });
  });
  dispatch::MainLoop::Run();
  person.join();

  for (const std::string& reply : replies) EXPECT_EQ(reply, R"({"ok":true})");
  EXPECT_EQ(seen.presses, 1);
  EXPECT_EQ(seen.releases, 1);
  // The hotkey's own modifiers report no sticky releases in the mode; the
  // Shift typed for "H" does.
  // Escape's release may pass before or after the tap goes off, and so
  // reach the handler on the tap's thread even now: the keys are read once,
  // under the lock.
  std::vector<std::string> keys;
  {
    std::scoped_lock lock(seen.mu);
    keys = seen.keys;
  }
  if (!keys.empty() && keys.back() == "__keyup_Escape") keys.pop_back();
  EXPECT_THAT(keys, ElementsAre("__modifier_shift_down", "Shift+H", "__keyup_h", "__modifier_shift_up", "i",
                                     "__keyup_i", "Escape"));
  // Outside the mode the letters reached the editor; inside it they did not.
  std::vector<std::string> downs;
  for (const desktop::LogEntry& e : d.Log("event")) {
    if (e.Text("type") == "keyDown") downs.push_back(std::to_string(e.Int("keycode")) + " " + e.Text("fate"));
  }
  EXPECT_THAT(downs, ElementsAre("0 delivered", "49 swallowed", "4 swallowed", "34 swallowed", "53 swallowed",
                                 "11 delivered"));

  adapter->Destroy();
  hotkeys->UnregisterAll();
  platform::darwin::WaitForDeliveries();
  dispatch::MainLoop::RunPending();  // the native teardown queued on the main queue
  EXPECT_TRUE(d.Taps().empty());
  session->reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace mivo::eventtap
