// A small program over the stand-in for black-box tests of its outside
// interfaces: it starts the desktop, record and control socket from the
// environment, sits in the event stream with a listen-only key tap that
// logs every key it sees ("tap" entries), prints "ready" and runs the main
// loop until its standard input closes. A fault starting up is printed on
// standard error and ends it with status 1.
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "macshim/desktop/desktop.hpp"
#include "macshim/desktop/session.hpp"
#include "macshim/dispatch/dispatch.hpp"
#include "macshim/dispatch/startthread.hpp"

int main() {
  using namespace macshim;
  dispatch::PinMainThread();
  auto session = desktop::StartFromEnvironment();
  if (!session) {
    std::fprintf(stderr, "%s\n", session.error().c_str());
    return 1;
  }
  desktop::Desktop& d = desktop::Desktop::Current();
  const std::uint64_t mask = desktop::MaskBit(desktop::EventType::kKeyDown) |
                             desktop::MaskBit(desktop::EventType::kKeyUp) |
                             desktop::MaskBit(desktop::EventType::kFlagsChanged);
  const auto tap = d.AddTap(desktop::TapLocation::kSession, true, mask, [&d](desktop::EventType type, desktop::EventRef e) {
    d.Journal("tap", {{"type", std::string(desktop::EventTypeName(type))}, {"keycode", e->keycode}});
    return e;
  });
  d.AttachTap(tap, true);
  std::thread stdin_watch;
  const bool watching = dispatch::StartThread(stdin_watch, [] {
    char buf[256];
    while (read(0, buf, sizeof buf) > 0) {
    }
    // Behind whatever the main queue holds, so every answered request has
    // passed the taps before the program ends.
    dispatch::MainQueue()->Async([] { dispatch::MainLoop::Stop(); });
  });
  if (!watching) {
    std::fprintf(stderr, "no thread to watch standard input\n");
    return 1;
  }
  dispatch::MainQueue()->Async([] {
    std::printf("ready\n");
    std::fflush(stdout);
  });
  dispatch::MainLoop::Run();
  stdin_watch.join();
  return 0;
}
