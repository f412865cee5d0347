// The system adapter's own platform functions: the focused application's
// process and an application's name and bundle identifier by process id,
// the appearance and its observer, and the release of native memory handed
// to the application. The lookups fail with ACCESSIBILITY_FAILED and a
// message naming what could not be read; nothing else here fails.
#pragma once

#include <string>

#include "internal/derrors/derrors.hpp"

namespace mivo::platform::darwin {

derrors::Result<int> FocusedApplicationPID();
derrors::Result<std::string> ApplicationNameByPID(int pid);
derrors::Result<std::string> ApplicationBundleIDByPID(int pid);

bool IsDarkMode();
// The observer delivers each change to the theme slot (SetThemeChangeHandler)
// on a task of its own. Both take effect on the main queue, in the order
// asked; starting twice keeps one observer.
void StartThemeObserver();
void StopThemeObserver();

// Release one native heap allocation; null does nothing.
void FreeCString(char* p);
void Free(void* p);

}  // namespace mivo::platform::darwin
