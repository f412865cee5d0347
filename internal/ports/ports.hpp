// The ports through which the core reaches the platform: one abstract class
// per platform service, implemented by exactly one adapter in this build, the
// value types they exchange, and the optional capabilities a caller tests for
// on a port value at run time (std::dynamic_pointer_cast). Ports are called
// from many tasks at once; each implementation guards its own state and calls
// registered callbacks on its own threads, never under the caller's locks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/config/hints.hpp"
#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/domain/action/action.hpp"
#include "internal/domain/element/element.hpp"
#include "internal/domain/event/queue.hpp"
#include "internal/domain/image/image.hpp"
#include "internal/geom/geom.hpp"
#include "internal/ipcwire/wire.hpp"
#include "internal/ports/capabilities.hpp"

namespace mivo::ports {

using derrors::Result;
using derrors::Status;

using HotkeyID = std::int64_t;
using HotkeyCallback = std::function<void()>;
// Receives (application name, bundle identifier).
using AppEventCallback =
    std::function<void(const std::string& app_name, const std::string& bundle_id)>;
using KeyHandler = std::function<void(const std::string& key)>;

// An empty message on a signal queue.
struct Tick {};
// A queue of empty messages: clicks of a menu item, readiness of a reader.
using SignalQueue = event::Queue<Tick>;
using SignalQueuePtr = std::shared_ptr<SignalQueue>;

struct Screen {
  std::string name;  // the display's localized name
  geom::Rect bounds;
  bool operator==(const Screen&) const = default;
};

// The first screen whose name equals `name` under full Unicode case folding.
std::optional<Screen> ScreenByName(const std::vector<Screen>& screens, std::string_view name);
// The screens' names in list order.
std::vector<std::string> ScreenNames(const std::vector<Screen>& screens);

// The answer of the Screen Recording permission dialog.
enum class ScreenCaptureConsent : int { kGranted = 0, kNotGranted = 1, kQuit = 2 };

enum class TextLevel : int { kQuick = 0, kAccurate = 1 };

// One piece of text read off the screen. Consecutive pieces of a line with
// the same word number form one word.
struct TextPiece {
  std::string text;
  geom::Rect bounds;
  int word = 0;
  std::uint32_t background = 0;  // 0xRRGGBB behind the piece
  int border_above = 0;          // distance to the nearest border above; 0 for none
  int border_below = 0;
  bool operator==(const TextPiece&) const = default;
};
using TextLine = std::vector<TextPiece>;

struct KeyboardLayouts {
  std::vector<std::string> names;  // the layouts installed
  std::string reference;           // the layout used to name keys
  bool unmatched = false;          // the reference is not among the names, or none was reported
  bool operator==(const KeyboardLayouts&) const = default;
};

// What element discovery returns. Size, roles and excluded roles are tested
// first; the four text filters are alternatives compared without regard to
// letter case, and an element passes when any set filter matches (or none is
// set).
struct ElementFilter {
  std::vector<element::Role> roles;  // when not empty, only these roles
  bool skip_window_elements = false;
  geom::Point min_size;  // smallest width (x) and height (y)
  std::vector<element::Role> exclude_roles;
  bool include_menubar = false;
  std::vector<std::string> additional_menubar_targets;  // bundle identifiers
  bool include_dock = false;
  bool include_notification_center = false;
  bool include_stage_manager = false;
  bool include_pip = false;
  bool include_screen_capture = false;
  std::string title_contains;
  std::string description_contains;
  std::string value_contains;  // matched against the value, a blank and the search text
  bool read_element_state = false;
  std::vector<std::string> text_contains_list;  // matched against title, description or value text

  bool HasTextFilter() const;
  // Whether the element passes size, role and text filters.
  bool Admits(const element::Element& element) const;
  bool operator==(const ElementFilter&) const = default;
};

// MinSize 1 × 1, nothing else asked for.
ElementFilter DefaultElementFilter();

// A filter prepared for testing many elements: its text filters are
// lower-cased once, and an element's texts only when a filter reads them.
class ElementMatcher {
 public:
  explicit ElementMatcher(ElementFilter filter);
  bool Admits(const element::Element& element) const;

