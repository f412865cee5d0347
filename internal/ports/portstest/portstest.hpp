// Recording fakes of every port, for the tests of the subsystems above the
// ports. Each fake appends every call, in order, to a Recorder (which
// several fakes may share, so the order across ports shows too), answers
// from public fields that a test sets before handing the fake out, and fails
// an operation on request (FailOn). Callbacks registered on a fake are
// called by its Fire/Press/Type helpers on the caller's thread, outside the
// fake's lock, as real implementations call them outside the caller's locks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/ports/overlay.hpp"
#include "internal/ports/ports.hpp"
#include "internal/ports/text.hpp"

namespace mivo::portstest {

// One recorded call: the port ("mouse"), the operation and its arguments
// printed as texts.
struct Call {
  std::string port;
  std::string op;
  std::vector<std::string> args;

  // "mouse.Scroll(0, -3, cmd)"
  std::string String() const;
  bool operator==(const Call&) const = default;
};

// An in-order log of calls, safe to share between fakes and threads.
class Recorder {
 public:
  void Record(Call call);
  std::vector<Call> Calls() const;
  // Every call as Call::String(), in order.
  std::vector<std::string> Lines() const;
  // The calls of one port, or of one operation ("port.Op" or "Op").
  std::vector<Call> CallsOf(std::string_view port_or_op) const;
  std::size_t Count(std::string_view port_or_op) const;
  void Clear();

 private:
  mutable std::mutex mu_;
  std::vector<Call> calls_;
};
using RecorderPtr = std::shared_ptr<Recorder>;

// The printed form of recorded arguments.
std::string Arg(std::string_view text);
std::string Arg(const char* text);
std::string Arg(const std::string& text);
std::string Arg(bool value);
std::string Arg(std::int64_t value);
std::string Arg(int value);
std::string Arg(double value);
std::string Arg(geom::Point p);        // "(x,y)"
std::string Arg(const geom::Rect& r);  // "(x0,y0)-(x1,y1)"
std::string Arg(action::Type type);
std::string Arg(action::Modifiers modifiers);           // canonical, "none" when empty
std::string Arg(const std::vector<std::string>& list);  // "[a b c]"
std::string Arg(ports::Indicator indicator);
std::string Arg(domain::Mode mode);

// What every fake shares: its recorder, its port name and scripted failures.
class FakeBase {
 public:
  FakeBase(std::string port, RecorderPtr recorder);
  virtual ~FakeBase() = default;

  const RecorderPtr& GetRecorder() const { return recorder_; }
  // This port's calls in order.
  std::vector<Call> Calls() const;
  std::vector<std::string> Lines() const;
  std::size_t Count(std::string_view op) const;

  // Every later call of op fails with err (ops without an error result
  // ignore it); Heal ends that.
  void FailOn(std::string op, derrors::Error err);
  void Heal(std::string_view op);

 protected:
  template <class... A>
  derrors::MaybeError Note(std::string op, const A&... args) {
    Call call{port_, op, {Arg(args)...}};
    recorder_->Record(std::move(call));
    return FailureFor(op);
  }
  template <class... A>
  derrors::Status NoteStatus(std::string op, const A&... args) {
    if (auto err = Note(std::move(op), args...)) return std::unexpected(*err);
    return {};
  }
  derrors::MaybeError FailureFor(std::string_view op) const;

  mutable std::mutex mu_;

 private:
  std::string port_;
  RecorderPtr recorder_;
  std::map<std::string, derrors::Error, std::less<>> failures_;
};

class FakeAccessibility : public FakeBase, public ports::AccessibilityPort {
 public:
  explicit FakeAccessibility(RecorderPtr recorder = nullptr);

  // The focused window's elements, answered by ClickableElements unless the
  // filter skips window elements, and the side sources' (menu bar, dock and
  // the others), answered when the filter includes any side source; both
  // filtered through the filter.
  std::vector<element::ElementPtr> elements;
  std::vector<element::ElementPtr> side_elements;
  std::string focused_bundle_id;
  bool prime_answer = true;

  // The filters asked for, in order.
  std::vector<ports::ElementFilter> Filters() const;
  std::vector<std::string> ClickableRoles() const;
  bool MissionControlDetection() const;

