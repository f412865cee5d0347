// The data of the stand-in's desktop: screens, running applications, the
// window server's windows, accessibility element trees, input sources and
// keyboard layouts, the pointer and the hardware modifier state, the status
// item and its menu, alerts, notifications, the pasteboard, appearance and
// permissions. Plain values; the one live instance sits in Desktop
// (desktop.hpp), behind its lock.
//
// Coordinates are global display points: origin at the top-left corner of
// the primary (first) screen, x to the right, y downwards.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "macshim/dispatch/clock.hpp"

namespace macshim::desktop {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;
  // Half-open: a point on the right or bottom edge lies outside.
  bool Contains(Point p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
  bool Intersects(const Rect& r) const {
    return x < r.x + r.width && r.x < x + width && y < r.y + r.height && r.y < y + height;
  }
};

// One accessibility element of the model, named by its node id.
struct NodeRef {
  std::uint64_t id = 0;
  bool operator==(const NodeRef&) const = default;
};

// An accessibility attribute value.
struct Value {
  using List = std::vector<Value>;
  std::variant<std::monostate, bool, std::int64_t, double, std::string, Point, Size, Rect, NodeRef, List> v;

  Value() = default;
  template <class T>
  Value(T x) : v(std::move(x)) {}  // NOLINT: values convert implicitly
  Value(int x) : v(std::int64_t{x}) {}
  Value(const char* s) : v(std::string(s)) {}
  bool IsNull() const { return std::holds_alternative<std::monostate>(v); }
  template <class T>
  const T* As() const {
    return std::get_if<T>(&v);
  }
};

// Accessibility error codes as the platform numbers them.
namespace axerr {
inline constexpr int kSuccess = 0;
inline constexpr int kFailure = -25200;
inline constexpr int kIllegalArgument = -25201;
inline constexpr int kInvalidElement = -25202;
inline constexpr int kCannotComplete = -25204;
inline constexpr int kAttributeUnsupported = -25205;
inline constexpr int kActionUnsupported = -25206;
inline constexpr int kApiDisabled = -25211;
inline constexpr int kNoValue = -25212;
}  // namespace axerr

// One accessibility element. Role, subrole, texts, flags and geometry are
// ordinary attributes ("AXRole", "AXTitle", "AXPosition", "AXSize" ...); the
// structural ones ("AXChildren", "AXParent", "AXWindows", "AXFocusedWindow",
// "AXMenuBar", "AXFocusedApplication", "AXFrame") are answered from the
// tree and the application.
struct Node {
  std::uint64_t id = 0;
  std::string name;  // the desktop file's "id": how tests and the record name it
  pid_t pid = 0;
  std::map<std::string, Value> attributes;
  std::vector<std::string> actions;
  std::set<std::string> settable;
  std::map<std::string, int> errors;  // attribute -> error code to answer instead
  std::vector<std::uint64_t> children;
  std::uint64_t parent = 0;

