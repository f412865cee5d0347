#include "macshim/shimtest/shimtest.hpp"

#include <gtest/gtest.h>

#include "macshim/desktop/file.hpp"
#include "macshim/dispatch/dispatch.hpp"

namespace macshim::shimtest {

Stage::Stage() : Stage(desktop::DefaultDesktop()) {}

Stage::Stage(std::string_view desktop_json)
    : Stage([&] {
        auto state = desktop::ParseDesktop(desktop_json, "test desktop");
        EXPECT_TRUE(state.has_value()) << state.error();
        return state ? std::move(*state) : desktop::DefaultDesktop();
      }()) {}

Stage::Stage(desktop::State state) : clock_(dispatch::UseFakeClock()) {
  desktop().Reset(std::move(state));
  main_ = std::thread([] { dispatch::MainLoop::Run(); });
  while (!dispatch::MainLoop::IsRunning()) std::this_thread::yield();
}

Stage::~Stage() {
  Settle();
  dispatch::MainLoop::Stop();
  main_.join();
  desktop().Reset(desktop::State{});
  dispatch::UseRealClock();
}

void Stage::Settle() {
  // A block may queue more work elsewhere; WaitIdle covers all queues, and
  // the main loop keeps draining meanwhile.
  dispatch::MainQueue()->Sync([] {});
  dispatch::WaitIdle();
}

void Stage::Advance(dispatch::Duration d) {
  clock_->Advance(d);
  Settle();
}

}  // namespace macshim::shimtest
