// The payloads of the socket's replies (the `data` of status, the queries,
// the toggles, query-hints, action snap and health) and the lines of a watch
// stream, each with its field table (record.hpp). The request and reply
// records of wire.hpp have their tables here too. Plain data.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "internal/ipcwire/record.hpp"
#include "internal/ipcwire/wire.hpp"

namespace mivo::ipcwire {

// Both keys are written even when zero, so a slot at the origin is {"x":0,"y":0}. It can be filled
// by position, as in {3, 4}, so swapping the two members would silently swap the coordinates.
struct CursorSlotData {
  std::int64_t x = 0;
  std::int64_t y = 0;
  // Defaulted, so a member added later is compared as well. StatusData's own comparison needs this
  // one for its map of slots.
  bool operator==(const CursorSlotData&) const = default;
};

// The data of status, and the status a watch snapshot carries.
struct StatusData {
  bool bisect_enabled = false;
  // A std::map, so the keys are written in ascending order whatever the order of insertion: zeta,
  // then alpha, comes out as alpha, zeta.
  std::map<std::string, std::string> capabilities;
  std::string config;
  std::optional<bool> cursor_follow_selection;  // null: the active mode has no such setting
  bool enabled = false;
  bool grid_enabled = false;
  bool hidden_for_screen_share = false;
  bool hints_enabled = false;
  std::string mode;
  std::map<std::string, std::string> profile;
  bool recursive_grid_enabled = false;
  // An empty map is written as {} and not left out, since its field has no omitempty flag.
  std::map<std::string, CursorSlotData> saved_cursor_slots;
  bool scroll_inverted = false;
  std::string sticky_modifiers;
  bool operator==(const StatusData&) const = default;
};

struct DisplayData {
  std::string name;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  // The one measure here that is not an integer: 1.5 is written as 1.5 and 2 as 2, and the schema
  // says number for it.
  double scale = 1;
  bool operator==(const DisplayData&) const = default;
};

// Wraps the list so that the data is an object: with no displays it is {"displays":[]}.
struct DisplaysData {
  std::vector<DisplayData> displays;
  bool operator==(const DisplaysData&) const = default;
};

struct CursorData {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::optional<std::string> display;          // null: no display holds the point
  // An optional and not a special number, because 0 is a real value: it is written as 0, an absent
  // index as null. Nothing in the record ties it to display, so code that fills one must fill the
  // other.
  std::optional<std::int64_t> display_index;  // null with display
  bool operator==(const CursorData&) const = default;
};

// Has no state for a missing window: a default one is a rectangle of zeros. The query_window
// definition in the schema therefore admits null in place of the whole record.
struct WindowData {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const WindowData&) const = default;
};

// Bytes that are not UTF-8 are written as U+FFFD, so the identifier a client reads may differ from
// the one stored here.
struct AppData {
  std::string bundle_id;
  bool operator==(const AppData&) const = default;
};

// Empty strings are written as "", not left out, so each hint carries the same twelve keys. A
// client tests for an empty value, not for a missing key.
struct HintData {
  std::string label;
  std::string role;
  std::string title;
  std::string description;
  std::string value;
  std::string source;
  std::string identifier;
  bool focused = false;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const HintData&) const = default;
};

// {"hints":[],"timed_out_ms":null} is a finished scan that found nothing; a number in place of
// null marks a list that may be incomplete.
struct HintsData {
  std::vector<HintData> hints;
  // Null when the scan finished; else the time limit in milliseconds that
  // the screen scan ran out of (the vision strategy's request_timeout_ms):
  // the hints then lack what it would have found.
  std::optional<std::int64_t> timed_out_ms;
  bool operator==(const HintsData&) const = default;
};

// A record of its own so that it nests under one key of SnapData, where its x and y cannot collide
// with the outer pair.
struct SnapBounds {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const SnapBounds&) const = default;
};

// x and y are held apart from bounds.x and bounds.y; the record does not derive or check one pair
// against the other.
struct SnapData {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::string role;
  std::string source;
  SnapBounds bounds;
  bool operator==(const SnapData&) const = default;
};

// false is a result like true, so it is written: {"inverted":false}. Flagging the field omitempty
// would reduce that reply to {}.
struct ScrollInvertData {
  bool inverted = false;
  bool operator==(const ScrollInvertData&) const = default;
};

struct ScreenShareData {
  bool hidden = false;
  bool operator==(const ScreenShareData&) const = default;
};

// A plain bool, unlike cursor_follow_selection in StatusData, so this reply cannot say that the
// active mode lacks the setting.
struct FollowSelectionData {
  bool following = false;
  bool operator==(const FollowSelectionData&) const = default;
};

// The data of the saved-pointer slot actions.
struct SlotData {
  std::string slot;
  bool operator==(const SlotData&) const = default;
};

