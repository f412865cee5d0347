// The commented default configuration file. It is built once from the
// defaults themselves, so every value it writes is the default; the table
// below adds the comments a reader needs.
#include <algorithm>
#include <array>
#include <tuple>
#include <vector>

#include "internal/buildinfo/buildinfo.hpp"
#include "internal/config/loader/internal.hpp"

namespace mivo::loader {
namespace {

using config::FieldDesc;
using config::FieldKind;
using config::RecordDesc;

std::string ConfigReference() { return buildinfo::DocsURL("", "docs/reference/configuration.md"); }
std::string CLIReference() { return buildinfo::DocsURL("", "docs/reference/cli.md"); }
std::string PlatformReference() { return buildinfo::DocsURL("", "docs/reference/platform-support.md"); }

// The sections in the order the file lists them.
constexpr std::array<std::string_view, 22> kSectionOrder = {
    "general", "theme",  "hotkeys",        "macros",          "modes",        "hooks",
    "hints",   "grid",   "recursive_grid", "bisect",          "vim",          "virtual_pointer",
    "mouse_action_indicator", "monitor_select", "scroll", "mode_indicator", "sticky_modifiers",
    "smooth_cursor", "smooth_scroll", "held_repeat", "systray", "logging",
};

// Sub-tables a section writes before its others (which follow in declaration
// order): a mode's hotkeys come before its looks.
struct Leading {
  std::string_view section;
  // A section with one leading table leaves its other slot unfilled. The array length stays the
  // same for every section, and LeadingRank returns that length as the rank of the remaining
  // tables.
  std::array<std::string_view, 2> keys;
};
constexpr Leading kLeadingSubsections[] = {
    {"hints", {"hotkeys", "select_with"}},
    {"grid", {"hotkeys", ""}},
    {"recursive_grid", {"animation", "hotkeys"}},
    {"bisect", {"animation", "hotkeys"}},
};

// The position of a sub-table among its section's leading ones; past them
// for any other.
std::size_t LeadingRank(std::string_view section, std::string_view key) {
  // The index in keys is the rank: under recursive_grid, animation gives 0, hotkeys gives 1, and
  // ui falls out of the loop and gets 2.
  for (const Leading& l : kLeadingSubsections) {
    if (l.section != section) continue;
    for (std::size_t i = 0; i < l.keys.size(); ++i) {
      // An empty key is refused here so that it can never take the rank of an unfilled slot.
      if (!key.empty() && l.keys[i] == key) return i;
    }
  }
  return std::tuple_size_v<decltype(Leading::keys)>;
}

// Tables that the file shows only as a commented-out example.
bool CommentedOut(std::string_view path) { return path == "hints.select_with"; }

struct Note {
  std::string_view key;
  std::string_view text;
};

// Trailing comments of single keys.
constexpr Note kNotes[] = {
    {"hints.strategy", "axtree, vision, contour or segment"},
    {"hints.capture_scope", "window or screen"},
    {"grid.capture_scope", "window or screen"},
    {"recursive_grid.capture_scope", "window or screen"},
    {"bisect.capture_scope", "window or screen"},
    {"vim.capture_scope", "window or screen"},
    {"hints.label_direction", "normal or reverse"},
    {"hints.label_alternation", "none or halves"},
    {"hints.max_depth", "0 = unlimited"},
    {"hints.search_input_ui.position",
     "top_left, top_center, top_right, center, bottom_left, bottom_center or bottom_right"},
    {"grid.row_labels", "empty = inferred from the characters"},
    {"grid.col_labels", "empty = inferred from the characters"},
    {"grid.sublayer_keys", "empty = inferred from the characters"},
    {"logging.log_level", "debug, info, warn or error"},
    {"logging.log_file", "empty = the default log file"},
    {"logging.max_file_size", "megabytes"},
    {"logging.max_age", "days"},
    {"monitor_select.ui.backdrop_color", "empty = follows the theme"},
};

// The first match wins, from the most exact to the loosest: the full path in kNotes, then the
// key's name, then the value, then parts of the name. An entry in kNotes therefore overrides the
// general rules below it.
std::string NoteFor(const std::string& path, std::string_view key, const toml::node& value) {
  for (const Note& n : kNotes) {
    if (n.key == path) return std::string(n.text);
  }
  if (key.ends_with("_ms") || key == "max_duration" || key == "tap_max_duration") return "milliseconds";
  if (key == "font_family" || key == "subtitle_font_family") return "empty = the default font";
  // This check looks at the value and must stay ahead of the pixel rule: a padding key set to -1
  // is noted as automatic, and the same key set to 4 as pixels.
  if (const auto* i = value.as_integer(); i != nullptr && i->get() == -1) return "-1 = automatic";
  if (key.find("padding") != std::string_view::npos || key.find("width") != std::string_view::npos ||
      key.find("radius") != std::string_view::npos || key.find("font_size") != std::string_view::npos ||
      key.find("offset") != std::string_view::npos) {
    return "pixels";
  }
  return "";
}

// True for the kinds that get a [table] header of their own instead of a key = value line. Record
// asks twice, first to hold these fields back and then to collect them, so both passes split the
// fields the same way.
bool IsSection(const FieldDesc& f) {
  return f.kind == FieldKind::kRecord || f.kind == FieldKind::kStepMap || f.kind == FieldKind::kStringMap ||
         config::IsPerPlatform(f.kind);
}

// Keys the file leaves out or only shows commented out.
bool Skipped(const std::string& path, const FieldDesc& f) {
  // Colours stay out of the file, so a copy of it does not pin them. The one exception is the
  // backdrop, which is written with its note from kNotes.
  if (f.kind == FieldKind::kColor) return path != "monitor_select.ui.backdrop_color";
  if (f.kind == FieldKind::kRecordList) return true;  // app_configs lists, recursive-grid layers
  // Record writes these four keys by hand as commented-out deprecated lines. A path removed here
  // would show up a second time as a live key.
  return path == "general.exec_shell" || path == "general.exec_shell_args" ||
         path == "hints.on_mission_control_activated" || path == "hints.on_mission_control_deactivated";
}

// Builds the file text by appending to out, so the order of calls is the order of the file.
// Section and Record call each other down the tree of field descriptors, while Value, StepTable
// and Example write the lines at its ends. Nothing already written is revisited.
class Writer {
 public:
  std::string out;

