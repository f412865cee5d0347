// One event of the daemon's event bus: what happened (a mode opened or
// closed, a selection, an application came to the front, a reload, ...) and
// the few fields that event uses. Events are plain values, copied everywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/geom/geom.hpp"

namespace mivo::event {

// An event name, one of the catalogue's names (catalog.hpp).
using Name = std::string;

// Why a mode closed: one of the kReason* texts below.
using ExitReason = std::string;

// The event names, in catalogue order.
inline constexpr std::string_view kModeEnter = "mode_enter";
inline constexpr std::string_view kModeExit = "mode_exit";
inline constexpr std::string_view kSelect = "select";
inline constexpr std::string_view kAppFocus = "app_focus";
inline constexpr std::string_view kEnable = "enable";
inline constexpr std::string_view kDisable = "disable";
inline constexpr std::string_view kConfigReload = "config_reload";
inline constexpr std::string_view kMissionControlActivated = "mission_control_activated";
inline constexpr std::string_view kMissionControlDeactivated = "mission_control_deactivated";
inline constexpr std::string_view kScrollInvert = "scroll_invert";
inline constexpr std::string_view kScreenShareHide = "screen_share_hide";
inline constexpr std::string_view kCursorSave = "cursor_save";
inline constexpr std::string_view kCursorRestore = "cursor_restore";
inline constexpr std::string_view kStickyModifiers = "sticky_modifiers";
inline constexpr std::string_view kMonitorMove = "monitor_move";
inline constexpr std::string_view kScreenChange = "screen_change";
inline constexpr std::string_view kReady = "ready";
inline constexpr std::string_view kQuit = "quit";

// Exit reasons carried by "mode_exit".
inline constexpr std::string_view kReasonCompleted = "completed";  // after a selection
inline constexpr std::string_view kReasonSwitched = "switched";    // another mode opens in its place
inline constexpr std::string_view kReasonCanceled = "canceled";    // any other way out

// A publisher fills only the fields its event uses; the rest stay empty,
// false or zero. The bus overwrites seq and dropped.
struct Event {
  std::uint64_t seq = 0;      // stamped by the bus, 1 for the first event
  std::uint64_t dropped = 0;  // events this listener missed since its previous delivery
  Name name;
  std::string mode;       // mode name, as the status reports it
  ExitReason reason;      // why a mode closed
  std::string action;     // the action or chain a selection ran
  std::string bundle_id;  // an application's bundle identifier
  bool ok = false;        // success of a reload
  bool on = false;        // new state of a switch
  std::string slot;       // cursor slot name
  geom::Point point;      // global screen coordinates
  std::string modifiers;  // the held set as --modifier takes it ("cmd,shift")
  std::string monitor;    // a display's name

  // The hook environment of this event: "MIVO_EVENT=<name>" first, then
  // "NAME=value" for each variable its catalogue entry lists and sets.
  // Values are neither quoted nor escaped. Pure; safe from any thread.
  std::vector<std::string> Env() const;

  bool operator==(const Event&) const = default;
};

}  // namespace mivo::event