  derrors::Result<std::vector<element::ElementPtr>> ClickableElements(
      const ctx::Context& c, const ports::ElementFilter& filter) override;
  derrors::Result<std::string> FocusedAppBundleID(const ctx::Context& c) override;
  derrors::Status Health(const ctx::Context& c) override;
  derrors::Result<bool> PrimeApplication(const ctx::Context& c,
                                         const std::string& bundle_id) override;
  void UpdateClickableRoles(const std::vector<std::string>& roles) override;
  void UpdateMissionControlDetection(bool enabled) override;

 private:
  std::vector<ports::ElementFilter> filters_;
  std::vector<std::string> roles_;
  bool mission_control_ = false;
};

class FakeAppWatcher : public FakeBase, public ports::AppWatcherPort {
 public:
  explicit FakeAppWatcher(RecorderPtr recorder = nullptr);

  void FireActivate(const std::string& app_name, const std::string& bundle_id);
  void FireDeactivate(const std::string& app_name, const std::string& bundle_id);
  void FireTerminate(const std::string& app_name, const std::string& bundle_id);
  void FireMissionControlActivated();
  void FireMissionControlDeactivated();
  void FireScreenParametersChanged();
  bool Started() const;
  bool MCDetection() const;

  void OnActivate(ports::AppEventCallback callback) override;
  void OnDeactivate(ports::AppEventCallback callback) override;
  void OnMissionControlActivated(std::function<void()> callback) override;
  void OnMissionControlDeactivated(std::function<void()> callback) override;
  void OnScreenParametersChanged(std::function<void()> callback) override;
  void OnTerminate(ports::AppEventCallback callback) override;
  void SetMCDetection(bool enabled) override;
  void Start() override;
  void Stop() override;

 private:
  void FireApp(const std::vector<ports::AppEventCallback>& list, const std::string& name,
               const std::string& id);
  void Fire(const std::vector<std::function<void()>>& list);

  std::vector<ports::AppEventCallback> activate_, deactivate_, terminate_;
  std::vector<std::function<void()>> mc_on_, mc_off_, screens_;
  bool started_ = false;
  bool mc_detection_ = false;
};

class FakeClipboard : public FakeBase, public ports::ClipboardPort {
 public:
  explicit FakeClipboard(RecorderPtr recorder = nullptr);
  // Every text written, in order.
  std::vector<std::string> Texts() const;

  derrors::Status WriteText(const ctx::Context& c, const std::string& text) override;

 private:
  std::vector<std::string> texts_;
};

class FakeEventTap : public FakeBase,
                     public ports::EventTapPort,
                     public ports::KeyboardLayoutReporter {
 public:
  explicit FakeEventTap(RecorderPtr recorder = nullptr);

  ports::KeyboardLayouts layouts;
  // Layouts SetKeyboardLayout accepts; empty accepts every layout.
  std::vector<std::string> available_layouts;

  // Delivers a typed key to the handler when the tap is enabled; false when
  // it was not delivered.
  bool Type(const std::string& key);
  // Calls the pass-through callback.
  void PassThrough();
  bool Destroyed() const;
  std::vector<std::string> Hotkeys() const;
  std::vector<std::string> InterceptedModifierKeys() const;
  bool ModifierPassthrough() const;
  std::vector<std::string> PassthroughKeep() const;
  bool StickyModifierToggle() const;
  std::string Layout() const;

  void Destroy() override;
  derrors::Status Disable(const ctx::Context& c) override;
  derrors::Status Enable(const ctx::Context& c) override;
  bool IsEnabled() override;
  void PostModifierEvent(const std::string& modifier, bool down) override;
  void SetHandler(ports::KeyHandler handler) override;
  void SetHotkeys(const std::vector<std::string>& keys) override;
  void SetInterceptedModifierKeys(const std::vector<std::string>& keys) override;
  bool SetKeyboardLayout(const std::string& layout_id) override;
  void SetModifierPassthrough(bool enabled, const std::vector<std::string>& keep) override;
  void SetPassthroughCallback(std::function<void()> callback) override;
  void SetStickyModifierToggle(bool enabled) override;
  ports::KeyboardLayouts KeyboardLayouts() override;

 private:
  bool destroyed_ = false;
  bool enabled_ = false;
  ports::KeyHandler handler_;
  std::function<void()> passthrough_callback_;
  std::vector<std::string> hotkeys_, intercepted_, keep_;
  bool passthrough_ = false;
  bool sticky_ = false;
  std::string layout_;
};

class FakeHotkeys : public FakeBase,
                    public ports::HotkeyPort,
                    public ports::HotkeyReleaseRegistrar {
 public:
  explicit FakeHotkeys(RecorderPtr recorder = nullptr);

  // Calls the press (or release) callbacks of every hotkey registered under
  // the key; answers how many were called.
  int Press(const std::string& key);
  int Release(const std::string& key);
  // The registered keys in registration order.
  std::vector<std::string> Registered() const;

  derrors::Result<ports::HotkeyID> Register(const std::string& key,
                                            ports::HotkeyCallback callback) override;
  void Unregister(ports::HotkeyID id) override;
  void UnregisterAll() override;
  derrors::Result<ports::HotkeyID> RegisterWithRelease(const std::string& key,
                                                       ports::HotkeyCallback on_press,
                                                       ports::HotkeyCallback on_release) override;

 private:
  struct Entry {
    std::string key;
    ports::HotkeyCallback press;
    ports::HotkeyCallback release;
  };
  derrors::Result<ports::HotkeyID> Add(const std::string& op, const std::string& key,
                                       ports::HotkeyCallback press, ports::HotkeyCallback release);
  std::map<ports::HotkeyID, Entry> entries_;
  ports::HotkeyID next_id_ = 1;
};

class FakeIPC : public FakeBase, public ports::IPCPort {
 public:
  explicit FakeIPC(RecorderPtr recorder = nullptr);