  void Line(std::string_view text = {}) {
    out.append(text);
    out.push_back('\n');
  }

  void Title(std::string_view section) {
    Line();
    // The two characters of "# " plus 78 equals signs make a rule 80 columns wide.
    Line("# " + std::string(80 - 2, '='));
    Line("# [" + std::string(section) + "]");
    Line("# Reference: " + ConfigReference() + "#" + std::string(section));
    Line("# " + std::string(80 - 2, '='));
  }

  // Needs both names: the full path finds an exact note, while the bare key is what gets written
  // and what the general note rules look at.
  void Value(const std::string& path, std::string_view key, const toml::node& value, bool commented = false) {
    std::string line = std::string(commented ? "# " : "") + TOMLKeyText(key) + " = " + TOMLValueText(value);
    const std::string note = NoteFor(path, key, value);
    if (!note.empty()) line += "  # " + note;
    Line(line);
  }

  // Each binding is handed over as a TOML array, even when it has a single step. An empty map
  // leaves a bare header, which is why Section sends only filled maps here.
  void StepTable(const std::string& path, const config::StepMap& map) {
    Line();
    Line("[" + path + "]");
    for (const auto& [key, steps] : map) {
      toml::array a;
      for (const std::string& s : steps) a.push_back(s);
      Line(TOMLKeyText(key) + " = " + TOMLValueText(a));
    }
  }

