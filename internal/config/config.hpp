// The whole configuration tree: one record per TOML table, with every
// default in the records' member initialisers. A Config is plain data; a
// copy is complete and independent.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "internal/config/general.hpp"
#include "internal/config/hints.hpp"
#include "internal/config/pointer.hpp"
#include "internal/config/regions.hpp"
#include "internal/domain/grid/labels.hpp"

namespace mivo::config {

struct Config {
  GeneralConfig general;
  ThemeConfig theme;
  HotkeysConfig hotkeys;  // the [hotkeys] table, read by the loader
  StepMap macros;
  std::map<std::string, CustomModeConfig> modes;
  HooksConfig hooks;
  HintsConfig hints;
  GridConfig grid;
  RecursiveGridConfig recursive_grid;
  BisectConfig bisect;
  VimConfig vim;
  MonitorSelectConfig monitor_select;
  VirtualPointerConfig virtual_pointer;
  MouseActionConfig mouse_action;  // [mouse_action_indicator]
  ScrollConfig scroll;
  ModeIndicatorConfig mode_indicator;
  StickyModifiersConfig sticky_modifiers;
  LoggingConfig logging;
  SmoothCursorConfig smooth_cursor;
  SmoothScrollConfig smooth_scroll;
  HeldRepeatConfig held_repeat;
  SystrayConfig systray;
  std::vector<AppConfig> app_configs;

  // The grid's alphabet: grid.characters as written unless blank, else
  // hints.hint_characters.
  std::string GridCharacters() const;
  // What the grid mode asks a grid for; the caller sets the display scale.
  grid::Options GridOptions() const;
  // The row alphabet built from the grid's alphabet alone.
  std::string InferredGridKeys() const;
  // Fills grid.row_labels and grid.col_labels: written ones upper-cased,
  // empty ones the alphabet built from the grid's characters.
  void ResolveGridLabels();
  // Fills a blank grid.sublayer_keys with InferredGridKeys().
  void ResolveSublayerKeys();

  static const RecordDesc& Descriptor();
  bool operator==(const Config&) const = default;
};

// Every section with its defaults, before anything is derived. The menu-bar
// targets of hints are empty here.
Config NewDefaultConfig();

// This platform's defaults, the base a file is decoded over: the defaults
// with the five menu-bar targets appended. Not derived.
Config PlatformDefaultConfig();

// The written configuration when nothing was loaded; equal to
// PlatformDefaultConfig on this platform.
Config DefaultConfigForDecoding();

}  // namespace mivo::config
