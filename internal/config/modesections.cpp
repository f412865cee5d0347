/*
 * Builds a compile-time table of accessors into Config, one row per built-in mode, and offers it
 * whole as a span or row by row through a lookup by name. A caller picks a row, tests whether an
 * accessor is set, then calls it with the Config to read or change. The table holds no
 * configuration values, so the same row works for any Config instance.
 */
#include "internal/config/modesections.hpp"

#include <array>
#include <type_traits>

namespace mivo::config {
namespace {

// Both arguments are template parameters, so the lambda captures nothing and converts to the plain
// function pointer in ConfigMember. T follows the member's type, so a row naming a member of the
// wrong type does not compile.
template <auto Section, auto Member>
constexpr auto Reach() {
  using T = std::remove_reference_t<decltype((std::declval<Config&>().*Section).*Member)>;
  return ConfigMember<T>{[](Config& c) -> T* { return &((c.*Section).*Member); }};
}

template <auto Member>
constexpr auto Indicator() {
  return Reach<&Config::mode_indicator, Member>();
}

using MI = ModeIndicatorConfig;

// Rows are positional and must follow the field order of ModeSection; {} leaves an accessor null.
constexpr std::array kSections = {
    ModeSection{"hints", Reach<&Config::hints, &HintsConfig::hotkeys>(),
                Reach<&Config::hints, &HintsConfig::app_configs>(), Reach<&Config::hints, &HintsConfig::enabled>(),
                Indicator<&MI::hints>(), true},
    ModeSection{"grid", Reach<&Config::grid, &GridConfig::hotkeys>(), Reach<&Config::grid, &GridConfig::app_configs>(),
                Reach<&Config::grid, &GridConfig::enabled>(), Indicator<&MI::grid>(), true},
    ModeSection{"recursive_grid", Reach<&Config::recursive_grid, &RecursiveGridConfig::hotkeys>(),
                Reach<&Config::recursive_grid, &RecursiveGridConfig::app_configs>(),
                Reach<&Config::recursive_grid, &RecursiveGridConfig::enabled>(), Indicator<&MI::recursive_grid>(),
                true},
    ModeSection{"bisect", Reach<&Config::bisect, &BisectConfig::hotkeys>(),
                Reach<&Config::bisect, &BisectConfig::app_configs>(), Reach<&Config::bisect, &BisectConfig::enabled>(),
                Indicator<&MI::bisect>(), true},
    ModeSection{"scroll", Reach<&Config::scroll, &ScrollConfig::hotkeys>(),
                Reach<&Config::scroll, &ScrollConfig::app_configs>(), {}, Indicator<&MI::scroll>(), true},
    ModeSection{"monitor_select", Reach<&Config::monitor_select, &MonitorSelectConfig::hotkeys>(), {},
                Reach<&Config::monitor_select, &MonitorSelectConfig::enabled>(), Indicator<&MI::monitor_select>(),
                false},
    ModeSection{"vim", Reach<&Config::vim, &VimConfig::hotkeys>(), Reach<&Config::vim, &VimConfig::app_configs>(),
                Reach<&Config::vim, &VimConfig::enabled>(), Indicator<&MI::vim>(), true},
};

}  // namespace

std::span<const ModeSection> ModeSections() { return kSections; }

// The result points into static storage, so it stays valid and equals the address of the row seen
// through ModeSections().
const ModeSection* FindModeSection(std::string_view name) {
  for (const ModeSection& section : kSections) {
    if (section.name == name) return &section;
  }
  return nullptr;
}

}  // namespace mivo::config