  // Writes plain keys first and sub-tables second. TOML assigns a key to the nearest header above
  // it, so a plain key written after [hints.ui] would no longer belong to [hints]. The header
  // appears even when no plain key follows it.
  void Record(const RecordDesc& desc, const void* record, const std::string& path) {
    Line();
    Line("[" + path + "]");
    if (path == "general") {
      Line("# exec_shell = \"/bin/bash\"  # deprecated: use [general.shell]");
      Line("# exec_shell_args = [\"-lc\"]  # deprecated: use [general.shell]");
    }
    if (path == "hints") {
      Line("# on_mission_control_activated = []  # deprecated: use [hooks]");
      Line("# on_mission_control_deactivated = []  # deprecated: use [hooks]");
    }
    if (path == "vim.ui") {
      Line("# cursor_color, selection_color, match_color, container_color, status_background_color and");
      Line("# status_text_color follow [theme] unless set here.");
    }
    for (const FieldDesc& f : desc.fields) {
      const std::string sub = config::JoinPath(path, f.toml_key);
      if (f.toml_key.empty() || IsSection(f) || Skipped(sub, f)) continue;
      // The field is converted under a throwaway key, and one that yields no node is left out of
      // the file. The node belongs to holder, so it has to be written before holder goes out of
      // scope.
      toml::table holder;
      PutFieldValue(holder, "v", f, record);
      if (const toml::node* v = holder.get("v")) Value(sub, f.toml_key, *v);
    }
    std::vector<const FieldDesc*> sections;
    for (const FieldDesc& f : desc.fields) {
      if (f.toml_key.empty() || !IsSection(f) || Skipped(config::JoinPath(path, f.toml_key), f)) continue;
      sections.push_back(&f);
    }
    // The sort must be stable because all tables that do not lead share rank 2 and have to keep
    // their declaration order. For hints this gives hotkeys (0), select_with (1), then the rest. A
    // nested path such as vim.ui matches no leading entry, so nothing moves there.
    std::stable_sort(sections.begin(), sections.end(), [&](const FieldDesc* a, const FieldDesc* b) {
      return LeadingRank(path, a->toml_key) < LeadingRank(path, b->toml_key);
    });
    for (const FieldDesc* f : sections) Section(*f, record, config::JoinPath(path, f->toml_key));
  }

  // Here owner is the record that contains the field, not the field's own value. The record case
  // resolves the address of the nested record and passes that on as the next owner.
  void Section(const FieldDesc& f, const void* owner, const std::string& path) {
    switch (f.kind) {
      case FieldKind::kRecord:
        Record(*f.record, f.Address(owner), path);
        return;
      case FieldKind::kStepMap: {
        const auto& map = f.Ref<config::StepMap>(owner);
        // Only an empty map reaches the example below. CommentedOut is not consulted for a filled
        // one, so default steps in hints.select_with would be written as a live table.
        if (!map.empty()) return StepTable(path, map);
        Line();
        Line((CommentedOut(path) ? "# [" : "[") + path + "]");
        Example(path);
        return;
      }
      case FieldKind::kStringMap:
        Line();
        Line("[" + path + "]");
        Example(path);
        return;
      // From Record, only the per-platform kinds arrive here, as IsSection lets no other kind past
      // the cases above. The conversion must yield a table, whose entries become the keys under
      // the header.
      default: {
        toml::table holder;
        PutFieldValue(holder, "v", f, owner);
        Line();
        Line("[" + path + "]");
        for (const auto& [k, v] : *holder.get("v")->as_table()) Value(path + "." + std::string(k.str()), k.str(), v);
        return;
      }
    }
  }

  // Chosen by the exact path, with a general hotkey example for every other table. The lines are
  // comments, so the table above them still loads as empty.
  void Example(const std::string& path) {
    if (path == "hints.select_with") {
      Line("# Steps run instead of the chosen action when these modifiers are held as the label completes:");
      Line("# Shift = \"action right_click\"");
    } else if (path == "vim.keymaps.normal") {
      Line("# \"<leader>w\" = \"w\"");
    } else if (path == "vim.keymaps.visual") {
      Line("# \"<leader>y\" = \"y\"");
    } else if (path == "vim.hotkeys") {
      Line("# Keys taken away from vim mode and bound to steps:");
      Line("# \"Ctrl+C\" = \"idle\"");
    } else {
      Line("# \"Shift+A\" = \"action left_click\"");
    }
  }

