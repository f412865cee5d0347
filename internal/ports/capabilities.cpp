/*
 * Describes the platform's features through one constant table, which both functions that handle a
 * whole report walk. A row ties a member of PlatformCapabilities to its key, field name and detail
 * text by a pointer to member, so filling a report and listing it follow the same order and cover
 * the same features. A member without a row would be left out of Entries and keep its default
 * value in DarwinCapabilities.
 */
#include "internal/ports/capabilities.hpp"

namespace mivo::ports {
namespace {

// The report's features in field order: the member, its key and field name,
// and how this build provides it.
struct Feature {
  // Names which member to use, not an object; it is applied to a concrete report with .* or ->*.
  FeatureCapability PlatformCapabilities::*member;
  // The views refer to string literals, which live as long as the program, so the table owns no
  // text.
  std::string_view key;
  std::string_view field;
  std::string_view darwin_detail;
};

// Row order is the order of the list that Entries returns.
constexpr Feature kFeatures[] = {
    {&PlatformCapabilities::process, "process", "Process", "focused app inspection available via Cocoa workspace APIs"},
    {&PlatformCapabilities::screen, "screen", "Screen", "screen bounds and display enumeration available via Cocoa"},
    {&PlatformCapabilities::cursor, "cursor", "Cursor", "cursor movement and tracking available via Quartz events"},
    {&PlatformCapabilities::scroll, "scroll", "Scroll", "scroll injection via Quartz scroll-wheel events, both axes"},
    {&PlatformCapabilities::mouse_buttons, "mouse_buttons", "MouseButtons",
     "clicks, presses and releases via Quartz mouse events"},
    {&PlatformCapabilities::accessibility, "accessibility", "Accessibility",
     "macOS accessibility integration available via AXUIElement"},
    {&PlatformCapabilities::overlay, "overlay", "Overlay", "native overlays available via Cocoa windows"},
    {&PlatformCapabilities::notifications, "notifications", "Notifications",
     "native alerts and notifications available via NSAlert/UserNotifications"},
    {&PlatformCapabilities::global_hotkeys, "global_hotkeys", "GlobalHotkeys",
     "global hotkeys available via one shared CGEventTap"},
    {&PlatformCapabilities::keyboard_event_tap, "keyboard_event_tap", "KeyboardEventTap",
     "keyboard event tap available via Quartz event taps"},
    {&PlatformCapabilities::app_watcher, "app_watcher", "AppWatcher", "focused-app watcher available via NSWorkspace"},
    {&PlatformCapabilities::dark_mode_detection, "dark_mode_detection", "DarkModeDetection",
     "system dark mode detection available via Cocoa appearance APIs"},
    {&PlatformCapabilities::vision, "vision", "Vision",
     "OCR element detection available via the Vision framework and ScreenCaptureKit"},
    {&PlatformCapabilities::key_feed, "key_feed", "KeyFeed", "key injection available via CGEventPost"},
    {&PlatformCapabilities::systray, "systray", "Systray", "tray icon available via NSStatusItem"},
    {&PlatformCapabilities::clipboard, "clipboard", "Clipboard", "clipboard writes available via pbcopy"},
};

}  // namespace

// Headless counts as supported too; any other status does not.
bool FeatureCapability::Supported() const { return status == kStatusSupported || status == kStatusHeadless; }

std::vector<CapabilityEntry> PlatformCapabilities::Entries() const {
  std::vector<CapabilityEntry> out;
  out.reserve(std::size(kFeatures));
  for (const Feature& f : kFeatures) {
    // The dot binds tighter than ->*, so this reads f.member first and then applies it to this
    // report. The capability is copied, so the list stays valid after the report is gone.
    out.push_back({this->*f.member, CapabilityKey(f.key), std::string(f.field)});
  }
  return out;
}

// Marks every row as supported without probing the system, so the result is the same on each call
// and says nothing about permissions granted at run time.
PlatformCapabilities DarwinCapabilities() {
  PlatformCapabilities caps;
  caps.platform = "darwin";
  for (const Feature& f : kFeatures) {
    caps.*f.member = {FeatureStatus(kStatusSupported), std::string(f.darwin_detail)};
  }
  return caps;
}

}  // namespace mivo::ports