  // Answers Send; the default answers an OK reply.
  std::function<derrors::Result<ipcwire::Response>(const ipcwire::Command&)> reply;
  std::vector<ipcwire::Command> Sent() const;

  bool IsRunning() override;
  derrors::Result<ipcwire::Response> Send(const ctx::Context& c, const ipcwire::Command& request) override;
  derrors::Status Start(const ctx::Context& c) override;
  derrors::Status Stop(const ctx::Context& c) override;

 private:
  bool running_ = false;
  std::vector<ipcwire::Command> sent_;
};

class FakeKeyFeed : public FakeBase, public ports::KeyFeedPort {
 public:
  explicit FakeKeyFeed(RecorderPtr recorder = nullptr);
  std::vector<std::string> Keys() const;

  derrors::Status Feed(const ctx::Context& c, const std::string& key) override;

 private:
  std::vector<std::string> keys_;
};

// A key feed that also offers the key-feed gate, which no feed of this build
// offers: for the code paths that use the gate when it is there.
class FakeGatedKeyFeed : public FakeKeyFeed, public ports::KeyFeedGate {
 public:
  explicit FakeGatedKeyFeed(RecorderPtr recorder = nullptr);
  // FailOn("ReachesApp", ...) makes the gate report that keys will not arrive.
  derrors::Status ReachesApp() override;
};

// Records the fonts asked for; answers the name unchanged unless mapped.
class FakeFontResolver : public FakeBase, public ports::FontResolver {
 public:
  explicit FakeFontResolver(RecorderPtr recorder = nullptr);
  std::map<std::string, std::string, std::less<>> names;

  std::string Resolve(std::string_view name) override;
};

// Measures a text as char_width points per byte and size * line_factor high.
class FakeTextMeasurer : public FakeBase, public ports::TextMeasurer {
 public:
  explicit FakeTextMeasurer(RecorderPtr recorder = nullptr);
  double char_width = 7;
  double line_factor = 1.2;

  derrors::Result<ports::TextMetrics> Measure(std::string_view text, std::string_view family,
                                              double size, bool bold) override;
};

class FakeMouse : public FakeBase, public ports::MousePort {
 public:
  explicit FakeMouse(RecorderPtr recorder = nullptr);