  // These sections appear only as comments, their headers included, so loading the file defines no
  // macro, mode or hook.
  void CommentedExamples(std::string_view section) {
    if (section == "macros") {
      Title("macros");
      Line("# A macro is a named list of steps; \"$1\", \"$2\" ... are its arguments.");
      Line("# [macros]");
      Line("# click_twice = [\"action left_click\", \"action left_click\"]");
    } else if (section == "modes") {
      Title("modes");
      Line("# A declared mode with its own keys, entered from a global binding:");
      Line("# [modes.window]");
      Line("# indicator = \"Window\"");
      Line("#");
      Line("# [modes.window.hotkeys]");
      Line("# Escape = \"idle\"");
      Line("# H = \"action move_mouse_relative --dx=-50 --dy=0\"");
      Line("#");
      Line("# [hotkeys]");
      Line("# \"Primary+Shift+W\" = \"mode window\"");
    } else if (section == "hooks") {
      Title("hooks");
      Line("# Steps run when something happens. Every hook sees MIVO_EVENT; mode hooks see MIVO_MODE and");
      Line("# MIVO_REASON, on_select sees MIVO_ACTION, MIVO_X, MIVO_Y and MIVO_MODIFIERS, on_app_focus sees");
      Line("# MIVO_BUNDLE_ID, on_monitor_move sees MIVO_MONITOR. The Mission Control hooks need");
      Line("# hints.detect_mission_control; on_screen_share_hide needs general.hide_overlay_in_screen_share.");
      Line("# [hooks]");
      // Hook names come from the descriptor, so a hook added there is listed without a change
      // here. For on_quit the line reads # on_quit = "exec echo on_quit".
      for (const FieldDesc& f : config::HooksConfig::Descriptor().fields) {
        Line("# " + f.toml_key + " = \"exec echo " + f.toml_key + "\"");
      }
    }
  }
};

std::string BuildTemplate() {
  Writer w;
  w.Line("# Mivo configuration");
  w.Line("# Copy this file to ~/.config/mivo/config.toml (or $XDG_CONFIG_HOME/mivo/config.toml) to customise it.");
  w.Line("# Configuration reference: " + ConfigReference());
  w.Line("# Command-line reference: " + CLIReference());
  w.Line("# font_family takes an installed font family name or a generic alias (system, monospace ...);");
  w.Line("# see " + PlatformReference() + " for what each platform offers.");

  config::Config defaults = config::DefaultConfigForDecoding();
  // The one value set apart from the built-in defaults: loading the file gives a border of 0. The
  // DefaultFile test applies the same override to what it expects, so the two must change
  // together.
  defaults.monitor_select.ui.border_width = 0;
  const RecordDesc& root = config::Config::Descriptor();
  // Only names in kSectionOrder are visited, so a new top-level section stays out of the file
  // until it is added there.
  for (std::string_view section : kSectionOrder) {
    if (section == "macros" || section == "modes" || section == "hooks") {
      w.CommentedExamples(section);
      continue;
    }
    const FieldDesc* f = root.FindTOMLKey(section);
    // A listed name that the root record does not know is passed over before its title is written.
    if (f == nullptr) continue;
    w.Title(section);
    if (section == "hotkeys") {
      // The bindings sit in a member of the hotkeys record, but in the file they belong directly
      // under [hotkeys], so the map is written without going through Record.
      w.StepTable("hotkeys", defaults.hotkeys.bindings);
    } else if (section == "mode_indicator") {
      // An empty header first, then the per-mode tables and the ui table.
      w.Section(*f, &defaults, std::string(section));
    } else {
      w.Section(*f, &defaults, std::string(section));
    }
  }
  return w.out;
}

}  // namespace

// The text is built on the first call and kept in a function-local static, whose initialisation
// C++ makes thread-safe. Callers share one string by reference.
const std::string& DefaultConfigTemplate() {
  static const std::string text = BuildTemplate();
  return text;
}

}  // namespace mivo::loader