// The data of every health reply; members in ascending key order.
struct HealthData {
  std::map<std::string, std::string> capabilities;
  std::map<std::string, std::string> components;
  std::string config;
  std::string mode;
  std::map<std::string, std::string> profile;
  std::string version;
  bool operator==(const HealthData&) const = default;
};

// One line of a watch stream after its reply: a snapshot or an event.
struct WatchLine {
  // Written even when it is 0; seq and event are the two keys each line carries.
  std::uint64_t seq = 0;
  std::string event;
  std::string mode;
  std::string reason;
  std::string action;
  std::string bundle_id;
  // Optional so that false and absent stay apart. A plain bool with omitempty would drop false,
  // and a line reporting ok as false would look like one without a result.
  std::optional<bool> ok;
  std::optional<bool> on;
  std::string slot;
  // Optional for the same reason: 0 is a valid coordinate, so x set to 0 is written as "x":0,
  // while an unset x leaves no key.
  std::optional<std::int64_t> x;
  std::optional<std::int64_t> y;
  // Unlike the plain strings around it, this one can be present and empty: a set "" is written as
  // "modifiers":"", an unset one is left out.
  std::optional<std::string> modifiers;
  std::string monitor;
  // A plain number with omitempty, so 0 leaves no key and 2 gives "dropped":2. A client reads a
  // missing key as zero.
  std::uint64_t dropped = 0;
  // Left out as a whole when absent. When present it follows StatusData's own table, so it may
  // hold a null cursor_follow_selection although the line itself writes no nulls.
  std::optional<StatusData> status;
  bool operator==(const WatchLine&) const = default;
};

// --- Field tables ---

template <>
struct Record<Command> {
  static constexpr std::string_view kName = "Command";
  static auto Fields() {
    using R = Command;
    // A request with nothing but an action is written as that single key. A protocol of 0 counts
    // as empty and is left out, unlike in a reply.
    return std::make_tuple(Field("version", &R::version, kOmitEmpty), Field("protocol", &R::protocol, kOmitEmpty),
                           Field("action", &R::action), Field("args", &R::args, kOmitEmpty));
  }
};

template <>
struct Record<Response> {
  static constexpr std::string_view kName = "Response";
  static auto Fields() {
    using R = Response;
    // data carries both flags: absent, it leaves no key; present but empty, it is written as null;
    // otherwise its text is copied in unquoted and must already be valid JSON.
    return std::make_tuple(Field("version", &R::version, kOmitEmpty), Field("protocol", &R::protocol),
                           Field("success", &R::success), Field("message", &R::message, kOmitEmpty),
                           Field("code", &R::code, kOmitEmpty), Field("data", &R::data, kOmitEmpty | kRawJSON));
  }
};

template <>
struct Record<CursorSlotData> {
  static constexpr std::string_view kName = "CursorSlotData";
  static auto Fields() { return std::make_tuple(Field("x", &CursorSlotData::x), Field("y", &CursorSlotData::y)); }
};

template <>
struct Record<StatusData> {
  static constexpr std::string_view kName = "StatusData";
  static auto Fields() {
    using R = StatusData;
    // No field has a flag, so each status has all fourteen keys and the schema requires each of
    // them. A member added to StatusData but not here still compiles, yet is neither written nor
    // described, so both lists must change together.
    return std::make_tuple(
        Field("bisect_enabled", &R::bisect_enabled), Field("capabilities", &R::capabilities),
        Field("config", &R::config), Field("cursor_follow_selection", &R::cursor_follow_selection),
        Field("enabled", &R::enabled), Field("grid_enabled", &R::grid_enabled),
        Field("hidden_for_screen_share", &R::hidden_for_screen_share), Field("hints_enabled", &R::hints_enabled),
        Field("mode", &R::mode), Field("profile", &R::profile),
        Field("recursive_grid_enabled", &R::recursive_grid_enabled),
        Field("saved_cursor_slots", &R::saved_cursor_slots), Field("scroll_inverted", &R::scroll_inverted),
        Field("sticky_modifiers", &R::sticky_modifiers));
  }
};

template <>
struct Record<DisplayData> {
  static constexpr std::string_view kName = "DisplayData";
  static auto Fields() {
    using R = DisplayData;
    return std::make_tuple(Field("name", &R::name), Field("x", &R::x), Field("y", &R::y), Field("width", &R::width),
                           Field("height", &R::height), Field("scale", &R::scale));
  }
};

template <>
struct Record<DisplaysData> {
  static constexpr std::string_view kName = "DisplaysData";
  static auto Fields() { return std::make_tuple(Field("displays", &DisplaysData::displays)); }
};

template <>
struct Record<CursorData> {
  static constexpr std::string_view kName = "CursorData";
  static auto Fields() {
    using R = CursorData;
    // Neither optional is flagged omitempty, so a pointer outside the displays gives
    // "display":null,"display_index":null and not two missing keys.
    return std::make_tuple(Field("x", &R::x), Field("y", &R::y), Field("display", &R::display),
                           Field("display_index", &R::display_index));
  }
};

