/*
 * Holds one static table that ties each event name to a description and to the variables a hook of
 * that event can read. Each variable carries its own small reader function, so `Event::Env` needs
 * no switch over event names: it finds the entry, runs the readers in the entry's order and skips
 * those that give nothing. The other functions hand out copies or views of the same table, so the
 * lists of names, the hook keys and the exported environment cannot drift apart. The table is
 * built on first use and is constant from then on, which is why no lock appears here.
 */
#include "internal/domain/event/catalog.hpp"

#include <array>

namespace mivo::event {
namespace {

// Turns an empty field into "unset", so `Env` leaves the variable out instead of exporting `NAME=`
// with nothing behind it. A hook can then tell the two cases apart.
std::optional<std::string> NonEmpty(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

std::string BoolText(bool b) { return b ? "true" : "false"; }

constexpr Variable kEventVar{"MIVO_EVENT", "The event, such as `mode_enter`",
                         [](const Event& e) -> std::optional<std::string> { return e.name; }};
constexpr Variable kModeVar{"MIVO_MODE", "The mode, named as `mivo status` names it",
                        [](const Event& e) { return NonEmpty(e.mode); }};
constexpr Variable kReasonVar{
    "MIVO_REASON",
    "`completed` after a selection, `switched` when another mode opens in its place, else `canceled`",
    [](const Event& e) { return NonEmpty(e.reason); }};
constexpr Variable kActionVar{
    "MIVO_ACTION",
    "The action the selection ran, such as `left_click`, or `left_click,left_click` for a chain, or "
    "`snap` for a snap. `on_mode_exit` sees it only when `MIVO_REASON` is `completed`. Unset when it "
    "ran none, such as for a binding with no `--action`",
    [](const Event& e) { return NonEmpty(e.action); }};
constexpr Variable kBundleIdVar{"MIVO_BUNDLE_ID", "The application, as `bundle_id` names it",
                            [](const Event& e) { return NonEmpty(e.bundle_id); }};
// A bool has no unset state, so this is exported for every event that lists it. A publisher that
// leaves `ok` alone yields `MIVO_OK=false`.
constexpr Variable kOkVar{"MIVO_OK", "`true` or `false`",
                      [](const Event& e) -> std::optional<std::string> { return BoolText(e.ok); }};
constexpr Variable kOnVar{"MIVO_ON", "`true` when switched on, else `false`",
                      [](const Event& e) -> std::optional<std::string> { return BoolText(e.on); }};
// An empty slot leaves the variable unset. The text `default` is not filled in here, so it has to
// arrive in the event.
constexpr Variable kSlotVar{"MIVO_SLOT", "The cursor slot, `default` when none was named",
                        [](const Event& e) { return NonEmpty(e.slot); }};
// Zero is a real coordinate, so it is exported as `0` rather than treated as missing; -12 becomes
// `-12`.
constexpr Variable kXVar{"MIVO_X", "The x of the position saved, or of the point selected",
                     [](const Event& e) -> std::optional<std::string> { return std::to_string(e.point.x); }};
constexpr Variable kYVar{"MIVO_Y", "The y of the position saved, or of the point selected",
                     [](const Event& e) -> std::optional<std::string> { return std::to_string(e.point.y); }};
// Bypasses `NonEmpty` on purpose: an empty set is news here, since it tells the hook that the last
// modifier was released. It is exported as `MIVO_MODIFIERS=`.
constexpr Variable kModifiersVar{
    "MIVO_MODIFIERS",
    "The set held now, such as `cmd,shift`, in the spelling `--modifier` takes. Empty when none is",
    [](const Event& e) -> std::optional<std::string> { return e.modifiers; }};
constexpr Variable kMonitorVar{"MIVO_MONITOR", "The display, as `move_monitor --name` takes it",
                           [](const Event& e) { return NonEmpty(e.monitor); }};

// The order of entries is the catalogue order that `Catalog` and `All` return, and the order
// inside each inner list is the order in which `Env` exports. A new entry also needs `kEventCount`
// raised and its name added to the test's list.
const std::vector<Spec>& Entries() {
  static const std::vector<Spec> entries = {
      {kModeEnter, "A mode opens", {kModeVar}},
      {kModeExit, "A mode closes, including on the way into another one", {kModeVar, kReasonVar, kActionVar}},
      {kSelect,
       "A step you take moves a mode's target, such as a hint label, a grid cell or a recursive grid "
       "level, or a `snap` moves the cursor",
       {kModeVar, kActionVar, kXVar, kYVar}},
      {kAppFocus, "Another application comes to the front", {kBundleIdVar}},
      {kEnable, "Mivo resumes, such as on `mivo start`", {}},
      {kDisable, "Mivo pauses, such as on `mivo stop`", {}},
      {kConfigReload, "A config reload finishes, whether or not the new file loaded", {kOkVar}},
      {kMissionControlActivated, "Mission Control opens. macOS only, needs `hints.detect_mission_control`", {}},
      {kMissionControlDeactivated, "Mission Control closes. macOS only, needs `hints.detect_mission_control`",
       {}},
      {kScrollInvert, "Scroll inversion switches on or off", {kOnVar}},
      {kScreenShareHide,
       "`toggle-screen-share` switches on or off. macOS and Windows only, since nothing hides the overlay on "
       "Linux",
       {kOnVar}},
      {kCursorSave, "`save_cursor_pos` saves a position", {kSlotVar, kXVar, kYVar}},
      {kCursorRestore, "`restore_cursor_pos` takes a saved position, which empties its slot", {kSlotVar}},
      {kStickyModifiers, "A sticky modifier is armed or released. Needs `sticky_modifiers.enabled`",
       {kModifiersVar}},
      {kMonitorMove, "`move_monitor` or `monitor_select` moves the cursor to another display", {kMonitorVar}},
      {kScreenChange, "The displays change, such as on a dock, an undock or a wake", {}},
      {kReady, "The daemon has started and takes hotkeys", {}},
      {kQuit, "The daemon starts to shut down. Runs `exec` steps only", {}},
  };
  return entries;
}

// Matches the bare event name exactly, so `ready` is found and `on_ready` is not. The pointer
// leads into the static table, which never changes, so it stays valid after the return.
const Spec* Find(std::string_view name) {
  for (const Spec& s : Entries()) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

}  // namespace

std::string Spec::Hook() const { return "on_" + std::string(name); }

std::vector<Variable> Spec::HookVariables() const {
  std::vector<Variable> out;
  // One extra place for `MIVO_EVENT`, which no entry lists itself.
  out.reserve(variables.size() + 1);
  out.push_back(kEventVar);
  out.insert(out.end(), variables.begin(), variables.end());
  return out;
}

std::vector<Spec> Catalog() { return Entries(); }

std::vector<Name> All() {
  std::vector<Name> names;
  names.reserve(Entries().size());
  // `emplace_back` is needed because a `std::string` is built from a `string_view` only
  // explicitly; `push_back` would not compile.
  for (const Spec& s : Entries()) names.emplace_back(s.name);
  return names;
}

std::optional<Spec> Lookup(std::string_view name) {
  const Spec* s = Find(name);
  if (s == nullptr) return std::nullopt;
  // Copies the entry with its variable list. The texts inside remain views of string literals, so
  // the copy is usable for as long as the program runs.
  return *s;
}

const Variable& EventVariable() { return kEventVar; }

std::vector<Variable> Variables() {
  return {kEventVar, kModeVar,   kReasonVar, kActionVar, kBundleIdVar,  kOkVar,
          kOnVar,    kSlotVar,   kXVar,      kYVar,      kModifiersVar, kMonitorVar};
}

std::vector<std::string> Event::Env() const {
  std::vector<std::string> env;
  env.push_back("MIVO_EVENT=" + name);
  const Spec* spec = Find(name);
  // An unknown or empty name is no error: the event still exports its name and nothing else,
  // because without an entry no field is known to belong to it.
  if (spec == nullptr) return env;
  for (const Variable& v : spec->variables) {
    // An engaged but empty value is still pushed; only `nullopt` skips the variable. For a
    // `mode_exit` with mode `hints`, reason `canceled` and no action, the result is
    // `MIVO_EVENT=mode_exit`, `MIVO_MODE=hints`, `MIVO_REASON=canceled`.
    if (auto value = v.Read(*this)) env.push_back(std::string(v.name) + "=" + *value);
  }
  return env;
}

}  // namespace mivo::event
