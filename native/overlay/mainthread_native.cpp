/*
 * Thin wrappers over the main dispatch queue that let a caller block until the work has run, run
 * it inline when already on the main thread, or defer it.
 */
#include "native/overlay/mainthread_native.hpp"

#include "macshim/dispatch/dispatch.hpp"

namespace mivo::native::overlay {

namespace dispatch = macshim::dispatch;

bool RunWait(const std::function<void()>& work) { return dispatch::MainQueue()->Sync(work); }

void RunAtOnceOrQueued(std::function<void()> work) {
  if (dispatch::IsMainThread()) {
    work();
    return;
  }
  dispatch::MainQueue()->Async(std::move(work));
}

void RunQueued(std::function<void()> work) { dispatch::MainQueue()->Async(std::move(work)); }

}  // namespace mivo::native::overlay
