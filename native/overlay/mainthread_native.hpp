// The three ways an entry point reaches the main thread (see
// overlay_native.hpp): wait, at once or queued, queued.
#pragma once

#include <functional>

namespace mivo::native::overlay {

// On the main thread at once; elsewhere through the main queue, waiting;
// true once it has run. False, without running it, once the main loop has
// returned and nothing serves the main queue: the process is ending.
bool RunWait(const std::function<void()>& work);
// On the main thread at once; elsewhere through the main queue.
void RunAtOnceOrQueued(std::function<void()> work);
// Always through the main queue.
void RunQueued(std::function<void()> work);

}  // namespace mivo::native::overlay
