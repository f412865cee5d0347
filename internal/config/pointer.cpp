/*
 * Supplies the behaviour behind the plain structs of several configuration sections: the default
 * scroll bindings, the rules for motion from a held key, and the descriptors that tie TOML keys to
 * members. For a held key, HeldMotionFor turns a binding's steps into a direction and a length,
 * relying on HeldRepeatActionName to accept the right action, while Ramp separately turns the
 * timing settings into a motion::Ramp. Descriptors are built on first call and shared afterwards;
 * apart from them nothing here keeps state, and the held-repeat methods read the current fields on
 * every call.
 */
#include "internal/config/pointer.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "internal/config/macros.hpp"
#include "internal/domain/action/action.hpp"

namespace mivo::config {

// Serves as the default initializer of ScrollConfig::hotkeys, so a newly constructed ScrollConfig
// already holds these bindings. The arrow entries are single move_mouse_relative steps, which
// makes them eligible for HeldMotionFor: with held repeat on, Up (dx 0, dy -10) becomes a motion
// of magnitude 10.
HotkeyMap ScrollConfig::DefaultHotkeys() {
  return {
      {"Escape", {"idle"}},
      {"k", {"action scroll_up"}},
      {"j", {"action scroll_down"}},
      {"h", {"action scroll_left"}},
      {"l", {"action scroll_right"}},
      {"gg", {"action go_top"}},
      {"Shift+G", {"action go_bottom"}},
      {"u", {"action page_up"}},
      {"PageUp", {"action page_up"}},
      {"d", {"action page_down"}},
      {"PageDown", {"action page_down"}},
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

// The switch is tested first, so a filled target list has no effect while acceleration is off, and
// an empty list matches nothing while it is on. Ramp applies the same two conditions to
// move_mouse_relative; a change to the rule here has to be made there too.
bool HeldRepeatConfig::AccelAppliesTo(std::string_view action) const {
  if (!accel_enabled) return false;
  return std::find(accel_targets.begin(), accel_targets.end(), action) != accel_targets.end();
}

// Works as a chain of filters, and whatever fails one of them yields nullopt: the feature switch,
// the action name, the parsing of the flags, and finally a delta that has a direction.
std::optional<HeldMotion> HeldRepeatConfig::HeldMotionFor(const StringOrStringArray& steps) const {
  // A matching name also proves that the binding has exactly one step, because
  // HeldRepeatActionName returns an empty string for any other count. That is what makes
  // steps.front() valid below.
  if (!enabled || HeldRepeatActionName(steps) != "move_mouse_relative") return std::nullopt;
  // The step is split again because the helper hands back just the name; the flag parser receives
  // the whole word list, including the leading "action" and the action name.
  const std::vector<std::string> words = SplitStepArgs(steps.front());
  const std::optional<action::Delta> delta = action::ParseDeltaFlags(words);
  if (!delta) return std::nullopt;
  const motion::Direction direction = motion::FromDelta(delta->dx, delta->dy);
  // A delta of 0,0 parses correctly but points nowhere, so it cannot drive a glide.
  if (direction.IsZero()) return std::nullopt;
  // The direction is a unit vector and has lost the step's size, so the length travels beside it.
  // For dx=3 and dy=-4 the magnitude is 5; for dx=10 and dy=0 it is 10.
  return HeldMotion{direction, std::hypot(static_cast<double>(delta->dx), static_cast<double>(delta->dy))};
}

namespace {

// Milliseconds as a duration, clamped so that no configured value overflows
// the nanosecond count.
motion::Duration Millis(std::int64_t ms) {
  // One millisecond is 1,000,000 nanoseconds, so the division gives 9,223,372,036,854 ms as the
  // largest count whose nanosecond value still fits in 64 bits.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1'000'000;
  // The clamp must come before the conversion, since the multiplication inside the conversion is
  // what could overflow. An ordinary value such as 50 passes unchanged, and negative values stay
  // negative down to the mirrored limit.
  return std::chrono::milliseconds(std::clamp(ms, -kLimit, kLimit));
}

}  // namespace

// Combines the repeat interval with the acceleration settings. The enabled flag is not consulted
// here; HeldMotionFor is the method that tests it. With the default numbers and accel_enabled
// switched on, the result is an interval of 50 ms, a duration of 500 ms and a multiplier of 4.0.
motion::Ramp HeldRepeatConfig::Ramp() const {
  motion::Ramp ramp;
  // Set before the branch because the interval applies with or without acceleration.
  ramp.interval = Millis(interval);
  const bool targets_moves = std::find(accel_targets.begin(), accel_targets.end(),
                                       "move_mouse_relative") != accel_targets.end();
  // Both conditions are needed: acceleration may be on for other actions while pointer moves are
  // left out of accel_targets, and then held motion keeps a constant speed.
  if (accel_enabled && targets_moves) {
    ramp.duration = Millis(accel_ramp_ms);
    ramp.multiplier = accel_max_multiplier;
  } else {
    // The neutral values are written out so that the result does not depend on the defaults of
    // motion::Ramp.
    ramp.duration = motion::Duration::zero();
    ramp.multiplier = 1.0;
  }
  return ramp;
}

// Takes the second word of the step and ignores what follows it: "action left_click --state down"
// gives "left_click". A step such as "idle" gives an empty string, and so does a binding with two
// steps, even if both are actions.
std::string HeldRepeatActionName(const StringOrStringArray& steps) {
  // Also covers an empty binding, for which front() would be invalid.
  if (steps.size() != 1) return "";
  std::vector<std::string> words = SplitStepArgs(steps.front());
  // The size test stands first so that neither words[0] nor words[1] is read from a shorter list;
  // a bare "action" therefore gives an empty name.
  if (words.size() < 2 || words[0] != "action") return "";
  return words[1];
}

// The pattern shared by the descriptors below: a function-local static is built once, on the first
// call, with initialization that C++ makes thread-safe, and the returned reference stays valid
// afterwards. Each Field ties a TOML key to a member through a pointer to member, so a renamed
// member breaks the build, while a changed string changes the key users write. A new member has to
// be listed here to become part of the record.
const RecordDesc& VimUI::Descriptor() {
  using R = VimUI;
  static const RecordDesc desc = MakeRecord<R>(
      "VimUI",
      {
          Field<&R::font_size>("font_size"),
          Field<&R::font_family>("font_family"),
          Field<&R::cursor_color>("cursor_color"),
          Field<&R::selection_color>("selection_color"),
          Field<&R::match_color>("match_color"),
          Field<&R::container_color>("container_color"),
          Field<&R::status_background_color>("status_background_color"),
          Field<&R::status_text_color>("status_text_color"),
      });
  return desc;
}

// Both members are maps from string to string, so the remapped keys are map entries and need no
// fields of their own.
const RecordDesc& VimKeymaps::Descriptor() {
  using R = VimKeymaps;
  static const RecordDesc desc =
      MakeRecord<R>("VimKeymaps", {Field<&R::normal>("normal"), Field<&R::visual>("visual")});
  return desc;
}

// The hotkeys entry goes through LoaderHotkeys instead of Field, as it does for the other mode
// sections, so hotkey tables are described differently from ordinary members. The ui and keymaps
// members are records with descriptors of their own.
const RecordDesc& VimConfig::Descriptor() {
  using R = VimConfig;
  static const RecordDesc desc = MakeRecord<R>("VimConfig",
                                               {
                                                   Field<&R::enabled>("enabled"),
                                                   Field<&R::capture_scope>("capture_scope"),
                                                   Field<&R::ui>("ui"),
                                                   Field<&R::app_configs>("app_configs"),
                                                   Field<&R::keymaps>("keymaps"),
                                                   LoaderHotkeys<&R::hotkeys>("hotkeys", "hotkeys"),
                                               });
  return desc;
}

// The member is called character because char is a C++ keyword; the key string keeps the shorter
// form.
const RecordDesc& VirtualPointerUI::Descriptor() {
  using R = VirtualPointerUI;
  static const RecordDesc desc = MakeRecord<R>("VirtualPointerUI",
                                               {
                                                   Field<&R::character>("char"),
                                                   Field<&R::font_size>("font_size"),
                                                   Field<&R::font_family>("font_family"),
                                                   Field<&R::text_color>("text_color"),
                                               });
  return desc;
}

const RecordDesc& VirtualPointerConfig::Descriptor() {
  using R = VirtualPointerConfig;
  static const RecordDesc desc = MakeRecord<R>("VirtualPointerConfig", {Field<&R::ui>("ui")});
  return desc;
}

const RecordDesc& MouseActionUI::Descriptor() {
  using R = MouseActionUI;
  static const RecordDesc desc = MakeRecord<R>("MouseActionUI",
                                               {
                                                   Field<&R::size>("size"),
                                                   Field<&R::border_width>("border_width"),
                                                   Field<&R::background_color>("background_color"),
                                                   Field<&R::border_color>("border_color"),
                                                   Field<&R::shape>("shape"),
                                               });
  return desc;
}

const RecordDesc& MouseActionAnimation::Descriptor() {
  using R = MouseActionAnimation;
  static const RecordDesc desc = MakeRecord<R>("MouseActionAnimation",
                                               {
                                                   Field<&R::duration_ms>("duration_ms"),
                                                   Field<&R::start_scale>("start_scale"),
                                                   Field<&R::end_scale>("end_scale"),
                                                   Field<&R::start_opacity>("start_opacity"),
                                                   Field<&R::end_opacity>("end_opacity"),
                                                   Field<&R::easing>("easing"),
                                               });
  return desc;
}

// The nested ui and animation records are described by the two descriptors above, so a key for
// either belongs there and not in this list.
const RecordDesc& MouseActionConfig::Descriptor() {
  using R = MouseActionConfig;
  static const RecordDesc desc = MakeRecord<R>("MouseActionConfig",
                                               {
                                                   Field<&R::enabled>("enabled"),
                                                   Field<&R::actions>("actions"),
                                                   Field<&R::ui>("ui"),
                                                   Field<&R::animation>("animation"),
                                               });
  return desc;
}

// There is no enabled field, which is why scroll's row in the mode table leaves that accessor
// empty.
const RecordDesc& ScrollConfig::Descriptor() {
  using R = ScrollConfig;
  static const RecordDesc desc = MakeRecord<R>("ScrollConfig",
                                               {
                                                   Field<&R::scroll_step>("scroll_step"),
                                                   Field<&R::scroll_step_half>("scroll_step_half"),
                                                   Field<&R::scroll_step_full>("scroll_step_full"),
                                                   Field<&R::invert_scroll>("invert_scroll"),
                                                   Field<&R::app_configs>("app_configs"),
                                                   LoaderHotkeys<&R::hotkeys>("hotkeys", "hotkeys"),
                                               });
  return desc;
}

// One record type serves all seven built-in modes; their differing defaults come from the
// initializers in ModeIndicatorConfig, not from this descriptor.
const RecordDesc& ModeIndicatorModeConfig::Descriptor() {
  using R = ModeIndicatorModeConfig;
  static const RecordDesc desc = MakeRecord<R>("ModeIndicatorModeConfig",
                                               {
                                                   Field<&R::enabled>("enabled"),
                                                   Field<&R::text>("text"),
                                                   Field<&R::background_color>("background_color"),
                                                   Field<&R::text_color>("text_color"),
                                                   Field<&R::border_color>("border_color"),
                                               });
  return desc;
}

namespace {

// The indicator tables of mode_indicator.ui and sticky_modifiers.ui share
// their keys.
template <class R>
std::vector<FieldDesc> IndicatorUIFields() {
  // The two structs have no common base, so the member pointers must be formed separately for each
  // R. A key added here needs a member of that name in both structs, or one of the two
  // instantiations fails to compile.
  return {
      Field<&R::font_size>("font_size"),
      Field<&R::font_family>("font_family"),
      Field<&R::background_color>("background_color"),
      Field<&R::text_color>("text_color"),
      Field<&R::border_color>("border_color"),
      Field<&R::border_width>("border_width"),
      Field<&R::padding_x>("padding_x"),
      Field<&R::padding_y>("padding_y"),
      Field<&R::border_radius>("border_radius"),
      Field<&R::indicator_x_offset>("indicator_x_offset"),
      Field<&R::indicator_y_offset>("indicator_y_offset"),
  };
}

}  // namespace

const RecordDesc& ModeIndicatorUI::Descriptor() {
  static const RecordDesc desc =
      MakeRecord<ModeIndicatorUI>("ModeIndicatorUI", IndicatorUIFields<ModeIndicatorUI>());
  return desc;
}

// The mode keys must equal the names in the mode table, since a mode's indicator is addressed as
// mode_indicator.<name>. The ui entry beside them holds the shared look and is not a mode.
const RecordDesc& ModeIndicatorConfig::Descriptor() {
  using R = ModeIndicatorConfig;
  static const RecordDesc desc = MakeRecord<R>("ModeIndicatorConfig",
                                               {
                                                   Field<&R::scroll>("scroll"),
                                                   Field<&R::hints>("hints"),
                                                   Field<&R::grid>("grid"),
                                                   Field<&R::recursive_grid>("recursive_grid"),
                                                   Field<&R::bisect>("bisect"),
                                                   Field<&R::monitor_select>("monitor_select"),
                                                   Field<&R::vim>("vim"),
                                                   Field<&R::ui>("ui"),
                                               });
  return desc;
}

// Shares its key list with ModeIndicatorUI but is a separate record; the differing default x
// offset (-40 against 20) lives in the struct.
const RecordDesc& StickyModifiersUI::Descriptor() {
  static const RecordDesc desc =
      MakeRecord<StickyModifiersUI>("StickyModifiersUI", IndicatorUIFields<StickyModifiersUI>());
  return desc;
}

const RecordDesc& StickyModifiersConfig::Descriptor() {
  using R = StickyModifiersConfig;
  static const RecordDesc desc = MakeRecord<R>("StickyModifiersConfig",
                                               {
                                                   Field<&R::enabled>("enabled"),
                                                   Field<&R::tap_max_duration>("tap_max_duration"),
                                                   Field<&R::ui>("ui"),
                                               });
  return desc;
}

const RecordDesc& SmoothCursorConfig::Descriptor() {
  using R = SmoothCursorConfig;
  static const RecordDesc desc = MakeRecord<R>(
      "SmoothCursorConfig",
      {
          Field<&R::move_mouse_enabled>("move_mouse_enabled"),
          Field<&R::steps>("steps"),
          Field<&R::max_duration>("max_duration"),
          Field<&R::duration_per_pixel>("duration_per_pixel"),
          Field<&R::relative_movement_duration>("relative_movement_duration"),
      });
  return desc;
}

const RecordDesc& SmoothScrollConfig::Descriptor() {
  using R = SmoothScrollConfig;
  static const RecordDesc desc = MakeRecord<R>("SmoothScrollConfig",
                                               {
                                                   Field<&R::enabled>("enabled"),
                                                   Field<&R::steps>("steps"),
                                                   Field<&R::max_duration>("max_duration"),
                                                   Field<&R::duration_per_pixel>("duration_per_pixel"),
                                               });
  return desc;
}

// For initial_delay and interval the first string is the TOML key and carries the _ms suffix that
// the member name lacks. Both hold plain millisecond counts; the conversion to a duration, with
// its clamp, happens in Ramp for the interval.
const RecordDesc& HeldRepeatConfig::Descriptor() {
  using R = HeldRepeatConfig;
  static const RecordDesc desc = MakeRecord<R>(
      "HeldRepeatConfig",
      {
          Field<&R::enabled>("enabled"),
          Field<&R::initial_delay>("initial_delay_ms", "initialDelay"),
          Field<&R::interval>("interval_ms", "interval"),
          Field<&R::accel_enabled>("accel_enabled"),
          Field<&R::accel_ramp_ms>("accel_ramp_ms"),
          Field<&R::accel_max_multiplier>("accel_max_multiplier"),
          Field<&R::accel_targets>("accel_targets"),
      });
  return desc;
}

}  // namespace mivo::config
