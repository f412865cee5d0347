/*
 * Builds the fixed description of a platform from its name and lists such a description as key and
 * text pairs. Each call of ProfileFor makes a new value, and Entries copies the fields out under
 * their own names. A field added to the struct also has to be added to Entries and, in the right
 * place, to the rows below.
 */
#include "internal/adapter/platform/profile.hpp"

namespace mivo::platform {

std::vector<std::pair<std::string, std::string>> PlatformProfile::Entries() const {
  // The pairs hold copies, so the list may outlive the profile. Empty fields are kept: the profile
  // of an unknown system still gives eighteen pairs, fifteen of them with empty text.
  return {
      {"os", os},
      {"primary_modifier", primary_modifier},
      {"display_server", display_server},
      {"accessibility_backend", accessibility_backend},
      {"accessibility_build_mode", accessibility_build_mode},
      {"accessibility_notes", accessibility_notes},
      {"hotkeys_backend", hotkeys_backend},
      {"hotkeys_build_mode", hotkeys_build_mode},
      {"hotkeys_notes", hotkeys_notes},
      {"keyboard_capture_backend", keyboard_capture_backend},
      {"keyboard_capture_build_mode", keyboard_capture_build_mode},
      {"keyboard_capture_notes", keyboard_capture_notes},
      {"overlay_backend", overlay_backend},
      {"overlay_build_mode", overlay_build_mode},
      {"overlay_notes", overlay_notes},
      {"notifications_backend", notifications_backend},
      {"notifications_build_mode", notifications_build_mode},
      {"notifications_notes", notifications_notes},
  };
}

PlatformProfile ProfileFor(std::string_view os) {
  if (os == "darwin") {
    // Values go to fields by position: three general ones, then backend, build mode and note for
    // each area in turn. All are strings, so two swapped values still compile and show up under
    // the wrong keys. "axuielement", the fourth value, becomes accessibility_backend.
    return PlatformProfile{
        "darwin",
        "cmd",
        "cocoa",
        "axuielement",
        kNativeBridgeRequired,
        "The macOS accessibility interfaces are reached through the native bridge",
        "cgeventtap-hotkeys",
        kNativeBridgeRequired,
        "One event tap serves every global hotkey, through the native bridge",
        "quartz-event-tap",
        kNativeBridgeRequired,
        "Quartz event taps use the native Cocoa and Core Graphics bindings",
        "cocoa-overlay-window",
        kNativeBridgeRequired,
        "Native overlay windows are implemented through Cocoa",
        "usernotifications/nsalert",
        kNativeBridgeRequired,
        "Current macOS notifications and alerts use the native bridge",
    };
  }
  // The row is chosen by the system's name alone, so the display server stays "unknown" here too;
  // only the os field tells Linux from an unknown system.
  if (os == "linux") {
    return PlatformProfile{
        "linux",
        "ctrl",
        "unknown",
        "at-spi",
        kBackendDependent,
        "Accessibility goes through AT-SPI over the session bus",
        "x11 or compositor-specific backend",
        kBackendDependent,
        "Global hotkeys depend on the display server and compositor",
        "x11 or compositor-specific backend",
        kBackendDependent,
        "Keyboard capture depends on the display server and compositor",
        "x11 window or wayland layer-shell",
        kBackendDependent,
        "Overlays use an X11 window or a Wayland layer-shell surface",
        "freedesktop notifications",
        kNoNativeBridge,
        "Notifications go through the freedesktop notification service",
    };
  }
  if (os == "windows") {
    return PlatformProfile{
        "windows",
        "ctrl",
        "win32",
        "uia",
        kNoNativeBridge,
        "Accessibility goes through UI Automation",
        "RegisterHotKey",
        kNoNativeBridge,
        "Global hotkeys are registered with the system",
        "low-level keyboard hook",
        kNoNativeBridge,
        "Keyboard capture uses a low-level keyboard hook",
        "layered win32 window",
        kNoNativeBridge,
        "Overlays are layered Win32 windows",
        "tray balloon tips",
        kNoNativeBridge,
        "Notifications are shown as tray balloon tips",
    };
  }
  // Fields are set by name here, and those not named stay empty strings.
  PlatformProfile unknown;
  unknown.os = "unknown";
  unknown.primary_modifier = "ctrl";
  unknown.display_server = "unknown";
  return unknown;
}

}  // namespace mivo::platform