  derrors::Status PerformActionAtPoint(const ctx::Context& c, action::Type type, geom::Point point,
                                       action::Modifiers modifiers) override;
  derrors::Status ReleaseHeldButtons(const ctx::Context& c) override;
  derrors::Status Scroll(const ctx::Context& c, int dx, int dy,
                         action::Modifiers modifiers) override;
};

class FakeSystem : public FakeBase,
                   public ports::SystemPort,
                   public ports::RelativeCursorMover,
                   public ports::CursorSettler,
                   public ports::InstantCursorMover,
                   public ports::SystemCursorHider {
 public:
  explicit FakeSystem(RecorderPtr recorder = nullptr);

  std::map<int, std::string> bundle_ids;  // by process id
  std::map<int, std::string> app_names;   // by process id
  ports::PlatformCapabilities capabilities = ports::DarwinCapabilities();
  bool screen_capture_permission = true;
  ports::ScreenCaptureConsent consent = ports::ScreenCaptureConsent::kGranted;
  std::string config_dir = "/tmp/mivo-test/config";
  std::string log_dir = "/tmp/mivo-test/logs";
  int focused_pid = 0;
  ports::FocusedWindow focused_window;
  bool dark_mode = false;
  bool secure_input = false;
  double scale = 1;
  std::vector<ports::Screen> screens{{"Built-in Display", {{0, 0}, {1440, 900}}}};
  // Answer of MoveCursorBy; when false the pointer does not move.
  bool relative_moves_handled = true;

  void SetCursor(geom::Point p);
  geom::Point Cursor() const;
  bool SystemCursorHidden() const;

  derrors::Result<std::string> ApplicationBundleIDByPID(const ctx::Context& c, int pid) override;
  derrors::Result<std::string> ApplicationNameByPID(const ctx::Context& c, int pid) override;
  ports::PlatformCapabilities Capabilities() override;
  derrors::Status CheckPermissions(const ctx::Context& c) override;
  bool CheckScreenCapturePermission(const ctx::Context& c) override;
  derrors::Result<std::string> ConfigDir() override;
  derrors::Result<geom::Point> CursorPosition(const ctx::Context& c) override;
  derrors::Result<int> FocusedApplicationPID(const ctx::Context& c) override;
  derrors::Result<ports::FocusedWindow> FocusedWindowBounds(const ctx::Context& c) override;
  derrors::Status Health(const ctx::Context& c) override;
  bool IsDarkMode() override;
  bool IsSecureInputEnabled() override;
  derrors::Result<std::string> LogDir() override;
  derrors::Status MoveCursorToPoint(const ctx::Context& c, geom::Point point,
                                    bool instant) override;
  std::string PlatformLabel() override;
  ports::ScreenCaptureConsent RequestScreenCapturePermission(const ctx::Context& c) override;
  // The screen holding the pointer, else the first.
  derrors::Result<geom::Rect> ScreenBounds(const ctx::Context& c) override;
  derrors::Result<double> ScreenScale(const ctx::Context& c, geom::Rect rect) override;
  derrors::Result<std::vector<ports::Screen>> Screens(const ctx::Context& c) override;
  derrors::Status ShowAlert(const ctx::Context& c, const std::string& message,
                            const std::string& path) override;
  derrors::Status ShowNotification(const ctx::Context& c, const std::string& title,
                                   const std::string& message) override;
  void ShowSecureInputNotification() override;
  derrors::Result<std::string> UserDataDir() override;
  derrors::Status WaitForCursorIdle(const ctx::Context& c) override;

  derrors::Result<bool> MoveCursorBy(const ctx::Context& c, geom::Point delta) override;
  derrors::Status SettleCursor(const ctx::Context& c) override;
  derrors::Status MoveCursorInstantly(const ctx::Context& c, geom::Point point) override;
  void HideSystemCursor() override;
  void RehideSystemCursor() override;
  void ShowSystemCursor() override;

 private:
  geom::Point cursor_;
  bool cursor_hidden_ = false;
};

// A system port that also offers cursor synchronisation, which no system
// port of this build offers.
class FakeSyncingSystem : public FakeSystem, public ports::CursorSynchronizer {
 public:
  explicit FakeSyncingSystem(RecorderPtr recorder = nullptr);
  derrors::Status SyncCursorPosition(const ctx::Context& c) override;
};

class FakeSystrayMenuItem : public FakeBase, public ports::SystrayMenuItem {
 public:
  FakeSystrayMenuItem(std::string title, RecorderPtr recorder);

  // Sends one click; false when the queue was full and the click dropped.
  bool Click();
  std::string Title() const;
  bool Enabled() const;
  bool Visible() const;
  std::vector<std::shared_ptr<FakeSystrayMenuItem>> Children() const;