 private:
  ElementFilter filter_;  // text filters lower-cased; blank list entries dropped
  bool has_text_filter_ = false;
};

// The value text the value filter sees: the value, then a blank and the
// search text when the element has one.
std::string FilterValueText(const element::Element& element);

// --- Core ports, alphabetical --------------------------------------------

// Element discovery through the accessibility API (implemented by element
// discovery).
class AccessibilityPort {
 public:
  virtual ~AccessibilityPort() = default;
  virtual Result<std::vector<element::ElementPtr>> ClickableElements(
      const ctx::Context& c, const ElementFilter& filter) = 0;
  virtual Result<std::string> FocusedAppBundleID(const ctx::Context& c) = 0;
  // ACCESSIBILITY_DENIED without the permission.
  virtual Status Health(const ctx::Context& c) = 0;
  // Wakes the application's tree; false when no running application has the
  // bundle identifier or it did not answer.
  virtual Result<bool> PrimeApplication(const ctx::Context& c, const std::string& bundle_id) = 0;
  virtual void UpdateClickableRoles(const std::vector<std::string>& roles) = 0;
  virtual void UpdateMissionControlDetection(bool enabled) = 0;
};

// Application and screen notifications. Each On* adds a callback; every
// callback of a list is called in the order added, on the watcher's threads.
class AppWatcherPort {
 public:
  virtual ~AppWatcherPort() = default;
  virtual void OnActivate(AppEventCallback callback) = 0;
  virtual void OnDeactivate(AppEventCallback callback) = 0;
  virtual void OnMissionControlActivated(std::function<void()> callback) = 0;
  virtual void OnMissionControlDeactivated(std::function<void()> callback) = 0;
  virtual void OnScreenParametersChanged(std::function<void()> callback) = 0;
  virtual void OnTerminate(AppEventCallback callback) = 0;
  virtual void SetMCDetection(bool enabled) = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
};

class ClipboardPort {
 public:
  virtual ~ClipboardPort() = default;
  virtual Status WriteText(const ctx::Context& c, const std::string& text) = 0;
};

// The keyboard tap that delivers typed keys (key strings of the key
// vocabulary) while a mode is active.
class EventTapPort {
 public:
  virtual ~EventTapPort() = default;
  // Removes the tap; later calls do nothing.
  virtual void Destroy() = 0;
  virtual Status Disable(const ctx::Context& c) = 0;
  virtual Status Enable(const ctx::Context& c) = 0;
  virtual bool IsEnabled() = 0;
  // Posts a press or release of the modifier, marked as the system's own.
  virtual void PostModifierEvent(const std::string& modifier, bool down) = 0;
  virtual void SetHandler(KeyHandler handler) = 0;
  // Global hotkeys the tap lets through untouched.
  virtual void SetHotkeys(const std::vector<std::string>& keys) = 0;
  // Pass-through chords the active mode binds itself; delivered even while
  // pass-through is on.
  virtual void SetInterceptedModifierKeys(const std::vector<std::string>& keys) = 0;
  // False when the layout is not available.
  virtual bool SetKeyboardLayout(const std::string& layout_id) = 0;
  virtual void SetModifierPassthrough(bool enabled, const std::vector<std::string>& keep) = 0;
  virtual void SetPassthroughCallback(std::function<void()> callback) = 0;
  virtual void SetStickyModifierToggle(bool enabled) = 0;
};

class HotkeyPort {
 public:
  virtual ~HotkeyPort() = default;
  virtual Result<HotkeyID> Register(const std::string& key, HotkeyCallback callback) = 0;
  virtual void Unregister(HotkeyID id) = 0;
  virtual void UnregisterAll() = 0;
};

// The per-user socket. The server side refuses Send with INTERNAL.
class IPCPort {
 public:
  virtual ~IPCPort() = default;
  virtual bool IsRunning() = 0;
  virtual Result<ipcwire::Response> Send(const ctx::Context& c, const ipcwire::Command& request) = 0;
  virtual Status Start(const ctx::Context& c) = 0;
  virtual Status Stop(const ctx::Context& c) = 0;
};

// An IPC port whose socket file can be removed at once, from any task and
// beside any other call (a Stop that does not end): the daemon's last step
// when its clean-up overran its limit and the process ends anyway. The file
// goes only while it is still this server's.
class SocketFileRemover {
 public:
  virtual ~SocketFileRemover() = default;
  virtual Status RemoveSocketFile() = 0;
};

// Types a key or chord into the focused application. A fed chord that
// equals a registered global hotkey fires it, except the hotkey named by
// the context's hotkey source (below).
class KeyFeedPort {
 public:
  virtual ~KeyFeedPort() = default;
  virtual Status Feed(const ctx::Context& c, const std::string& key) = 0;
};

// The key string of the global hotkey whose binding a run of steps serves,
// carried by the run's context. A key fed under it never fires that hotkey
// again, so a binding whose steps type its own chord cannot call itself
// without end.
ctx::Context WithHotkeySource(const ctx::Context& c, std::string key);
// None outside such a run.
std::optional<std::string> HotkeySource(const ctx::Context& c);

class MousePort {
 public:
  virtual ~MousePort() = default;
  // Clicks, presses, releases, toggles of a held button, moves.
  virtual Status PerformActionAtPoint(const ctx::Context& c, action::Type type, geom::Point point,
                                      action::Modifiers modifiers) = 0;
  virtual Status ReleaseHeldButtons(const ctx::Context& c) = 0;
  // Scrolls at the pointer; releases held buttons first.
  virtual Status Scroll(const ctx::Context& c, int dx, int dy, action::Modifiers modifiers) = 0;
};

struct FocusedWindow {
  geom::Rect bounds;
  bool found = false;
  bool operator==(const FocusedWindow&) const = default;
};

class SystemPort {
 public:
  virtual ~SystemPort() = default;
  virtual Result<std::string> ApplicationBundleIDByPID(const ctx::Context& c, int pid) = 0;
  virtual Result<std::string> ApplicationNameByPID(const ctx::Context& c, int pid) = 0;
  virtual PlatformCapabilities Capabilities() = 0;
  // ACCESSIBILITY_DENIED without the permission.
  virtual Status CheckPermissions(const ctx::Context& c) = 0;
  virtual bool CheckScreenCapturePermission(const ctx::Context& c) = 0;
  virtual Result<std::string> ConfigDir() = 0;
  virtual Result<geom::Point> CursorPosition(const ctx::Context& c) = 0;
  virtual Result<int> FocusedApplicationPID(const ctx::Context& c) = 0;
  virtual Result<FocusedWindow> FocusedWindowBounds(const ctx::Context& c) = 0;
  virtual Status Health(const ctx::Context& c) = 0;
  virtual bool IsDarkMode() = 0;
  virtual bool IsSecureInputEnabled() = 0;
  virtual Result<std::string> LogDir() = 0;
  // Animated when smooth movement is configured and instant is false.
  virtual Status MoveCursorToPoint(const ctx::Context& c, geom::Point point, bool instant) = 0;
  virtual std::string PlatformLabel() = 0;
  virtual ScreenCaptureConsent RequestScreenCapturePermission(const ctx::Context& c) = 0;
  // The screen holding the pointer, else the main screen.
  virtual Result<geom::Rect> ScreenBounds(const ctx::Context& c) = 0;
  virtual Result<double> ScreenScale(const ctx::Context& c, geom::Rect rect) = 0;
  virtual Result<std::vector<Screen>> Screens(const ctx::Context& c) = 0;
  // A modal alert about an invalid configuration file.
  virtual Status ShowAlert(const ctx::Context& c, const std::string& message,
                           const std::string& path) = 0;
  virtual Status ShowNotification(const ctx::Context& c, const std::string& title,
                                  const std::string& message) = 0;
  virtual void ShowSecureInputNotification() = 0;
  virtual Result<std::string> UserDataDir() = 0;
  // Returns when a running pointer animation has finished.
  virtual Status WaitForCursorIdle(const ctx::Context& c) = 0;
};

class SystrayMenuItem;
using SystrayMenuItemPtr = std::shared_ptr<SystrayMenuItem>;

class SystrayPort {
 public:
  virtual ~SystrayPort() = default;
  virtual SystrayMenuItemPtr AddMenuItem(const std::string& title) = 0;
  virtual void AddSeparator() = 0;
  // template: the system tints the image.
  virtual void SetIcon(const std::vector<std::uint8_t>& image, bool template_image) = 0;
  virtual void SetTitle(const std::string& title) = 0;
};

class SystrayMenuItem {
 public:
  virtual ~SystrayMenuItem() = default;
  virtual void AddSeparator() = 0;
  virtual SystrayMenuItemPtr AddSubMenuItem(const std::string& title) = 0;
  virtual void Check() = 0;
  virtual bool Checked() = 0;
  // One empty message per click; the queue holds one and drops clicks that
  // find it full.
  virtual SignalQueuePtr Clicked() = 0;
  virtual void Disable() = 0;
  virtual void Enable() = 0;
  virtual void Hide() = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void Show() = 0;
  virtual void Uncheck() = 0;
};

// What the vision strategy found. timed_out_ms: the time limit, in
// milliseconds, that the scan ran out of before it finished (recognition's
// own, the settings' request_timeout_ms, or the screen capture's before
// it); the elements, none, then say nothing about the screen. None when the
// scan finished.
struct VisionElements {
  std::vector<element::ElementPtr> elements;
  std::optional<std::int64_t> timed_out_ms;
};

class VisionPort {
 public:
  virtual ~VisionPort() = default;
  // Whether an accurate read can differ from a quick one.
  virtual bool AccurateReadDiffers() = 0;
  // Whether capture leaves out the system's own overlay windows.
  virtual bool CaptureExcludesOwnWindows() = 0;
  virtual Result<image::ImagePtr> CaptureScreen(const ctx::Context& c) = 0;
  virtual Result<std::vector<element::ElementPtr>> DetectContours(
      const ctx::Context& c, geom::Rect rect, const config::HintsContourConfig& settings) = 0;
  // word_level: one element per word instead of per line.
  virtual Result<VisionElements> DetectElements(const ctx::Context& c, geom::Rect rect,
                                                const config::HintsVisionConfig& settings,
                                                bool word_level) = 0;
  virtual Result<std::vector<element::ElementPtr>> DetectSegments(
      const ctx::Context& c, geom::Rect rect, const config::HintsSegmentConfig& settings) = 0;
  // As DetectSegments, on the capture of the last text read.
  virtual Result<std::vector<element::ElementPtr>> DetectSegmentsAsRead(
      const ctx::Context& c, geom::Rect rect, const config::HintsSegmentConfig& settings) = 0;
  virtual void ForgetLastRead() = 0;
  virtual Status Health(const ctx::Context& c) = 0;
  // Starts, once, the preparation of the accurate reader; the queue closes
  // when it is ready.
  virtual SignalQueuePtr PrepareAccurateRead() = 0;
  virtual Result<std::vector<TextLine>> ReadLines(const ctx::Context& c, geom::Rect rect,
                                                  TextLevel level) = 0;
  // As ReadLines once the region's picture differs from the last read.
  virtual Result<std::vector<TextLine>> ReadLinesOnceChanged(const ctx::Context& c,
                                                             geom::Rect rect) = 0;
  virtual Result<std::string> ReadText(const ctx::Context& c, geom::Rect rect) = 0;
};

// --- Optional capabilities -------------------------------------------------

// Offered by the system port. When handled is false the caller reads the
// pointer and moves to the absolute point itself.
class RelativeCursorMover {
 public:
  virtual ~RelativeCursorMover() = default;
  virtual Result<bool> MoveCursorBy(const ctx::Context& c, geom::Point delta) = 0;
};

// Offered by the system port: finishes a running pointer animation at its
// target.
class CursorSettler {
 public:
  virtual ~CursorSettler() = default;
  virtual Status SettleCursor(const ctx::Context& c) = 0;
};

// Offered by the system port: un-animated moves during held-key gliding.
class InstantCursorMover {
 public:
  virtual ~InstantCursorMover() = default;
  virtual Status MoveCursorInstantly(const ctx::Context& c, geom::Point point) = 0;
};

// Offered by the system port: hides the system pointer while the virtual
// pointer is shown.
class SystemCursorHider {
 public:
  virtual ~SystemCursorHider() = default;
  virtual void HideSystemCursor() = 0;
  virtual void RehideSystemCursor() = 0;
  virtual void ShowSystemCursor() = 0;
};

// Refreshes a cached pointer position. No implementation in this build.
class CursorSynchronizer {
 public:
  virtual ~CursorSynchronizer() = default;
  virtual Status SyncCursorPosition(const ctx::Context& c) = 0;
};

// Offered by the hotkey port: hotkeys whose release matters.
class HotkeyReleaseRegistrar {
 public:
  virtual ~HotkeyReleaseRegistrar() = default;
  virtual Result<HotkeyID> RegisterWithRelease(const std::string& key, HotkeyCallback on_press,
                                               HotkeyCallback on_release) = 0;
};

// Offered by the event-tap port, for health reports.
class KeyboardLayoutReporter {
 public:
  virtual ~KeyboardLayoutReporter() = default;
  virtual ports::KeyboardLayouts KeyboardLayouts() = 0;
};

}  // namespace mivo::ports