template <>
struct Record<WindowData> {
  static constexpr std::string_view kName = "WindowData";
  static auto Fields() {
    using R = WindowData;
    return std::make_tuple(Field("x", &R::x), Field("y", &R::y), Field("width", &R::width),
                           Field("height", &R::height));
  }
};

template <>
struct Record<AppData> {
  static constexpr std::string_view kName = "AppData";
  static auto Fields() { return std::make_tuple(Field("bundle_id", &AppData::bundle_id)); }
};

template <>
struct Record<HintData> {
  static constexpr std::string_view kName = "HintData";
  static auto Fields() {
    using R = HintData;
    // This order is the order of the keys in the reply; the schema sorts its own copy.
    return std::make_tuple(Field("label", &R::label), Field("role", &R::role), Field("title", &R::title),
                           Field("description", &R::description), Field("value", &R::value),
                           Field("source", &R::source), Field("identifier", &R::identifier),
                           Field("focused", &R::focused), Field("x", &R::x), Field("y", &R::y),
                           Field("width", &R::width), Field("height", &R::height));
  }
};

template <>
struct Record<HintsData> {
  static constexpr std::string_view kName = "HintsData";
  static auto Fields() {
    // Without omitempty on timed_out_ms, a client finds the key in each reply and needs to test
    // only for null.
    return std::make_tuple(Field("hints", &HintsData::hints), Field("timed_out_ms", &HintsData::timed_out_ms));
  }
};

template <>
struct Record<SnapBounds> {
  static constexpr std::string_view kName = "SnapBounds";
  static auto Fields() {
    using R = SnapBounds;
    return std::make_tuple(Field("x", &R::x), Field("y", &R::y), Field("width", &R::width),
                           Field("height", &R::height));
  }
};

template <>
struct Record<SnapData> {
  static constexpr std::string_view kName = "SnapData";
  static auto Fields() {
    using R = SnapData;
    // bounds is itself a record, so the writer and the schema descend into the table of
    // SnapBounds.
    return std::make_tuple(Field("x", &R::x), Field("y", &R::y), Field("role", &R::role), Field("source", &R::source),
                           Field("bounds", &R::bounds));
  }
};

template <>
struct Record<ScrollInvertData> {
  static constexpr std::string_view kName = "ScrollInvertData";
  static auto Fields() { return std::make_tuple(Field("inverted", &ScrollInvertData::inverted)); }
};

template <>
struct Record<ScreenShareData> {
  static constexpr std::string_view kName = "ScreenShareData";
  static auto Fields() { return std::make_tuple(Field("hidden", &ScreenShareData::hidden)); }
};

template <>
struct Record<FollowSelectionData> {
  static constexpr std::string_view kName = "FollowSelectionData";
  static auto Fields() { return std::make_tuple(Field("following", &FollowSelectionData::following)); }
};

template <>
struct Record<SlotData> {
  static constexpr std::string_view kName = "SlotData";
  static auto Fields() { return std::make_tuple(Field("slot", &SlotData::slot)); }
};

template <>
struct Record<HealthData> {
  static constexpr std::string_view kName = "HealthData";
  static auto Fields() {
    using R = HealthData;
    // The order of this list, not that of the struct, decides the order written; keeping the keys
    // ascending takes care in both places.
    return std::make_tuple(Field("capabilities", &R::capabilities), Field("components", &R::components),
                           Field("config", &R::config), Field("mode", &R::mode), Field("profile", &R::profile),
                           Field("version", &R::version));
  }
};

// Only seq and event lack omitempty, so a line holds those two and whatever the event sets. A new
// field without the flag would appear on each line and become required in the schema.
template <>
struct Record<WatchLine> {
  static constexpr std::string_view kName = "WatchLine";
  static auto Fields() {
    using R = WatchLine;
    return std::make_tuple(
        Field("seq", &R::seq), Field("event", &R::event), Field("mode", &R::mode, kOmitEmpty),
        Field("reason", &R::reason, kOmitEmpty), Field("action", &R::action, kOmitEmpty),
        Field("bundle_id", &R::bundle_id, kOmitEmpty), Field("ok", &R::ok, kOmitEmpty),
        Field("on", &R::on, kOmitEmpty), Field("slot", &R::slot, kOmitEmpty), Field("x", &R::x, kOmitEmpty),
        Field("y", &R::y, kOmitEmpty), Field("modifiers", &R::modifiers, kOmitEmpty),
        Field("monitor", &R::monitor, kOmitEmpty), Field("dropped", &R::dropped, kOmitEmpty),
        Field("status", &R::status, kOmitEmpty));
  }
};

}  // namespace mivo::ipcwire
