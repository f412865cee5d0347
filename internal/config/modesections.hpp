// The built-in modes' sections of the configuration as one table: each mode's
// name (its section key and its word in mode commands), its hotkey table, its
// per-application entries, its enabled flag and its indicator. Every walk over
// "each built-in mode" reads this table in its order (hints, grid,
// recursive_grid, bisect, scroll, monitor_select, vim: the order modes are
// listed to the user); custom modes ([modes.<name>]) are not in it. The table
// is immutable and safe to read from any thread.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "internal/config/config.hpp"

namespace mivo::config {

// Typed access to one member inside a Config; empty where a section has no
// such member.
template <class T>
struct ConfigMember {
  T* (*reach)(Config& config) = nullptr;

  explicit operator bool() const { return reach != nullptr; }
  T& operator()(Config& config) const { return *reach(config); }
  // Reaching a member only forms a pointer, so reading through a const
  // Config is sound.
  const T& operator()(const Config& config) const { return *reach(const_cast<Config&>(config)); }
};

struct ModeSection {
  std::string_view name;
  ConfigMember<HotkeyMap> hotkeys;
  ConfigMember<std::vector<AppConfig>> app_configs;  // empty for monitor_select
  ConfigMember<bool> enabled;                        // empty for scroll, which is always on
  ConfigMember<ModeIndicatorModeConfig> indicator;   // its entry in [mode_indicator]
  // Whether a global hotkey whose single step begins with the mode's name
  // launches it (every mode but monitor_select): a user's launcher replaces
  // the default ones, and a disabled mode loses its launchers.
  bool launcher = false;
};

std::span<const ModeSection> ModeSections();
// The section of a built-in mode, by exact name; null for any other name.
const ModeSection* FindModeSection(std::string_view name);

}  // namespace mivo::config
