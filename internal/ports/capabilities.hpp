// What this platform can do: the sixteen-feature capability report that the
// system port answers and health and status replies print key by key, and two
// optional capabilities tested on port values at run time (the overlay's own
// capability report and the key-feed gate).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/derrors/derrors.hpp"

namespace mivo::ports {

// "supported" and "headless" count as supported; anything else (including
// "stub", used for a missing or destroyed implementation) does not.
using FeatureStatus = std::string;

inline constexpr std::string_view kStatusSupported = "supported";
inline constexpr std::string_view kStatusHeadless = "headless";
inline constexpr std::string_view kStatusStub = "stub";

// One feature: its status and how it is provided, or why not.
struct FeatureCapability {
  FeatureStatus status;
  std::string detail;

  bool Supported() const;
  bool operator==(const FeatureCapability&) const = default;
};

// The snake-case name of a capability in reports ("mouse_buttons").
using CapabilityKey = std::string;

// One capability of a report, with its key and the name of the field it came from.
struct CapabilityEntry {
  FeatureCapability capability;
  CapabilityKey key;
  std::string field;

  bool Supported() const { return capability.Supported(); }
  bool operator==(const CapabilityEntry&) const = default;
};

struct PlatformCapabilities {
  std::string platform;
  FeatureCapability process;
  FeatureCapability screen;
  FeatureCapability cursor;
  FeatureCapability scroll;
  FeatureCapability mouse_buttons;
  FeatureCapability accessibility;
  FeatureCapability overlay;
  FeatureCapability notifications;
  FeatureCapability global_hotkeys;
  FeatureCapability keyboard_event_tap;
  FeatureCapability app_watcher;
  FeatureCapability dark_mode_detection;
  FeatureCapability vision;
  FeatureCapability key_feed;
  FeatureCapability systray;
  FeatureCapability clipboard;

  // The sixteen capabilities in field order, each with its key and field name.
  std::vector<CapabilityEntry> Entries() const;
  bool operator==(const PlatformCapabilities&) const = default;
};

// The report of this build: platform "darwin", every feature supported.
PlatformCapabilities DarwinCapabilities();

// Offered by the overlay port and the native overlay manager: the overlay
// line of health reports.
class OverlayCapabilityReporter {
 public:
  virtual ~OverlayCapabilityReporter() = default;
  virtual FeatureCapability OverlayCapabilities() = 0;
};

// Optionally offered by a key-feed port: answers no error when keys fed to
// the application will arrive. No key feed of this build offers it.
class KeyFeedGate {
 public:
  virtual ~KeyFeedGate() = default;
  virtual derrors::Status ReachesApp() = 0;
};

}  // namespace mivo::ports