  void AddSeparator() override;
  ports::SystrayMenuItemPtr AddSubMenuItem(const std::string& title) override;
  void Check() override;
  bool Checked() override;
  ports::SignalQueuePtr Clicked() override;
  void Disable() override;
  void Enable() override;
  void Hide() override;
  void SetTitle(const std::string& title) override;
  void Show() override;
  void Uncheck() override;

 private:
  std::string title_;
  bool checked_ = false;
  bool enabled_ = true;
  bool visible_ = true;
  ports::SignalQueuePtr clicked_;
  std::vector<std::shared_ptr<FakeSystrayMenuItem>> children_;
};

class FakeSystray : public FakeBase, public ports::SystrayPort {
 public:
  explicit FakeSystray(RecorderPtr recorder = nullptr);

  std::vector<std::shared_ptr<FakeSystrayMenuItem>> Items() const;
  // The first item, at any depth, with the title.
  std::shared_ptr<FakeSystrayMenuItem> Find(std::string_view title) const;
  std::string Title() const;
  std::vector<std::uint8_t> Icon() const;
  bool IconIsTemplate() const;

  ports::SystrayMenuItemPtr AddMenuItem(const std::string& title) override;
  void AddSeparator() override;
  void SetIcon(const std::vector<std::uint8_t>& image, bool template_image) override;
  void SetTitle(const std::string& title) override;

 private:
  std::vector<std::shared_ptr<FakeSystrayMenuItem>> items_;
  std::string title_;
  std::vector<std::uint8_t> icon_;
  bool template_ = false;
};

class FakeVision : public FakeBase, public ports::VisionPort {
 public:
  explicit FakeVision(RecorderPtr recorder = nullptr);

  bool accurate_read_differs = true;
  bool capture_excludes_own_windows = true;
  image::ImagePtr capture;
  std::vector<element::ElementPtr> contours;
  std::vector<element::ElementPtr> elements;
  // DetectElements ran out of the time limit of that many milliseconds.
  std::optional<std::int64_t> detect_timed_out_ms;
  std::vector<element::ElementPtr> segments;
  std::vector<ports::TextLine> lines;
  std::string text;

