/*
 * Covers the modes that work on areas of the screen: their default bindings, two derivations from
 * loaded settings, and the descriptors that tie TOML keys to members. Bisect builds on what the
 * recursive grid has: it extends the common region bindings with its own direction keys, and
 * RenderConfig expresses its look as a RecursiveGridConfig. AllKeysIncludingLayers goes the other
 * way and condenses a layered grid configuration into one string of distinct keys. Results are
 * returned by value, so callers may change them freely, while descriptors are built once and
 * shared by reference.
 */
#include "internal/config/regions.hpp"

#include <set>

#include "sorn/unicode/unicode.hpp"


namespace mivo::config {

// Returns a new map on every call, which lets BisectConfig::DefaultHotkeys add to it without
// affecting other users. The letter bindings here all need Shift, which leaves the plain letters
// free for a mode's own keys.
HotkeyMap DefaultRegionHotkeys() {
  return {
      {"Escape", {"idle"}},
      {"`", {"toggle-cursor-follow-selection"}},
      {"Space", {"action reset"}},
      {"Backspace", {"action backspace"}},
      {"Shift+L", {"action left_click"}},
      {"Shift+R", {"action right_click"}},
      {"Shift+M", {"action middle_click"}},
      {"Shift+I", {"action left_click --state down"}},
      {"Shift+U", {"action left_click --state up"}},
      {"Up", {"action move_mouse_relative --dx=0 --dy=-10"}},
      {"Down", {"action move_mouse_relative --dx=0 --dy=10"}},
      {"Left", {"action move_mouse_relative --dx=-10 --dy=0"}},
      {"Right", {"action move_mouse_relative --dx=10 --dy=0"}},
  };
}

// Adds one key per direction to the region bindings: h, j, k and l for the straight moves and y,
// u, b and n for the diagonals.
HotkeyMap BisectConfig::DefaultHotkeys() {
  HotkeyMap keys = DefaultRegionHotkeys();
  // None of these keys occurs in the region map, so the insert replaces nothing: 13 shared entries
  // and 8 new ones give 21. A key added to both places would make the result depend on how insert
  // treats an existing entry.
  keys.insert({
      {"h", {"action bisect --direction=left"}},
      {"j", {"action bisect --direction=down"}},
      {"k", {"action bisect --direction=up"}},
      {"l", {"action bisect --direction=right"}},
      {"y", {"action bisect --direction=up_left"}},
      {"u", {"action bisect --direction=up_right"}},
      {"b", {"action bisect --direction=down_left"}},
      {"n", {"action bisect --direction=down_right"}},
  });
  return keys;
}

// Collects the keys in order of first appearance, the base keys before those of the layers. With
// keys "uijk" and one layer "ikab" the result is "uijkab": i and k are already known and are
// skipped. A layer's depth plays no part, and an empty key string adds nothing.
std::string RecursiveGridConfig::AllKeysIncludingLayers() const {
  // The set decides what is new and the string keeps the order; the set alone would return the
  // keys sorted by code point.
  std::set<char32_t> seen;
  std::string out;
  auto add = [&](std::string_view keys) {
    // Walks code points rather than bytes, so a key outside ASCII is compared and appended whole
    // instead of being split into its UTF-8 bytes. Upper and lower case count as different keys.
    for (sorn::unicode::RuneIterator it(keys); !it.Done(); it.Next()) {
      // The second part of insert's result is true just for a code point not seen before, so one
      // call both tests and records it.
      if (seen.insert(it.Rune()).second) sorn::unicode::AppendRune(out, it.Rune());
    }
  };
  add(keys);
  for (const RecursiveGridLayerConfig& layer : layers) add(layer.keys);
  return out;
}

// Carries over three things from bisect: enabled, animation and ui. The other described fields are
// reset one by one because a new RecursiveGridConfig starts with its own defaults, and those would
// otherwise show through as if bisect had set them. A field added to RecursiveGridConfig needs a
// line here as well, or its default reaches the result.
RecursiveGridConfig BisectConfig::RenderConfig() const {
  RecursiveGridConfig out;
  out.enabled = enabled;
  out.capture_scope.clear();
  out.animation = animation;
  // Zero columns and rows, together with the empty keys, mean that the result describes no grid of
  // its own; code that divides by these counts must not be given this configuration.
  out.grid_cols = 0;
  out.grid_rows = 0;
  out.keys.clear();
  out.ui = ui;
  out.min_size_width = 0;
  out.min_size_height = 0;
  out.max_depth = 0;
  // Cleared along with the base keys, so AllKeysIncludingLayers on the result returns an empty
  // string.
  out.layers.clear();
  out.app_configs.clear();
  out.hotkeys.clear();
  return out;
}

// Built on first use and shared afterwards, like the other descriptors here. The string in each
// Field is the key written in the configuration, so changing one changes what users' files must
// contain.
const RecordDesc& GridUI::Descriptor() {
  using R = GridUI;
  static const RecordDesc desc = MakeRecord<R>(
      "GridUI",
      {
          Field<&R::font_size>("font_size"),
          Field<&R::font_family>("font_family"),
          Field<&R::border_width>("border_width"),
          Field<&R::background_color>("background_color"),
          Field<&R::text_color>("text_color"),
          Field<&R::matched_text_color>("matched_text_color"),
          Field<&R::matched_background_color>("matched_background_color"),
          Field<&R::matched_border_color>("matched_border_color"),
          Field<&R::border_color>("border_color"),
      });
  return desc;
}

// Besides the nested ui record, the section keeps its bindings under hotkeys, described through
// LoaderHotkeys like the other mode sections.
const RecordDesc& GridConfig::Descriptor() {
  using R = GridConfig;
  static const RecordDesc desc = MakeRecord<R>("GridConfig",
                                               {
                                                   Field<&R::enabled>("enabled"),
                                                   Field<&R::capture_scope>("capture_scope"),
                                                   Field<&R::characters>("characters"),
                                                   Field<&R::sublayer_keys>("sublayer_keys"),
                                                   Field<&R::max_label_length>("max_label_length"),
                                                   Field<&R::row_labels>("row_labels"),
                                                   Field<&R::col_labels>("col_labels"),
                                                   Field<&R::ui>("ui"),
                                                   Field<&R::live_match_update>("live_match_update"),
                                                   Field<&R::hide_unmatched>("hide_unmatched"),
                                                   Field<&R::prewarm_enabled>("prewarm_enabled"),
                                                   Field<&R::enable_gc>("enable_gc"),
                                                   Field<&R::app_configs>("app_configs"),
                                                   LoaderHotkeys<&R::hotkeys>("hotkeys", "hotkeys"),
                                               });
  return desc;
}

const RecordDesc& RecursiveGridAnimationConfig::Descriptor() {
  using R = RecursiveGridAnimationConfig;
  static const RecordDesc desc = MakeRecord<R>(
      "RecursiveGridAnimationConfig",
      {Field<&R::enabled>("enabled"), Field<&R::duration_ms>("duration_ms")});
  return desc;
}

// Describes one element of RecursiveGridConfig::layers. The depth is an ordinary field, so a
// layer's place in the list and its depth are separate facts.
const RecordDesc& RecursiveGridLayerConfig::Descriptor() {
  using R = RecursiveGridLayerConfig;
  static const RecordDesc desc = MakeRecord<R>("RecursiveGridLayerConfig",
                                               {
                                                   Field<&R::depth>("depth"),
                                                   Field<&R::grid_cols>("grid_cols"),
                                                   Field<&R::grid_rows>("grid_rows"),
                                                   Field<&R::keys>("keys"),
                                               });
  return desc;
}

const RecordDesc& RecursiveGridUI::Descriptor() {
  using R = RecursiveGridUI;
  static const RecordDesc desc = MakeRecord<R>(
      "RecursiveGridUI",
      {
          Field<&R::line_color>("line_color"),
          Field<&R::line_width>("line_width"),
          Field<&R::highlight_color>("highlight_color"),
          Field<&R::text_color>("text_color"),
          Field<&R::font_size>("font_size"),
          Field<&R::font_family>("font_family"),
          Field<&R::min_font_size>("min_font_size"),
          Field<&R::label_background>("label_background"),
          Field<&R::label_background_color>("label_background_color"),
          Field<&R::label_background_padding_x>("label_background_padding_x"),
          Field<&R::label_background_padding_y>("label_background_padding_y"),
          Field<&R::label_background_border_radius>("label_background_border_radius"),
          Field<&R::label_background_border_width>("label_background_border_width"),
          Field<&R::label_char>("label_char"),
          Field<&R::label_autohide_multiplier>("label_autohide_multiplier"),
          Field<&R::sub_key_preview>("sub_key_preview"),
          Field<&R::sub_key_preview_font_size>("sub_key_preview_font_size"),
          Field<&R::sub_key_preview_autohide_multiplier>("sub_key_preview_autohide_multiplier"),
          Field<&R::sub_key_preview_text_color>("sub_key_preview_text_color"),
          Field<&R::sub_key_preview_label_char>("sub_key_preview_label_char"),
      });
  return desc;
}

// The animation, ui and layers members use the record types described above. This list is also the
// one to compare with BisectConfig::RenderConfig, which assigns every field named here.
const RecordDesc& RecursiveGridConfig::Descriptor() {
  using R = RecursiveGridConfig;
  static const RecordDesc desc = MakeRecord<R>("RecursiveGridConfig",
                                               {
                                                   Field<&R::enabled>("enabled"),
                                                   Field<&R::capture_scope>("capture_scope"),
                                                   Field<&R::animation>("animation"),
                                                   Field<&R::grid_cols>("grid_cols"),
                                                   Field<&R::grid_rows>("grid_rows"),
                                                   Field<&R::keys>("keys"),
                                                   Field<&R::ui>("ui"),
                                                   Field<&R::min_size_width>("min_size_width"),
                                                   Field<&R::min_size_height>("min_size_height"),
                                                   Field<&R::max_depth>("max_depth"),
                                                   Field<&R::layers>("layers"),
                                                   Field<&R::app_configs>("app_configs"),
                                                   LoaderHotkeys<&R::hotkeys>("hotkeys", "hotkeys"),
                                               });
  return desc;
}

// Offers no grid size, keys, depth or layers: those exist for the recursive grid alone, and
// RenderConfig fills them with zero or empty values.
const RecordDesc& BisectConfig::Descriptor() {
  using R = BisectConfig;
  static const RecordDesc desc = MakeRecord<R>("BisectConfig",
                                               {
                                                   Field<&R::enabled>("enabled"),
                                                   Field<&R::capture_scope>("capture_scope"),
                                                   Field<&R::animation>("animation"),
                                                   Field<&R::ui>("ui"),
                                                   Field<&R::app_configs>("app_configs"),
                                                   LoaderHotkeys<&R::hotkeys>("hotkeys", "hotkeys"),
                                               });
  return desc;
}

const RecordDesc& MonitorSelectUI::Descriptor() {
  using R = MonitorSelectUI;
  static const RecordDesc desc = MakeRecord<R>(
      "MonitorSelectUI",
      {
          Field<&R::font_size>("font_size"),
          Field<&R::font_family>("font_family"),
          Field<&R::border_radius>("border_radius"),
          Field<&R::padding_x>("padding_x"),
          Field<&R::padding_y>("padding_y"),
          Field<&R::border_width>("border_width"),
          Field<&R::background_color>("background_color"),
          Field<&R::text_color>("text_color"),
          Field<&R::matched_text_color>("matched_text_color"),
          Field<&R::border_color>("border_color"),
          Field<&R::backdrop_color>("backdrop_color"),
          Field<&R::subtitle_font_size>("subtitle_font_size"),
          Field<&R::subtitle_font_family>("subtitle_font_family"),
          Field<&R::subtitle_text_color>("subtitle_text_color"),
      });
  return desc;
}

// Has no app_configs member, so the mode table leaves that accessor empty for monitor_select, and
// code walking the table must test the accessor before calling it.
const RecordDesc& MonitorSelectConfig::Descriptor() {
  using R = MonitorSelectConfig;
  static const RecordDesc desc = MakeRecord<R>("MonitorSelectConfig",
                                               {
                                                   Field<&R::enabled>("enabled"),
                                                   Field<&R::characters>("characters"),
                                                   Field<&R::ui>("ui"),
                                                   LoaderHotkeys<&R::hotkeys>("hotkeys", "hotkeys"),
                                               });
  return desc;
}

}  // namespace mivo::config
