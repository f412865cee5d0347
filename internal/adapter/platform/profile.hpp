// How the system is built on each platform: the primary modifier, the
// display server, and for five areas the backend used, whether it needs the
// native layer and a note. The socket's status and health replies show the
// "profile" map; the configuration loaders read the display server.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mivo::platform {

// Build modes of an area.
inline constexpr const char* kNativeBridgeRequired = "native_bridge_required";
inline constexpr const char* kNoNativeBridge = "no_native_bridge";
inline constexpr const char* kBackendDependent = "backend_dependent";

struct PlatformProfile {
  std::string os;
  std::string primary_modifier;
  std::string display_server;
  std::string accessibility_backend;
  std::string accessibility_build_mode;
  std::string accessibility_notes;
  std::string hotkeys_backend;
  std::string hotkeys_build_mode;
  std::string hotkeys_notes;
  std::string keyboard_capture_backend;
  std::string keyboard_capture_build_mode;
  std::string keyboard_capture_notes;
  std::string overlay_backend;
  std::string overlay_build_mode;
  std::string overlay_notes;
  std::string notifications_backend;
  std::string notifications_build_mode;
  std::string notifications_notes;

  // The eighteen (key, text) pairs of the "profile" map, in field order.
  std::vector<std::pair<std::string, std::string>> Entries() const;
  bool operator==(const PlatformProfile&) const = default;
};

// "darwin", "linux" and "windows" (exactly so) give their rows; any other
// name gives os "unknown", primary modifier "ctrl", display server "unknown"
// and nothing else.
PlatformProfile ProfileFor(std::string_view os);

}  // namespace mivo::platform