  derrors::Result<image::ImagePtr> CaptureScreen(const ctx::Context& c) override;
  bool AccurateReadDiffers() override;
  bool CaptureExcludesOwnWindows() override;
  derrors::Result<std::vector<element::ElementPtr>> DetectContours(
      const ctx::Context& c, geom::Rect rect, const config::HintsContourConfig& settings) override;
  derrors::Result<ports::VisionElements> DetectElements(const ctx::Context& c, geom::Rect rect,
                                                       const config::HintsVisionConfig& settings,
                                                       bool word_level) override;
  derrors::Result<std::vector<element::ElementPtr>> DetectSegments(
      const ctx::Context& c, geom::Rect rect, const config::HintsSegmentConfig& settings) override;
  derrors::Result<std::vector<element::ElementPtr>> DetectSegmentsAsRead(
      const ctx::Context& c, geom::Rect rect, const config::HintsSegmentConfig& settings) override;
  void ForgetLastRead() override;
  derrors::Status Health(const ctx::Context& c) override;
  // Closed at once: nothing needs preparing.
  ports::SignalQueuePtr PrepareAccurateRead() override;
  derrors::Result<std::vector<ports::TextLine>> ReadLines(const ctx::Context& c, geom::Rect rect,
                                                          ports::TextLevel level) override;
  derrors::Result<std::vector<ports::TextLine>> ReadLinesOnceChanged(const ctx::Context& c,
                                                                     geom::Rect rect) override;
  derrors::Result<std::string> ReadText(const ctx::Context& c, geom::Rect rect) override;
};

// An overlay that keeps what would be drawn instead of drawing it. It honours
// the port's rules: an ended context is refused with CONTEXT_CANCELED and
// draws nothing; after Destroy nothing is drawn, IsVisible is false and
// Health answers NOT_SUPPORTED "the overlay has been destroyed".
class FakeOverlay : public FakeBase,
                    public ports::OverlayPort,
                    public ports::OverlayCapabilityReporter {
 public:
  explicit FakeOverlay(RecorderPtr recorder = nullptr);

  // The height VimStatusBar answers, at the bottom of the screen.
  int vim_status_bar_height = 24;

  // What was drawn, in order ("ShowFrame hints", "DrawVirtualPointer (3,4)"):
  // the recorded calls minus those refused.
  std::vector<std::string> Draws() const;
  // The surface the last shown frame selected ("idle" when none).
  std::string Surface() const;
  // The frames shown or redrawn, in order.
  std::vector<ports::Frame> Frames() const;
  bool Destroyed() const;
  bool IndicatorShown(ports::Indicator indicator) const;
  // The styles of the mouse-action marks drawn, in order.
  std::vector<ports::MouseActionIndicatorStyle> MouseActionStyles() const;
  bool HintSearchShown() const;
  geom::Rect ActiveScreen() const;
  bool HiddenInScreenShare() const;
  bool GridHideUnmatched() const;
  int ApplyConfigCount() const;

  void ApplyConfig(const config::Config& config) override;
  derrors::Status ClearFrame(const ctx::Context& c) override;
  void Destroy() override;
  derrors::Status DrawHintSearch(const ports::HintSearch& search) override;
  void DrawModeIndicator(int x, int y) override;
  void DrawMouseActionIndicator(geom::Point point,
                                const ports::MouseActionIndicatorStyle& style) override;
  void DrawStickyModifiersIndicator(int x, int y, const std::string& text) override;
  void DrawVirtualPointer(int x, int y) override;
  void Flush() override;
  derrors::Status Health(const ctx::Context& c) override;
  void HideHintSearch() override;
  void HideIndicator(ports::Indicator indicator) override;
  bool IsVisible() override;
  derrors::Status RedrawFrame(const ctx::Context& c, const ports::Frame& frame) override;
  derrors::Status Refresh(const ctx::Context& c) override;
  void RefreshStyles() override;
  void ResizeIndicatorToActiveScreen(ports::Indicator indicator) override;
  void SetActiveScreen(geom::Rect screen) override;
  void SetGridHideUnmatched(bool hide) override;
  void SetHiddenInScreenShare(bool hidden) override;
  derrors::Status ShowFrame(const ctx::Context& c, const ports::Frame& frame) override;
  void ShowGridSubgrid(const grid::CellRef& cell, const ports::GridPointer& pointer) override;
  void ShowIndicator(ports::Indicator indicator) override;
  void UpdateGridMatches(const std::string& input) override;
  void UpdateGridPointer(domain::Mode mode, const ports::GridPointer& pointer) override;
  geom::Rect VimStatusBar(geom::Rect screen) override;
  ports::FeatureCapability OverlayCapabilities() override;

 private:
  // Whether the operation may draw: not destroyed (and, for contexts, not
  // ended: then the error to answer).
  bool Alive() const;
  void Drew(std::string what);

  bool destroyed_ = false;
  bool visible_ = false;
  std::string surface_ = "idle";
  std::vector<std::string> draws_;
  std::vector<ports::Frame> frames_;
  std::vector<ports::MouseActionIndicatorStyle> mouse_action_styles_;
  std::map<ports::Indicator, bool> indicators_;
  bool hint_search_ = false;
  geom::Rect active_screen_;
  bool hidden_in_share_ = false;
  bool hide_unmatched_ = false;
  int apply_config_ = 0;
};

// One of each fake over a shared recorder, with the ports ready to hand out.
struct Fakes {
  RecorderPtr recorder = std::make_shared<Recorder>();
  std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>(recorder);
  std::shared_ptr<FakeAppWatcher> app_watcher = std::make_shared<FakeAppWatcher>(recorder);
  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>(recorder);
  std::shared_ptr<FakeEventTap> event_tap = std::make_shared<FakeEventTap>(recorder);
  std::shared_ptr<FakeHotkeys> hotkeys = std::make_shared<FakeHotkeys>(recorder);
  std::shared_ptr<FakeIPC> ipc = std::make_shared<FakeIPC>(recorder);
  std::shared_ptr<FakeKeyFeed> key_feed = std::make_shared<FakeKeyFeed>(recorder);
  std::shared_ptr<FakeMouse> mouse = std::make_shared<FakeMouse>(recorder);
  std::shared_ptr<FakeSystem> system = std::make_shared<FakeSystem>(recorder);
  std::shared_ptr<FakeSystray> systray = std::make_shared<FakeSystray>(recorder);
  std::shared_ptr<FakeVision> vision = std::make_shared<FakeVision>(recorder);
  std::shared_ptr<FakeOverlay> overlay = std::make_shared<FakeOverlay>(recorder);
};

}  // namespace mivo::portstest