  const std::string& Role() const;
  std::optional<Rect> Frame() const;
  std::string Label() const;  // name, else title, else role
};

enum class ActivationPolicy { kRegular, kAccessory, kProhibited };

struct App {
  pid_t pid = 0;
  std::string bundle_id;
  std::string name;
  std::string bundle_path;
  ActivationPolicy policy = ActivationPolicy::kRegular;
  bool hidden = false;
  std::uint64_t node = 0;        // the application element
  std::uint64_t menu_bar = 0;    // its "AXMenuBar" element, or 0
  std::vector<std::uint32_t> windows;  // window numbers, front to back
  std::uint32_t focused_window = 0;    // 0: the first window
  // Accessibility behaviour: each message to the application takes this
  // long; a multiple-attribute read fails with this code (0: it works);
  // every message fails with this code (0: they work).
  dispatch::Duration latency{};
  int multi_attribute_error = 0;
  int ax_error = 0;
};

struct Window {
  std::uint32_t number = 0;
  pid_t owner = 0;
  std::string title;
  Rect frame;
  bool on_screen = true;
  int level = 0;
  int sharing = 1;  // 0 none (hidden from capture), 1 read-only
  std::uint64_t node = 0;  // its accessibility element, or 0
  std::uint32_t space = 0;     // the space it was ordered onto; 0: every space
  bool ignores_mouse = false;  // clicks pass through it
  // The window server lost the window (after sleep, say): whatever its
  // owner does, it shows nowhere. Tests set it; a new window is not lost.
  bool lost = false;
};

// The largest picture a screen may show, and so the largest screenshot the
// stand-in makes: at most kMaxPictureSide pixels on a side and
// kMaxPicturePixels in all (11520 × 11520, an RGBA picture of about 530
// MB). The desktop file refuses a larger screen image, and a capture
// refuses to draw one.
inline constexpr std::uint32_t kMaxPictureSide = 32'768;
inline constexpr std::uint64_t kMaxPicturePixels = 132'710'400;

// Whether a picture of width × height pixels is one a screen may show.
inline bool PictureSizeAllowed(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= kMaxPicturePixels;
}

struct Screen {
  std::uint32_t display_id = 0;
  std::string name;
  Rect frame;  // global points
  double scale = 1;
  double zoom_factor = 1;  // > 1 while the screen magnifier zooms it
  Point zoom_center;
  // A PNG file that screenshots of the screen show (a picture of a real
  // desktop, say); empty: they show the windows.
  std::string image;
  std::string image_field;  // where the desktop file names it ("screens[1].image"), for messages
};

// What one key types under the four states a layout distinguishes.
struct KeyOutput {
  std::array<std::string, 4> text;  // none, Shift, Caps Lock, Shift and Caps Lock
  std::array<bool, 4> dead{};       // a dead key types nothing and waits for the next
};

struct KeyLayout {
  std::string name;
  std::array<KeyOutput, 128> keys;
};

struct InputSource {
  std::string id;
  std::string name;
  std::vector<std::string> languages;
  bool keyboard_layout = true;  // false: an input method without layout data
  bool enabled = true;
  bool ascii_capable = true;
  std::shared_ptr<const KeyLayout> layout;  // none: no key-layout data
};

struct MenuItem {
  std::uint64_t id = 0;  // the model's own handle
  int tag = 0;
  std::string title;
  bool enabled = true;
  bool checked = false;
  bool hidden = false;
  bool separator = false;
  std::vector<std::uint64_t> submenu;  // item ids
  bool has_submenu = false;
  std::function<void()> action;  // run on the main thread when clicked
};

struct StatusItem {
  bool exists = false;
  std::string title;
  std::size_t image_bytes = 0;
  bool image_template = false;
  std::vector<std::uint64_t> menu;  // top-level item ids
};

struct Alert {
  std::string message;
  std::string informative;
  std::string style;  // "warning", "informational", "critical"
  std::vector<std::string> buttons;
  std::string icon;   // a named image ("caution"), or none: the application's own
};

struct DeliveredNotification {
  std::string identifier;
  std::string title;
  std::string body;
  bool sound = false;
  // What the delegate asked for when it arrived while this process was
  // frontmost (banner 16, sound 2, ...); 0 otherwise.
  unsigned presentation = 0;
};

enum class Authorization { kGranted, kDenied, kPending };

// Everything a desktop holds; the desktop file describes one.
struct State {
  std::vector<Screen> screens;  // the first is the primary screen
  std::vector<App> apps;        // in launch order
  std::map<std::uint32_t, Window> windows;
  std::vector<std::uint32_t> window_order;  // front to back
  std::map<std::uint64_t, Node> nodes;
  std::uint64_t next_node = 1;
  std::uint32_t next_window = 1;
  std::uint32_t next_display = 1;
  pid_t frontmost = 0;
  std::uint32_t active_space = 1;  // advanced by every space change
  Point pointer;
  unsigned pressed_buttons = 0;   // bit per button number
  std::uint64_t hid_flags = 0;    // modifier flags of the hardware state
  std::vector<InputSource> sources;
  std::string selected_source;
  bool dark = false;
  bool application_object = false;  // the process made its application object
  bool accessibility_trusted = true;
  bool accessibility_prompt_grants = false;
  bool screen_capture_granted = true;
  bool screen_capture_request_grants = false;
  bool secure_input = false;
  bool zoom_enabled = false;
  bool zoom_api_available = true;
  bool cursor_hidden = false;
  int cursor_hide_count = 0;
  // Properties of this process's window-server connection
  // ("SetsCursorInBackground": it may set the cursor while not in front).
  std::map<std::string, bool, std::less<>> connection_properties;
  std::string pasteboard;
  long pasteboard_changes = 0;
  StatusItem status_item;
  std::map<std::uint64_t, MenuItem> menu_items;
  std::uint64_t next_menu_item = 1;
  std::deque<std::string> alert_script;  // answers by button title, "#n" (n-th button) or "close"
  std::string alert_default = "first";    // an answer as above, or "pending": wait for one
  Authorization notification_authorization = Authorization::kGranted;
  std::vector<DeliveredNotification> notifications;
  bool fail_event_sources = false;
  bool fail_events = false;
  int fail_next_events = 0;
  // This process as the desktop sees it.
  pid_t self_pid = 0;
  std::string self_bundle_id;  // empty: the executable runs outside a bundle
  std::string self_name = "mivo";

  // Lookups; null when absent.
  App* FindApp(pid_t pid);
  const App* FindApp(pid_t pid) const;
  const App* FindAppByBundle(const std::string& bundle_id) const;
  Node* FindNode(std::uint64_t id);
  const Node* FindNode(std::uint64_t id) const;
  const Node* FindNodeByName(const std::string& name) const;
  const Screen* FindScreen(std::uint32_t display_id) const;
  const InputSource* SelectedSource() const;

  // Whether the window is on screen now: ordered in and on the active space.
  bool IsShown(const Window& w) const {
    return w.on_screen && !w.lost && (w.space == 0 || w.space == active_space);
  }

  // Building.
  std::uint64_t AddNode(pid_t pid, std::uint64_t parent, std::map<std::string, Value> attributes);
  void RemoveApp(pid_t pid);
};

// What lies under a point: the frontmost application's menu bar, then the
// Dock, then the on-screen windows front to back; inside one, the deepest
// element whose frame holds the point (children in order, the first that
// holds it). An element without a frame is looked through.
struct Hit {
  pid_t pid = 0;
  std::uint64_t node = 0;     // 0: no element (a window without one, or nothing)
  std::uint32_t window = 0;   // the window hit, if any
};
Hit HitTest(const State& state, Point p);

// The point moved onto the nearest screen (the pointer cannot leave them).
Point ClampToScreens(const State& state, Point p);

}  // namespace macshim::desktop
