// The focused application's accessibility element, for the native sources of
// this folder: the system-wide element's focused application, else the
// frontmost application of the workspace; an empty handle when there is
// none. Callable from any thread.
#pragma once

#include "macshim/ax/ax.hpp"

namespace mivo::darwin_native {

macshim::ax::Handle FocusedApplication();

}  // namespace mivo::darwin_native
