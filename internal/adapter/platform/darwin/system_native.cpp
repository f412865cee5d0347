/*
 * Reads the appearance and keeps at most one observer of its changes. Starting and stopping are
 * queued to the main queue, which alone touches the token, so the token needs no lock.
 */
#include "internal/adapter/platform/darwin/system_native.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal/adapter/platform/darwin/exports.hpp"
#include "macshim/appkit/appkit.hpp"
#include "macshim/dispatch/dispatch.hpp"

namespace appkit = macshim::appkit;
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
    // Checked inside the queued task, not by the caller: two quick starts run one after the other,
    // and the second sees the first one's token.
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

}  // extern "C"
