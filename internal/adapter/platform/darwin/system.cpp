/*
 * Wraps the native lookups, which hand out raw pointers and null for failure, into results that
 * own their data. Each lookup obtains an element, reads from it, copies what it needs and then
 * frees the native memory, while ElementRef returns the element on success and failure alike. The
 * appearance functions only pass the call on.
 */
#include "internal/adapter/platform/darwin/system.hpp"

#include <cstdlib>

#include "internal/adapter/accessibility/native/darwin/ax_native.hpp"
#include "internal/adapter/platform/darwin/system_native.hpp"

namespace mivo::platform::darwin {
namespace {

// One retained native element, given back on every way out.
class ElementRef {
 public:
  // Takes over the caller's reference; a null element is accepted and tested through operator
  // bool.
  explicit ElementRef(void* element) : element_(element) {}
  ~ElementRef() { MivoReleaseElement(element_); }
  // A copy would release the same element twice.
  ElementRef(const ElementRef&) = delete;
  ElementRef& operator=(const ElementRef&) = delete;
  void* get() const { return element_; }
  explicit operator bool() const { return element_ != nullptr; }

 private:
  void* element_;
};

// A string read from the application element of the process by read.
derrors::Result<std::string> ReadByPID(int pid, char* (*read)(void*), const char* failure) {
  const ElementRef app(MivoGetApplicationByPID(pid));
  if (!app) return derrors::Failf(derrors::kAccessibilityFailed, "failed to get application for PID %d", pid);
  char* s = read(app.get());
  // The failure text is a format with one %d for the pid, so 99999 gives "failed to get
  // application name for PID 99999".
  if (!s) return derrors::Failf(derrors::kAccessibilityFailed, failure, pid);
  std::string out(s);
  // The native string is freed only after its bytes were copied into out.
  MivoFreeString(s);
  return out;
}

}  // namespace

derrors::Result<int> FocusedApplicationPID() {
  const ElementRef app(MivoGetFocusedApplication());
  if (!app) return derrors::Failf(derrors::kAccessibilityFailed, "failed to get focused application");
  ElementInfoRecord* info = MivoGetElementInfo(app.get());
  if (!info) return derrors::Failf(derrors::kAccessibilityFailed, "failed to get element info");
  // Read before the record is freed on the next line.
  const int pid = info->pid;  // 0 when it cannot be read
  MivoFreeElementInfo(info);
  return pid;
}

derrors::Result<std::string> ApplicationNameByPID(int pid) {
  return ReadByPID(pid, &MivoGetApplicationName, "failed to get application name for PID %d");
}

derrors::Result<std::string> ApplicationBundleIDByPID(int pid) {
  return ReadByPID(pid, &MivoGetBundleIdentifier, "failed to get bundle ID for PID %d");
}

bool IsDarkMode() { return MivoIsDarkMode() != 0; }
void StartThemeObserver() { MivoStartThemeObserver(); }
void StopThemeObserver() { MivoStopThemeObserver(); }

void FreeCString(char* p) { std::free(p); }
void Free(void* p) { std::free(p); }

}  // namespace mivo::platform::darwin
