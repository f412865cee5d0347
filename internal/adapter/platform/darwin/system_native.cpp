#include "internal/adapter/platform/darwin/system_native.hpp"

#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal/strutil/strutil.hpp"
#include "internal/adapter/platform/darwin/exports.hpp"
#include "internal/adapter/platform/darwin/focus_native.hpp"
#include "macshim/appkit/appkit.hpp"
#include "macshim/ax/ax.hpp"
#include "macshim/dispatch/dispatch.hpp"

namespace appkit = macshim::appkit;
namespace ax = macshim::ax;
namespace dispatch = macshim::dispatch;

namespace {

// The registered theme observer's token; 0 for none. Main queue only.
std::uint64_t g_theme_observer = 0;

}  // namespace

extern "C" {

int MivoIsDarkMode() {
  if (const std::optional<bool> dark = appkit::EffectiveAppearanceIsDark()) return *dark ? 1 : 0;
  return appkit::UserDefaultString("AppleInterfaceStyle") == std::optional<std::string>("Dark") ? 1 : 0;
}

void MivoStartThemeObserver() {
  dispatch::MainQueue()->Async([] {
    if (g_theme_observer != 0) return;
    g_theme_observer = appkit::ObserveEffectiveAppearance([] { handleThemeChanged(MivoIsDarkMode()); });
  });
}

void MivoStopThemeObserver() {
  dispatch::MainQueue()->Async([] {
    if (g_theme_observer == 0) return;
    appkit::RemoveObserver(g_theme_observer);
    g_theme_observer = 0;
  });
}

int MivoFocusedApplicationPID(int* pid) {
  if (!pid) return 0;
  const ax::Handle app = mivo::darwin_native::FocusedApplication();
  if (!app.get()) return 0;
  pid_t p = 0;
  if (ax::GetPid(app.get(), &p) != ax::err::kSuccess) return 0;
  *pid = static_cast<int>(p);
  return 1;
}

char* MivoCopyApplicationNameForPID(int pid) {
  const ax::Handle app(ax::CreateApplication(static_cast<pid_t>(pid)));
  if (!app.get()) return nullptr;
  ax::Value title;
  if (ax::CopyAttributeValue(app.get(), "AXTitle", &title) != ax::err::kSuccess) return nullptr;
  const std::string* s = title.As<std::string>();
  return s ? mivo::strutil::MallocCopy(*s) : nullptr;
}

char* MivoCopyBundleIDForPID(int pid) {
  const auto app = appkit::RunningApplicationWithPid(static_cast<pid_t>(pid));
  if (!app || app->bundle_id.empty()) return nullptr;
  return mivo::strutil::MallocCopy(app->bundle_id);
}

}  // extern "C"
