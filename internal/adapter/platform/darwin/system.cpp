#include "internal/adapter/platform/darwin/system.hpp"

#include <cstdlib>

#include "internal/adapter/platform/darwin/system_native.hpp"

namespace mivo::platform::darwin {
namespace {

// Takes over a native string.
derrors::Result<std::string> Adopt(char* s, const char* failure, int pid) {
  if (!s) return derrors::Failf(derrors::kAccessibilityFailed, failure, pid);
  std::string out(s);
  FreeCString(s);
  return out;
}

}  // namespace

derrors::Result<int> FocusedApplicationPID() {
  int pid = 0;
  if (!MivoFocusedApplicationPID(&pid)) {
    return derrors::Failf(derrors::kAccessibilityFailed, "failed to get focused application");
  }
  return pid;
}

derrors::Result<std::string> ApplicationNameByPID(int pid) {
  return Adopt(MivoCopyApplicationNameForPID(pid), "failed to get application name for PID %d", pid);
}

derrors::Result<std::string> ApplicationBundleIDByPID(int pid) {
  return Adopt(MivoCopyBundleIDForPID(pid), "failed to get bundle ID for PID %d", pid);
}

bool IsDarkMode() { return MivoIsDarkMode() != 0; }
void StartThemeObserver() { MivoStartThemeObserver(); }
void StopThemeObserver() { MivoStopThemeObserver(); }

void FreeCString(char* p) { std::free(p); }
void Free(void* p) { std::free(p); }

}  // namespace mivo::platform::darwin
