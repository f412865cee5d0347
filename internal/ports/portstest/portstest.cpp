/*
 * Provides in-memory fakes of the ports that log their calls, answer from fields a test fills in
 * and can be told to fail. Handing one Recorder to several fakes gives a single call list in order
 * of arrival across ports. A typical method first calls Note with its name and arguments, returns
 * the error scripted through FailOn if there is one, and then changes its state or gives a canned
 * answer. Changing state sits behind mu_, while many canned answers are plain fields read without
 * it, so set those before other threads use the fake. Registered callbacks are copied under the
 * lock and run after its release.
 */
#include "internal/ports/portstest/portstest.hpp"

#include <algorithm>
#include <utility>

#include "internal/textfmt/textfmt.hpp"

namespace mivo::portstest {
namespace {

// Accepts a bare port, a bare op or the joined "port.op", without building the joined string. For
// port "mouse" and op "Scroll" a joined query must have 5 + 1 + 6 = 12 characters, begin with
// "mouse", have a dot at index 5 and end with "Scroll".
bool MatchesPortOrOp(const Call& call, std::string_view port_or_op) {
  if (call.port == port_or_op || call.op == port_or_op) return true;
  // The length test has to come first: it makes the index of the dot valid and keeps prefix and
  // suffix from overlapping.
  return port_or_op.size() == call.port.size() + 1 + call.op.size() &&
         port_or_op.starts_with(call.port) && port_or_op[call.port.size()] == '.' &&
         port_or_op.ends_with(call.op);
}

// Replaces a null recorder by a fresh one, so a fake built without a recorder still has its own to
// write to and recorder_ can be used unchecked.
RecorderPtr OrNew(RecorderPtr recorder) {
  return recorder ? std::move(recorder) : std::make_shared<Recorder>();
}

// Reduces a frame to its surface name, which keeps call lines short. FakeOverlay::Frames has the
// full frames for tests that need their content.
std::string FrameArg(const ports::Frame& frame) { return ports::FrameSurface(frame); }

}  // namespace

// Yields lines such as "mouse.Scroll(0, 3, none)". Arguments are joined unquoted, so one that
// contains ", " reads like two; without arguments the parentheses stay empty.
std::string Call::String() const {
  std::string out = port + "." + op + "(";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ", ";
    out += args[i];
  }
  return out + ")";
}

void Recorder::Record(Call call) {
  std::scoped_lock lock(mu_);
  calls_.push_back(std::move(call));
}

// Hands out a copy, so the caller can walk through it while other threads go on recording.
std::vector<Call> Recorder::Calls() const {
  std::scoped_lock lock(mu_);
  return calls_;
}

// Formats a snapshot taken by Calls, so mu_ is not held while the strings are built.
std::vector<std::string> Recorder::Lines() const {
  std::vector<std::string> lines;
  for (const Call& call : Calls()) lines.push_back(call.String());
  return lines;
}

// Keeps the order of recording. A bare op matches in all ports that have it: "Health" finds the
// calls of accessibility, system, vision and overlay, "vision.Health" just those of one.
std::vector<Call> Recorder::CallsOf(std::string_view port_or_op) const {
  std::vector<Call> out;
  for (const Call& call : Calls()) {
    if (MatchesPortOrOp(call, port_or_op)) out.push_back(call);
  }
  return out;
}

std::size_t Recorder::Count(std::string_view port_or_op) const {
  return CallsOf(port_or_op).size();
}

// Empties the list for every fake that shares this recorder. Scripted failures and the state of
// the fakes stay as they are, since those live in the fakes.
void Recorder::Clear() {
  std::scoped_lock lock(mu_);
  calls_.clear();
}

std::string Arg(std::string_view text) { return std::string(text); }
// Needed beside the string overloads: a string literal converts to bool by a standard conversion,
// which ranks above the conversion to a string class, so it would otherwise be logged as "true".
std::string Arg(const char* text) { return std::string(text); }
std::string Arg(const std::string& text) { return text; }
std::string Arg(bool value) { return value ? "true" : "false"; }
std::string Arg(std::int64_t value) { return std::to_string(value); }
// Without an exact overload for int, the conversions to bool, std::int64_t and double would rank
// equally and the call would be ambiguous.
std::string Arg(int value) { return std::to_string(value); }
std::string Arg(double value) { return textfmt::Sprintf("%v", value); }
std::string Arg(geom::Point p) { return textfmt::Sprintf("(%d,%d)", p.x, p.y); }
// Writes the two corners, not origin and size: min {10, 20} and max {30, 50} give
// "(10,20)-(30,50)".
std::string Arg(const geom::Rect& r) {
  return textfmt::Sprintf("(%d,%d)-(%d,%d)", r.min.x, r.min.y, r.max.x, r.max.y);
}
std::string Arg(action::Type type) { return std::string(action::String(type)); }
std::string Arg(action::Modifiers modifiers) {
  // An empty set is spelled out, so that it stays visible as an argument in a call line.
  return modifiers.Empty() ? "none" : modifiers.Canonical();
}
// Separates entries by single blanks without quoting them, so {"a", "b"} and {"a b"} both give "[a
// b]". An empty list gives "[]".
std::string Arg(const std::vector<std::string>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ' ';
    out += list[i];
  }
  return out + "]";
}
std::string Arg(ports::Indicator indicator) {
  return std::string(ports::IndicatorString(indicator));
}
std::string Arg(domain::Mode mode) { return std::string(domain::ModeString(mode)); }

// --- FakeBase ---------------------------------------------------------------

FakeBase::FakeBase(std::string port, RecorderPtr recorder)
    : port_(std::move(port)), recorder_(OrNew(std::move(recorder))) {}

// Picks this fake's calls out of a recorder that may be shared. The choice goes by port name, so
// fakes of the same port on one recorder, such as the systray menu items, see each other's calls.
std::vector<Call> FakeBase::Calls() const {
  std::vector<Call> out;
  for (const Call& call : recorder_->Calls()) {
    if (call.port == port_) out.push_back(call);
  }
  return out;
}

std::vector<std::string> FakeBase::Lines() const {
  std::vector<std::string> lines;
  for (const Call& call : Calls()) lines.push_back(call.String());
  return lines;
}

// Compares op exactly and within this port; unlike Recorder::Count it takes neither a port name
// nor the "port.op" form.
std::size_t FakeBase::Count(std::string_view op) const {
  std::size_t n = 0;
  for (const Call& call : Calls()) n += call.op == op ? 1 : 0;
  return n;
}

// Scripts an error for a method, named as that method passes it to Note. A second call for the
// same op replaces the earlier error, which a plain emplace would have kept.
void FakeBase::FailOn(std::string op, derrors::Error err) {
  std::scoped_lock lock(mu_);
  failures_.insert_or_assign(std::move(op), std::move(err));
}

// Removes a scripted error so that the op succeeds again; an op without one is left alone.
void FakeBase::Heal(std::string_view op) {
  std::scoped_lock lock(mu_);
  if (auto it = failures_.find(op); it != failures_.end()) failures_.erase(it);
}

// Looks the error up without using it up, so an op goes on failing until Heal is called. Takes
// mu_, so it must be called without that lock held.
derrors::MaybeError FakeBase::FailureFor(std::string_view op) const {
  std::scoped_lock lock(mu_);
  if (auto it = failures_.find(op); it != failures_.end()) return it->second;
  return std::nullopt;
}

// --- FakeAccessibility ------------------------------------------------------

FakeAccessibility::FakeAccessibility(RecorderPtr recorder)
    : FakeBase("accessibility", std::move(recorder)) {}

// Holds one filter for each ClickableElements call, in call order, failed calls included.
std::vector<ports::ElementFilter> FakeAccessibility::Filters() const {
  std::scoped_lock lock(mu_);
  return filters_;
}

std::vector<std::string> FakeAccessibility::ClickableRoles() const {
  std::scoped_lock lock(mu_);
  return roles_;
}

bool FakeAccessibility::MissionControlDetection() const {
  std::scoped_lock lock(mu_);
  return mission_control_;
}

derrors::Result<std::vector<element::ElementPtr>> FakeAccessibility::ClickableElements(
    const ctx::Context&, const ports::ElementFilter& filter) {
  {
    // The filter is stored before the scripted error is looked at, so a test can inspect it even
    // when the call fails. The inner block gives the lock back before Note is called.
    std::scoped_lock lock(mu_);
    filters_.push_back(filter);
  }
  // The call line carries just the roles; the other settings of the filter are found through
  // Filters.
  if (auto err = Note("ClickableElements", filter.roles)) return std::unexpected(*err);
  // Built once from the filter and used for both lists, instead of being set up again for each
  // element.
  const ports::ElementMatcher matcher(filter);
  std::vector<element::ElementPtr> out;
  auto add = [&](const std::vector<element::ElementPtr>& list) {
    for (const element::ElementPtr& el : list) {
      // Null entries in the test's lists are skipped rather than dereferenced.
      if (el && matcher.Admits(*el)) out.push_back(el);
    }
  };
  if (!filter.skip_window_elements) add(elements);
  // One flag is enough to add the whole side list: the fake does not keep apart which source an
  // element came from. Window elements come first in the result, and the filter applies to side
  // elements as well.
  if (filter.include_menubar || filter.include_dock || filter.include_notification_center ||
      filter.include_stage_manager || filter.include_pip || filter.include_screen_capture) {
    add(side_elements);
  }
  return out;
}

derrors::Result<std::string> FakeAccessibility::FocusedAppBundleID(const ctx::Context&) {
  if (auto err = Note("FocusedAppBundleID")) return std::unexpected(*err);
  return focused_bundle_id;
}

derrors::Status FakeAccessibility::Health(const ctx::Context&) { return NoteStatus("Health"); }

derrors::Result<bool> FakeAccessibility::PrimeApplication(const ctx::Context&,
                                                          const std::string& bundle_id) {
  if (auto err = Note("PrimeApplication", bundle_id)) return std::unexpected(*err);
  return prime_answer;
}

// There is no way to report an error here, so the result of Note is dropped: with a failure
// scripted for this op, the roles are still stored.
void FakeAccessibility::UpdateClickableRoles(const std::vector<std::string>& roles) {
  Note("UpdateClickableRoles", roles);
  std::scoped_lock lock(mu_);
  roles_ = roles;
}

void FakeAccessibility::UpdateMissionControlDetection(bool enabled) {
  Note("UpdateMissionControlDetection", enabled);
  std::scoped_lock lock(mu_);
  mission_control_ = enabled;
}

// --- FakeAppWatcher ---------------------------------------------------------

FakeAppWatcher::FakeAppWatcher(RecorderPtr recorder)
    : FakeBase("appwatcher", std::move(recorder)) {}

// Takes the member list by reference but reads it under mu_, then calls the copy with the lock
// released. A callback may therefore register further callbacks or query the fake without blocking
// itself; callbacks added meanwhile run from the next firing on.
void FakeAppWatcher::FireApp(const std::vector<ports::AppEventCallback>& list,
                             const std::string& name, const std::string& id) {
  std::vector<ports::AppEventCallback> copy;
  {
    std::scoped_lock lock(mu_);
    copy = list;
  }
  for (const auto& callback : copy) callback(name, id);
}

// Same scheme as FireApp, for callbacks without arguments: copy under the lock, call outside it,
// in order of registration.
void FakeAppWatcher::Fire(const std::vector<std::function<void()>>& list) {
  std::vector<std::function<void()>> copy;
  {
    std::scoped_lock lock(mu_);
    copy = list;
  }
  for (const auto& callback : copy) callback();
}

void FakeAppWatcher::FireActivate(const std::string& n, const std::string& id) {
  // Passing the member binds a reference and does not read the list; the first read happens under
  // the lock in FireApp.
  FireApp(activate_, n, id);
}
void FakeAppWatcher::FireDeactivate(const std::string& n, const std::string& id) {
  FireApp(deactivate_, n, id);
}
void FakeAppWatcher::FireTerminate(const std::string& n, const std::string& id) {
  FireApp(terminate_, n, id);
}
// Firing looks neither at started_ nor at mc_detection_, so a test can trigger this before Start
// or with detection switched off.
void FakeAppWatcher::FireMissionControlActivated() { Fire(mc_on_); }
void FakeAppWatcher::FireMissionControlDeactivated() { Fire(mc_off_); }
void FakeAppWatcher::FireScreenParametersChanged() { Fire(screens_); }

bool FakeAppWatcher::Started() const {
  std::scoped_lock lock(mu_);
  return started_;
}

bool FakeAppWatcher::MCDetection() const {
  std::scoped_lock lock(mu_);
  return mc_detection_;
}

// Appends instead of replacing, so several listeners can coexist. The call is recorded without
// arguments, as a callback has no readable form.
void FakeAppWatcher::OnActivate(ports::AppEventCallback callback) {
  Note("OnActivate");
  std::scoped_lock lock(mu_);
  activate_.push_back(std::move(callback));
}

void FakeAppWatcher::OnDeactivate(ports::AppEventCallback callback) {
  Note("OnDeactivate");
  std::scoped_lock lock(mu_);
  deactivate_.push_back(std::move(callback));
}

void FakeAppWatcher::OnMissionControlActivated(std::function<void()> callback) {
  Note("OnMissionControlActivated");
  std::scoped_lock lock(mu_);
  mc_on_.push_back(std::move(callback));
}

void FakeAppWatcher::OnMissionControlDeactivated(std::function<void()> callback) {
  Note("OnMissionControlDeactivated");
  std::scoped_lock lock(mu_);
  mc_off_.push_back(std::move(callback));
}

void FakeAppWatcher::OnScreenParametersChanged(std::function<void()> callback) {
  Note("OnScreenParametersChanged");
  std::scoped_lock lock(mu_);
  screens_.push_back(std::move(callback));
}

void FakeAppWatcher::OnTerminate(ports::AppEventCallback callback) {
  Note("OnTerminate");
  std::scoped_lock lock(mu_);
  terminate_.push_back(std::move(callback));
}

void FakeAppWatcher::SetMCDetection(bool enabled) {
  Note("SetMCDetection", enabled);
  std::scoped_lock lock(mu_);
  mc_detection_ = enabled;
}

void FakeAppWatcher::Start() {
  Note("Start");
  std::scoped_lock lock(mu_);
  started_ = true;
}

// Flips the flag and keeps the registered callbacks, so a later Start needs no new registration.
void FakeAppWatcher::Stop() {
  Note("Stop");
  std::scoped_lock lock(mu_);
  started_ = false;
}

// --- FakeClipboard ----------------------------------------------------------

FakeClipboard::FakeClipboard(RecorderPtr recorder) : FakeBase("clipboard", std::move(recorder)) {}

// Lists the texts of successful writes, oldest first; failed attempts show up just in the recorded
// calls.
std::vector<std::string> FakeClipboard::Texts() const {
  std::scoped_lock lock(mu_);
  return texts_;
}

derrors::Status FakeClipboard::WriteText(const ctx::Context&, const std::string& text) {
  if (auto err = Note("WriteText", text)) return std::unexpected(*err);
  std::scoped_lock lock(mu_);
  texts_.push_back(text);
  return {};
}

// --- FakeEventTap -----------------------------------------------------------

FakeEventTap::FakeEventTap(RecorderPtr recorder) : FakeBase("eventtap", std::move(recorder)) {}

// Plays a key press into the handler and tells whether there was one to take it: false if the tap
// is destroyed, not enabled or has no handler. The stored hotkeys are not consulted, so filtering
// by key is up to the test.
bool FakeEventTap::Type(const std::string& key) {
  ports::KeyHandler handler;
  {
    std::scoped_lock lock(mu_);
    if (destroyed_ || !enabled_ || !handler_) return false;
    // The copy lets the handler disable the tap, replace itself or destroy the tap while it runs:
    // mu_ is free by then and the function object being executed stays alive.
    handler = handler_;
  }
  handler(key);
  return true;
}

// Simulates a key that was let through. It does not depend on enabled_; with no callback set, or
// after Destroy has cleared it, nothing happens.
void FakeEventTap::PassThrough() {
  std::function<void()> callback;
  {
    std::scoped_lock lock(mu_);
    callback = passthrough_callback_;
  }
  if (callback) callback();
}

bool FakeEventTap::Destroyed() const {
  std::scoped_lock lock(mu_);
  return destroyed_;
}
std::vector<std::string> FakeEventTap::Hotkeys() const {
  std::scoped_lock lock(mu_);
  return hotkeys_;
}
std::vector<std::string> FakeEventTap::InterceptedModifierKeys() const {
  std::scoped_lock lock(mu_);
  return intercepted_;
}
bool FakeEventTap::ModifierPassthrough() const {
  std::scoped_lock lock(mu_);
  return passthrough_;
}
std::vector<std::string> FakeEventTap::PassthroughKeep() const {
  std::scoped_lock lock(mu_);
  return keep_;
}
bool FakeEventTap::StickyModifierToggle() const {
  std::scoped_lock lock(mu_);
  return sticky_;
}
std::string FakeEventTap::Layout() const {
  std::scoped_lock lock(mu_);
  return layout_;
}

// Ends the tap for good: Enable and the setters test destroyed_ and leave the state alone from
// here on. Values set earlier, such as hotkeys and layout, stay readable for checks afterwards.
void FakeEventTap::Destroy() {
  Note("Destroy");
  std::scoped_lock lock(mu_);
  destroyed_ = true;
  enabled_ = false;
  // Clearing both functions drops what they captured, so the fake does not keep the owner of a
  // handler alive after teardown.
  handler_ = nullptr;
  passthrough_callback_ = nullptr;
}

// A scripted failure returns before the flag is touched, so the tap stays as it was, enabled or
// not.
derrors::Status FakeEventTap::Disable(const ctx::Context&) {
  if (auto err = Note("Disable")) return std::unexpected(*err);
  std::scoped_lock lock(mu_);
  enabled_ = false;
  return {};
}

derrors::Status FakeEventTap::Enable(const ctx::Context&) {
  if (auto err = Note("Enable")) return std::unexpected(*err);
  std::scoped_lock lock(mu_);
  // After Destroy the call still reports success, but the tap stays off; check IsEnabled rather
  // than the status.
  if (!destroyed_) enabled_ = true;
  return {};
}

// Leaves no entry in the call record, so polling it does not disturb a test that compares call
// lists.
bool FakeEventTap::IsEnabled() {
  std::scoped_lock lock(mu_);
  return enabled_;
}

void FakeEventTap::PostModifierEvent(const std::string& modifier, bool down) {
  Note("PostModifierEvent", modifier, down);
}

// Replaces the previous handler. An empty one is allowed and makes Type return false; after
// Destroy the call is recorded but has no effect.
void FakeEventTap::SetHandler(ports::KeyHandler handler) {
  Note("SetHandler");
  std::scoped_lock lock(mu_);
  if (!destroyed_) handler_ = std::move(handler);
}

void FakeEventTap::SetHotkeys(const std::vector<std::string>& keys) {
  Note("SetHotkeys", keys);
  std::scoped_lock lock(mu_);
  if (!destroyed_) hotkeys_ = keys;
}

void FakeEventTap::SetInterceptedModifierKeys(const std::vector<std::string>& keys) {
  Note("SetInterceptedModifierKeys", keys);
  std::scoped_lock lock(mu_);
  if (!destroyed_) intercepted_ = keys;
}

bool FakeEventTap::SetKeyboardLayout(const std::string& layout_id) {
  Note("SetKeyboardLayout", layout_id);
  std::scoped_lock lock(mu_);
  if (destroyed_) return false;
  // An empty available_layouts accepts every id; a filled one accepts just its entries. On refusal
  // the previous layout_ stays in force.
  if (!available_layouts.empty() && std::find(available_layouts.begin(), available_layouts.end(),
                                              layout_id) == available_layouts.end()) {
    return false;
  }
  layout_ = layout_id;
  return true;
}

void FakeEventTap::SetModifierPassthrough(bool enabled, const std::vector<std::string>& keep) {
  Note("SetModifierPassthrough", enabled, keep);
  std::scoped_lock lock(mu_);
  if (destroyed_) return;
  passthrough_ = enabled;
  keep_ = keep;
}

void FakeEventTap::SetPassthroughCallback(std::function<void()> callback) {
  Note("SetPassthroughCallback");
  std::scoped_lock lock(mu_);
  if (!destroyed_) passthrough_callback_ = std::move(callback);
}

void FakeEventTap::SetStickyModifierToggle(bool enabled) {
  Note("SetStickyModifierToggle", enabled);
  std::scoped_lock lock(mu_);
  if (!destroyed_) sticky_ = enabled;
}

ports::KeyboardLayouts FakeEventTap::KeyboardLayouts() {
  Note("KeyboardLayouts");
  return layouts;
}

// --- FakeHotkeys ------------------------------------------------------------

FakeHotkeys::FakeHotkeys(RecorderPtr recorder) : FakeBase("hotkeys", std::move(recorder)) {}

// Common path of both register methods. op is the name of the public method, so calls are recorded
// and failures scripted under that name: FailOn("Register", ...) leaves RegisterWithRelease
// working. The same key may be added repeatedly, and each registration gets its own id.
derrors::Result<ports::HotkeyID> FakeHotkeys::Add(const std::string& op, const std::string& key,
                                                  ports::HotkeyCallback press,
                                                  ports::HotkeyCallback release) {
  if (auto err = Note(op, key)) return std::unexpected(*err);
  std::scoped_lock lock(mu_);
  // Drawn after the failure check, so a failed registration uses up no id. Removing entries does
  // not set the counter back, so a stale id cannot hit a newer entry.
  const ports::HotkeyID id = next_id_++;
  entries_.emplace(id, Entry{key, std::move(press), std::move(release)});
  return id;
}

derrors::Result<ports::HotkeyID> FakeHotkeys::Register(const std::string& key,
                                                       ports::HotkeyCallback callback) {
  // The null release callback makes Release pass over this entry and leave it out of its count.
  return Add("Register", key, std::move(callback), nullptr);
}

derrors::Result<ports::HotkeyID> FakeHotkeys::RegisterWithRelease(
    const std::string& key, ports::HotkeyCallback on_press, ports::HotkeyCallback on_release) {
  return Add("RegisterWithRelease", key, std::move(on_press), std::move(on_release));
}

// An unknown or already removed id is recorded and otherwise ignored, because erasing a missing
// key does nothing.
void FakeHotkeys::Unregister(ports::HotkeyID id) {
  Note("Unregister", static_cast<std::int64_t>(id));
  std::scoped_lock lock(mu_);
  entries_.erase(id);
}

void FakeHotkeys::UnregisterAll() {
  Note("UnregisterAll");
  std::scoped_lock lock(mu_);
  entries_.clear();
}

// Runs the press callbacks of all registrations for key and returns how many there were: two
// registrations of one key give 2, an unknown key gives 0. Keys are compared exactly as
// registered, so a different spelling does not match.
int FakeHotkeys::Press(const std::string& key) {
  std::vector<ports::HotkeyCallback> callbacks;
  {
    std::scoped_lock lock(mu_);
    for (const auto& [id, entry] : entries_) {
      if (entry.key == key && entry.press) callbacks.push_back(entry.press);
    }
  }
  // Working on copies lets a callback unregister hotkeys, its own included, without disturbing the
  // loop. A callback already copied still runs if an earlier one removes its entry.
  for (const auto& callback : callbacks) callback();
  return static_cast<int>(callbacks.size());
}

// Counterpart of Press. Entries made through Register have no release callback and are not
// counted, so the result can be smaller than that of Press for the same key.
int FakeHotkeys::Release(const std::string& key) {
  std::vector<ports::HotkeyCallback> callbacks;
  {
    std::scoped_lock lock(mu_);
    for (const auto& [id, entry] : entries_) {
      if (entry.key == key && entry.release) callbacks.push_back(entry.release);
    }
  }
  for (const auto& callback : callbacks) callback();
  return static_cast<int>(callbacks.size());
}

// Gives one key per live registration, so a key registered twice appears twice.
std::vector<std::string> FakeHotkeys::Registered() const {
  std::scoped_lock lock(mu_);
  std::vector<std::string> keys;
  for (const auto& [id, entry] : entries_) keys.push_back(entry.key);
  return keys;
}

// --- FakeIPC ----------------------------------------------------------------

FakeIPC::FakeIPC(RecorderPtr recorder) : FakeBase("ipc", std::move(recorder)) {}

std::vector<ipcwire::Command> FakeIPC::Sent() const {
  std::scoped_lock lock(mu_);
  return sent_;
}

bool FakeIPC::IsRunning() {
  std::scoped_lock lock(mu_);
  return running_;
}

// Settles the outcome in order: a scripted error first, then the reply function if the test set
// one, then an OK response. running_ is not consulted, so Send works without Start.
derrors::Result<ipcwire::Response> FakeIPC::Send(const ctx::Context&, const ipcwire::Command& request) {
  if (auto err = Note("Send", request.action, request.args)) return std::unexpected(*err);
  {
    std::scoped_lock lock(mu_);
    // Reached after the failure check, so Sent lists just the requests that got through. The block
    // ends before reply runs, which lets a reply function call Sent.
    sent_.push_back(request);
  }
  if (reply) return reply(request);
  return ipcwire::OkResponse("");
}

// A scripted failure returns before running_ changes, so IsRunning goes on giving the earlier
// state.
derrors::Status FakeIPC::Start(const ctx::Context&) {
  if (auto err = Note("Start")) return std::unexpected(*err);
  std::scoped_lock lock(mu_);
  running_ = true;
  return {};
}

derrors::Status FakeIPC::Stop(const ctx::Context&) {
  if (auto err = Note("Stop")) return std::unexpected(*err);
  std::scoped_lock lock(mu_);
  running_ = false;
  return {};
}

// --- FakeKeyFeed, FakeMouse -------------------------------------------------

FakeKeyFeed::FakeKeyFeed(RecorderPtr recorder) : FakeBase("keyfeed", std::move(recorder)) {}

std::vector<std::string> FakeKeyFeed::Keys() const {
  std::scoped_lock lock(mu_);
  return keys_;
}

// Stores the key after the failure check, so Keys shows what was fed successfully while the call
// record also shows the failed attempts.
derrors::Status FakeKeyFeed::Feed(const ctx::Context&, const std::string& key) {
  if (auto err = Note("Feed", key)) return std::unexpected(*err);
  std::scoped_lock lock(mu_);
  keys_.push_back(key);
  return {};
}

FakeGatedKeyFeed::FakeGatedKeyFeed(RecorderPtr recorder) : FakeKeyFeed(std::move(recorder)) {}

// Answers with the error scripted for "ReachesApp" or with success. The inherited Feed does not
// ask it, so the code under test has to do the gating.
derrors::Status FakeGatedKeyFeed::ReachesApp() { return NoteStatus("ReachesApp"); }

FakeFontResolver::FakeFontResolver(RecorderPtr recorder) : FakeBase("fonts", std::move(recorder)) {}

// Falls back to the name itself when the test has no entry for it, so an empty names map makes the
// resolver an identity function.
std::string FakeFontResolver::Resolve(std::string_view name) {
  Note("Resolve", name);
  auto it = names.find(name);
  return it != names.end() ? it->second : std::string(name);
}

FakeTextMeasurer::FakeTextMeasurer(RecorderPtr recorder)
    : FakeBase("measurer", std::move(recorder)) {}

derrors::Result<ports::TextMetrics> FakeTextMeasurer::Measure(std::string_view text,
                                                              std::string_view family, double size,
                                                              bool bold) {
  if (auto err = Note("Measure", text, family, size, bold)) return std::unexpected(*err);
  // Gives predictable metrics: with char_width 10 and line_factor 1.5, "abc" at size 12 measures
  // 30 by 18. size() counts bytes, so a two-byte UTF-8 letter is two characters wide. Family and
  // bold are recorded but do not change the result.
  return ports::TextMetrics{char_width * static_cast<double>(text.size()), size * line_factor};
}

FakeMouse::FakeMouse(RecorderPtr recorder) : FakeBase("mouse", std::move(recorder)) {}

// Clicks leave no state behind; the type, point and modifiers in the call record are what a test
// can check.
derrors::Status FakeMouse::PerformActionAtPoint(const ctx::Context&, action::Type type,
                                                geom::Point point, action::Modifiers modifiers) {
  return NoteStatus("PerformActionAtPoint", type, point, modifiers);
}

derrors::Status FakeMouse::ReleaseHeldButtons(const ctx::Context&) {
  return NoteStatus("ReleaseHeldButtons");
}

derrors::Status FakeMouse::Scroll(const ctx::Context&, int dx, int dy,
                                  action::Modifiers modifiers) {
  return NoteStatus("Scroll", dx, dy, modifiers);
}

// --- FakeSystem -------------------------------------------------------------

FakeSystem::FakeSystem(RecorderPtr recorder) : FakeBase("system", std::move(recorder)) {}

// Moves the cursor without recording a call, so a test can place it during setup. The move methods
// use it too; it takes mu_ itself, so they must not hold the lock when calling it.
void FakeSystem::SetCursor(geom::Point p) {
  std::scoped_lock lock(mu_);
  cursor_ = p;
}

geom::Point FakeSystem::Cursor() const {
  std::scoped_lock lock(mu_);
  return cursor_;
}

bool FakeSystem::SystemCursorHidden() const {
  std::scoped_lock lock(mu_);
  return cursor_hidden_;
}

// A scripted error comes before the lookup. A pid missing from bundle_ids gives kActionFailed, so
// tests have to enter the pids they want resolved.
derrors::Result<std::string> FakeSystem::ApplicationBundleIDByPID(const ctx::Context&, int pid) {
  if (auto err = Note("ApplicationBundleIDByPID", pid)) return std::unexpected(*err);
  auto it = bundle_ids.find(pid);
  if (it == bundle_ids.end())
    return derrors::Failf(derrors::kActionFailed, "no application with pid %d", pid);
  return it->second;
}

// Reads app_names, a map separate from bundle_ids: a pid can have a bundle id and still fail here.
derrors::Result<std::string> FakeSystem::ApplicationNameByPID(const ctx::Context&, int pid) {
  if (auto err = Note("ApplicationNameByPID", pid)) return std::unexpected(*err);
  auto it = app_names.find(pid);
  if (it == app_names.end())
    return derrors::Failf(derrors::kActionFailed, "no application with pid %d", pid);
  return it->second;
}

ports::PlatformCapabilities FakeSystem::Capabilities() {
  Note("Capabilities");
  return capabilities;
}

derrors::Status FakeSystem::CheckPermissions(const ctx::Context&) {
  return NoteStatus("CheckPermissions");
}

bool FakeSystem::CheckScreenCapturePermission(const ctx::Context&) {
  Note("CheckScreenCapturePermission");
  return screen_capture_permission;
}

derrors::Result<std::string> FakeSystem::ConfigDir() {
  if (auto err = Note("ConfigDir")) return std::unexpected(*err);
  return config_dir;
}

// Reads the live position, so it reflects SetCursor and earlier moves, relative ones included.
derrors::Result<geom::Point> FakeSystem::CursorPosition(const ctx::Context&) {
  if (auto err = Note("CursorPosition")) return std::unexpected(*err);
  return Cursor();
}

derrors::Result<int> FakeSystem::FocusedApplicationPID(const ctx::Context&) {
  if (auto err = Note("FocusedApplicationPID")) return std::unexpected(*err);
  return focused_pid;
}

derrors::Result<ports::FocusedWindow> FakeSystem::FocusedWindowBounds(const ctx::Context&) {
  if (auto err = Note("FocusedWindowBounds")) return std::unexpected(*err);
  return focused_window;
}

derrors::Status FakeSystem::Health(const ctx::Context&) { return NoteStatus("Health"); }

bool FakeSystem::IsDarkMode() {
  Note("IsDarkMode");
  return dark_mode;
}

bool FakeSystem::IsSecureInputEnabled() {
  Note("IsSecureInputEnabled");
  return secure_input;
}

derrors::Result<std::string> FakeSystem::LogDir() {
  if (auto err = Note("LogDir")) return std::unexpected(*err);
  return log_dir;
}

// The cursor is at its target when this returns, whatever instant says; that flag is just
// recorded. A scripted failure leaves the cursor where it was.
derrors::Status FakeSystem::MoveCursorToPoint(const ctx::Context&, geom::Point point,
                                              bool instant) {
  if (auto err = Note("MoveCursorToPoint", point, instant)) return std::unexpected(*err);
  SetCursor(point);
  return {};
}

std::string FakeSystem::PlatformLabel() {
  Note("PlatformLabel");
  return "darwin";
}

// Answers with the preset consent and does not touch screen_capture_permission; a test that wants
// the permission to change after the request has to set that field too.
ports::ScreenCaptureConsent FakeSystem::RequestScreenCapturePermission(const ctx::Context&) {
  Note("RequestScreenCapturePermission");
  return consent;
}

// Returns the bounds of the first screen that contains the cursor. With screens (0,0)-(1440,900)
// and (1440,0)-(3360,1080), a cursor at (1500,100) selects the second; one at (5000,5000) is on
// neither and falls back to the first.
derrors::Result<geom::Rect> FakeSystem::ScreenBounds(const ctx::Context&) {
  if (auto err = Note("ScreenBounds")) return std::unexpected(*err);
  const geom::Point at = Cursor();
  for (const ports::Screen& screen : screens) {
    if (screen.bounds.Contains(at)) return screen.bounds;
  }
  // Must precede front(), which is undefined on an empty vector. No screens is answered with an
  // empty rectangle, not an error.
  if (screens.empty()) return geom::Rect{};
  return screens.front().bounds;
}

// Gives the same scale for every rectangle; the argument matters just for the record.
derrors::Result<double> FakeSystem::ScreenScale(const ctx::Context&, geom::Rect rect) {
  if (auto err = Note("ScreenScale", rect)) return std::unexpected(*err);
  return scale;
}

derrors::Result<std::vector<ports::Screen>> FakeSystem::Screens(const ctx::Context&) {
  if (auto err = Note("Screens")) return std::unexpected(*err);
  return screens;
}

derrors::Status FakeSystem::ShowAlert(const ctx::Context&, const std::string& message,
                                      const std::string& path) {
  return NoteStatus("ShowAlert", message, path);
}

derrors::Status FakeSystem::ShowNotification(const ctx::Context&, const std::string& title,
                                             const std::string& message) {
  return NoteStatus("ShowNotification", title, message);
}

void FakeSystem::ShowSecureInputNotification() { Note("ShowSecureInputNotification"); }

// Shares its answer with ConfigDir but has its own op name, so the two can be made to fail
// separately.
derrors::Result<std::string> FakeSystem::UserDataDir() {
  if (auto err = Note("UserDataDir")) return std::unexpected(*err);
  return config_dir;
}

// Returns at once, since moves on this fake are complete when their call returns.
derrors::Status FakeSystem::WaitForCursorIdle(const ctx::Context&) {
  return NoteStatus("WaitForCursorIdle");
}

// The answer true means that the relative move was carried out. With relative_moves_handled off it
// gives false without an error and leaves the cursor alone, which lets a test drive the caller's
// fallback.
derrors::Result<bool> FakeSystem::MoveCursorBy(const ctx::Context&, geom::Point delta) {
  if (auto err = Note("MoveCursorBy", delta)) return std::unexpected(*err);
  if (!relative_moves_handled) return false;
  std::scoped_lock lock(mu_);
  // Reads and writes under one lock, so concurrent moves add up; Cursor followed by SetCursor
  // could lose one. From (10,20) a delta of (5,-3) leads to (15,17).
  cursor_ = cursor_ + delta;
  return true;
}

derrors::Status FakeSystem::SettleCursor(const ctx::Context&) { return NoteStatus("SettleCursor"); }

derrors::Status FakeSystem::MoveCursorInstantly(const ctx::Context&, geom::Point point) {
  if (auto err = Note("MoveCursorInstantly", point)) return std::unexpected(*err);
  SetCursor(point);
  return {};
}

void FakeSystem::HideSystemCursor() {
  Note("HideSystemCursor");
  std::scoped_lock lock(mu_);
  cursor_hidden_ = true;
}

// Has the same effect as HideSystemCursor; the separate op name is what lets a test tell the two
// apart.
void FakeSystem::RehideSystemCursor() {
  Note("RehideSystemCursor");
  std::scoped_lock lock(mu_);
  cursor_hidden_ = true;
}

void FakeSystem::ShowSystemCursor() {
  Note("ShowSystemCursor");
  std::scoped_lock lock(mu_);
  cursor_hidden_ = false;
}

FakeSyncingSystem::FakeSyncingSystem(RecorderPtr recorder) : FakeSystem(std::move(recorder)) {}

// Recorded and scriptable, but without effect on the cursor position, which is already exact in
// this fake.
derrors::Status FakeSyncingSystem::SyncCursorPosition(const ctx::Context&) {
  return NoteStatus("SyncCursorPosition");
}

// --- FakeSystray ------------------------------------------------------------

FakeSystrayMenuItem::FakeSystrayMenuItem(std::string title, RecorderPtr recorder)
    : FakeBase("systray.item", std::move(recorder)),
      title_(std::move(title)),
      clicked_(std::make_shared<ports::SignalQueue>(1)) {}

// Puts a tick into the queue that Clicked hands out and passes on whether it was taken. The queue
// is created with a capacity of 1, so clicks do not pile up while nobody receives. Neither
// enabled_ nor visible_ is checked.
bool FakeSystrayMenuItem::Click() { return clicked_->TrySend(ports::Tick{}); }

std::string FakeSystrayMenuItem::Title() const {
  std::scoped_lock lock(mu_);
  return title_;
}
bool FakeSystrayMenuItem::Enabled() const {
  std::scoped_lock lock(mu_);
  return enabled_;
}
bool FakeSystrayMenuItem::Visible() const {
  std::scoped_lock lock(mu_);
  return visible_;
}
// The list is a snapshot, but its pointers lead to the live items, so later changes to a child are
// visible through them.
std::vector<std::shared_ptr<FakeSystrayMenuItem>> FakeSystrayMenuItem::Children() const {
  std::scoped_lock lock(mu_);
  return children_;
}

// All menu items record under the port "systray.item", so the item's title goes in as the first
// argument to tell them apart. Title takes mu_ itself, which is one reason the methods here record
// before they lock.
void FakeSystrayMenuItem::AddSeparator() { Note("AddSeparator", Title()); }

ports::SystrayMenuItemPtr FakeSystrayMenuItem::AddSubMenuItem(const std::string& title) {
  Note("AddSubMenuItem", Title(), title);
  // The child writes to the same recorder, which keeps menu calls in one ordered list. Failures
  // scripted on the parent do not carry over, since every fake has its own table.
  auto item = std::make_shared<FakeSystrayMenuItem>(title, GetRecorder());
  std::scoped_lock lock(mu_);
  children_.push_back(item);
  return item;
}

void FakeSystrayMenuItem::Check() {
  Note("Check", Title());
  std::scoped_lock lock(mu_);
  checked_ = true;
}

bool FakeSystrayMenuItem::Checked() {
  std::scoped_lock lock(mu_);
  return checked_;
}

// Returns the same shared queue on each call, so the receiver and Click meet on one object.
ports::SignalQueuePtr FakeSystrayMenuItem::Clicked() { return clicked_; }

void FakeSystrayMenuItem::Disable() {
  Note("Disable", Title());
  std::scoped_lock lock(mu_);
  enabled_ = false;
}

void FakeSystrayMenuItem::Enable() {
  Note("Enable", Title());
  std::scoped_lock lock(mu_);
  enabled_ = true;
}

void FakeSystrayMenuItem::Hide() {
  Note("Hide", Title());
  std::scoped_lock lock(mu_);
  visible_ = false;
}

void FakeSystrayMenuItem::SetTitle(const std::string& title) {
  // Recorded before the change, so the line shows the old title followed by the new one.
  Note("SetTitle", Title(), title);
  std::scoped_lock lock(mu_);
  title_ = title;
}

void FakeSystrayMenuItem::Show() {
  Note("Show", Title());
  std::scoped_lock lock(mu_);
  visible_ = true;
}

void FakeSystrayMenuItem::Uncheck() {
  Note("Uncheck", Title());
  std::scoped_lock lock(mu_);
  checked_ = false;
}

FakeSystray::FakeSystray(RecorderPtr recorder) : FakeBase("systray", std::move(recorder)) {}

std::vector<std::shared_ptr<FakeSystrayMenuItem>> FakeSystray::Items() const {
  std::scoped_lock lock(mu_);
  return items_;
}

// Searches the menu tree breadth first and returns the first item with that exact title, or null.
// For items A with child X, and B, the order is A, B, X, so a top-level item wins over a submenu
// item of the same title. Hidden and disabled items are found as well.
std::shared_ptr<FakeSystrayMenuItem> FakeSystray::Find(std::string_view title) const {
  std::vector<std::shared_ptr<FakeSystrayMenuItem>> pending = Items();
  // pending grows during the loop, so it is walked by index and its size read again each round;
  // push_back may move the elements and would invalidate iterators.
  for (std::size_t i = 0; i < pending.size(); ++i) {
    if (pending[i]->Title() == title) return pending[i];
    for (auto& child : pending[i]->Children()) pending.push_back(child);
  }
  return nullptr;
}

std::string FakeSystray::Title() const {
  std::scoped_lock lock(mu_);
  return title_;
}
std::vector<std::uint8_t> FakeSystray::Icon() const {
  std::scoped_lock lock(mu_);
  return icon_;
}
bool FakeSystray::IconIsTemplate() const {
  std::scoped_lock lock(mu_);
  return template_;
}

ports::SystrayMenuItemPtr FakeSystray::AddMenuItem(const std::string& title) {
  Note("AddMenuItem", title);
  auto item = std::make_shared<FakeSystrayMenuItem>(title, GetRecorder());
  std::scoped_lock lock(mu_);
  items_.push_back(item);
  return item;
}

void FakeSystray::AddSeparator() { Note("AddSeparator"); }

void FakeSystray::SetIcon(const std::vector<std::uint8_t>& image, bool template_image) {
  // Logs the number of bytes instead of the image, which stays available through Icon. The cast
  // picks one Arg overload, as std::size_t would convert to several equally well.
  Note("SetIcon", static_cast<std::int64_t>(image.size()), template_image);
  std::scoped_lock lock(mu_);
  icon_ = image;
  template_ = template_image;
}

void FakeSystray::SetTitle(const std::string& title) {
  Note("SetTitle", title);
  std::scoped_lock lock(mu_);
  title_ = title;
}

// --- FakeVision -------------------------------------------------------------

FakeVision::FakeVision(RecorderPtr recorder) : FakeBase("vision", std::move(recorder)) {}

// Answers from a preset field; calling PrepareAccurateRead does not change it.
bool FakeVision::AccurateReadDiffers() {
  Note("AccurateReadDiffers");
  return accurate_read_differs;
}

bool FakeVision::CaptureExcludesOwnWindows() {
  Note("CaptureExcludesOwnWindows");
  return capture_excludes_own_windows;
}

derrors::Result<image::ImagePtr> FakeVision::CaptureScreen(const ctx::Context&) {
  if (auto err = Note("CaptureScreen")) return std::unexpected(*err);
  return capture;
}

// Returns the preset contours as they are: the rectangle is just recorded and the configuration
// ignored, so the test has to supply elements that fit the area it asks for.
derrors::Result<std::vector<element::ElementPtr>> FakeVision::DetectContours(
    const ctx::Context&, geom::Rect rect, const config::HintsContourConfig&) {
  if (auto err = Note("DetectContours", rect)) return std::unexpected(*err);
  return contours;
}

derrors::Result<ports::VisionElements> FakeVision::DetectElements(const ctx::Context&, geom::Rect rect,
                                                                  const config::HintsVisionConfig&,
                                                                  bool word_level) {
  if (auto err = Note("DetectElements", rect, word_level)) return std::unexpected(*err);
  // The timeout figure travels with the elements in a successful result, so a test can present a
  // detection that was cut short and still found something.
  return ports::VisionElements{elements, detect_timed_out_ms};
}

derrors::Result<std::vector<element::ElementPtr>> FakeVision::DetectSegments(
    const ctx::Context&, geom::Rect rect, const config::HintsSegmentConfig&) {
  if (auto err = Note("DetectSegments", rect)) return std::unexpected(*err);
  return segments;
}

// Gives the same segments as DetectSegments; the op name in the record shows which of the two was
// called, and each can fail on its own.
derrors::Result<std::vector<element::ElementPtr>> FakeVision::DetectSegmentsAsRead(
    const ctx::Context&, geom::Rect rect, const config::HintsSegmentConfig&) {
  if (auto err = Note("DetectSegmentsAsRead", rect)) return std::unexpected(*err);
  return segments;
}

void FakeVision::ForgetLastRead() { Note("ForgetLastRead"); }

derrors::Status FakeVision::Health(const ctx::Context&) { return NoteStatus("Health"); }

ports::SignalQueuePtr FakeVision::PrepareAccurateRead() {
  Note("PrepareAccurateRead");
  auto ready = std::make_shared<ports::SignalQueue>(0);
  // The queue goes out already closed, so no later signal from the fake is needed for a caller
  // waiting on it.
  ready->Close();
  return ready;
}

derrors::Result<std::vector<ports::TextLine>> FakeVision::ReadLines(const ctx::Context&,
                                                                    geom::Rect rect,
                                                                    ports::TextLevel level) {
  // The level is logged as its number and does not influence which lines come back.
  if (auto err = Note("ReadLines", rect, static_cast<int>(level))) return std::unexpected(*err);
  return lines;
}

// Does not wait for a change: it returns the same preset lines as ReadLines straight away.
derrors::Result<std::vector<ports::TextLine>> FakeVision::ReadLinesOnceChanged(const ctx::Context&,
                                                                               geom::Rect rect) {
  if (auto err = Note("ReadLinesOnceChanged", rect)) return std::unexpected(*err);
  return lines;
}

derrors::Result<std::string> FakeVision::ReadText(const ctx::Context&, geom::Rect rect) {
  if (auto err = Note("ReadText", rect)) return std::unexpected(*err);
  return text;
}

// --- FakeOverlay ------------------------------------------------------------

FakeOverlay::FakeOverlay(RecorderPtr recorder) : FakeBase("overlay", std::move(recorder)) {}

// The lock is gone when the caller sees the answer, so Destroy can still come in between. Methods
// that go on to update the frame state test destroyed_ again under their own lock.
bool FakeOverlay::Alive() const {
  std::scoped_lock lock(mu_);
  return !destroyed_;
}

// Adds to the list of draws that took effect. It takes mu_ itself, so code that already holds the
// lock must push to draws_ directly.
void FakeOverlay::Drew(std::string what) {
  std::scoped_lock lock(mu_);
  if (!destroyed_) draws_.push_back(std::move(what));  // a teardown may have won the race
}

// Differs from the call record: calls that failed or came after Destroy are recorded but do not
// appear here.
std::vector<std::string> FakeOverlay::Draws() const {
  std::scoped_lock lock(mu_);
  return draws_;
}
std::string FakeOverlay::Surface() const {
  std::scoped_lock lock(mu_);
  return surface_;
}
std::vector<ports::Frame> FakeOverlay::Frames() const {
  std::scoped_lock lock(mu_);
  return frames_;
}
bool FakeOverlay::Destroyed() const { return !Alive(); }
// An indicator that was neither shown nor hidden has no entry and counts as not shown.
bool FakeOverlay::IndicatorShown(ports::Indicator indicator) const {
  std::scoped_lock lock(mu_);
  auto it = indicators_.find(indicator);
  return it != indicators_.end() && it->second;
}
bool FakeOverlay::HintSearchShown() const {
  std::scoped_lock lock(mu_);
  return hint_search_;
}
geom::Rect FakeOverlay::ActiveScreen() const {
  std::scoped_lock lock(mu_);
  return active_screen_;
}
bool FakeOverlay::HiddenInScreenShare() const {
  std::scoped_lock lock(mu_);
  return hidden_in_share_;
}
bool FakeOverlay::GridHideUnmatched() const {
  std::scoped_lock lock(mu_);
  return hide_unmatched_;
}
int FakeOverlay::ApplyConfigCount() const {
  std::scoped_lock lock(mu_);
  return apply_config_;
}

// Counts the calls made while the overlay was alive; a later one is recorded but leaves the
// counter alone.
void FakeOverlay::ApplyConfig(const config::Config&) {
  Note("ApplyConfig");
  if (!Alive()) return;
  std::scoped_lock lock(mu_);
  ++apply_config_;
}

derrors::Status FakeOverlay::ClearFrame(const ctx::Context& c) {
  // The scripted error is fetched first, which records the call, but applied last. A destroyed
  // overlay reports success whatever else is wrong, then a context error is returned, and then the
  // scripted one.
  auto scripted = Note("ClearFrame");
  if (!Alive()) return {};
  if (auto err = ports::OverlayContextError(c)) return std::unexpected(*err);
  if (scripted) return std::unexpected(*scripted);
  std::scoped_lock lock(mu_);
  // Tested again under the lock, because Destroy may have run since Alive answered; otherwise a
  // draw could be logged after teardown.
  if (destroyed_) return {};
  draws_.push_back("ClearFrame");
  // Clears the frame state alone; shown indicators and the hint search keep their flags.
  visible_ = false;
  surface_ = "idle";
  return {};
}

// Can be called repeatedly: later calls are recorded but change nothing. Indicators, hint search
// and visibility are reset, while draws, frames and settings stay readable, so a test can examine
// them after teardown.
void FakeOverlay::Destroy() {
  Note("Destroy");
  std::scoped_lock lock(mu_);
  if (destroyed_) return;
  destroyed_ = true;
  visible_ = false;
  surface_ = "idle";
  indicators_.clear();
  hint_search_ = false;
}

// Takes no context, so there are two checks: a destroyed overlay succeeds without drawing, and
// otherwise a scripted error stops the call before the search counts as shown.
derrors::Status FakeOverlay::DrawHintSearch(const ports::HintSearch& search) {
  auto scripted = Note("DrawHintSearch", search.query, search.result_count);
  if (!Alive()) return {};
  if (scripted) return std::unexpected(*scripted);
  Drew("DrawHintSearch " + search.query);
  std::scoped_lock lock(mu_);
  hint_search_ = true;
  return {};
}

// Adds a draw such as "DrawModeIndicator (3,4)" but leaves the indicator flags alone; those follow
// ShowIndicator and HideIndicator.
void FakeOverlay::DrawModeIndicator(int x, int y) {
  Note("DrawModeIndicator", x, y);
  if (Alive()) Drew("DrawModeIndicator " + Arg(geom::Point{x, y}));
}

void FakeOverlay::DrawMouseActionIndicator(geom::Point point,
                                           const ports::MouseActionIndicatorStyle& style) {
  // The call line has just the shape; the complete style is kept for MouseActionStyles.
  Note("DrawMouseActionIndicator", point, style.shape);
  if (!Alive()) return;
  Drew("DrawMouseActionIndicator " + Arg(point));
  std::scoped_lock lock(mu_);
  mouse_action_styles_.push_back(style);
}

std::vector<ports::MouseActionIndicatorStyle> FakeOverlay::MouseActionStyles() const {
  std::scoped_lock lock(mu_);
  return mouse_action_styles_;
}

void FakeOverlay::DrawStickyModifiersIndicator(int x, int y, const std::string& text) {
  Note("DrawStickyModifiersIndicator", x, y, text);
  if (Alive()) Drew("DrawStickyModifiersIndicator " + Arg(geom::Point{x, y}) + " " + text);
}

void FakeOverlay::DrawVirtualPointer(int x, int y) {
  Note("DrawVirtualPointer", x, y);
  if (Alive()) Drew("DrawVirtualPointer " + Arg(geom::Point{x, y}));
}

void FakeOverlay::Flush() {
  Note("Flush");
  if (Alive()) Drew("Flush");
}

derrors::Status FakeOverlay::Health(const ctx::Context&) {
  auto scripted = Note("Health");
  // Unlike the drawing calls, which succeed quietly after Destroy, this reports kNotSupported, and
  // does so even when another error is scripted.
  if (!Alive())
    return derrors::Fail(
        derrors::New(derrors::kNotSupported, std::string(ports::kOverlayDestroyed)));
  if (scripted) return std::unexpected(*scripted);
  return {};
}

void FakeOverlay::HideHintSearch() {
  Note("HideHintSearch");
  if (!Alive()) return;
  Drew("HideHintSearch");
  std::scoped_lock lock(mu_);
  hint_search_ = false;
}

void FakeOverlay::HideIndicator(ports::Indicator indicator) {
  Note("HideIndicator", indicator);
  if (!Alive()) return;
  Drew("HideIndicator " + Arg(indicator));
  std::scoped_lock lock(mu_);
  indicators_[indicator] = false;
}

// Turns true with ShowFrame and false with ClearFrame or Destroy; indicators and the hint search
// do not count.
bool FakeOverlay::IsVisible() {
  Note("IsVisible");
  std::scoped_lock lock(mu_);
  return !destroyed_ && visible_;
}

// Logs the frame like ShowFrame but leaves surface_ and visible_ alone, so redrawing does not
// bring a cleared overlay back into view. The checks run in the same order as in ClearFrame.
derrors::Status FakeOverlay::RedrawFrame(const ctx::Context& c, const ports::Frame& frame) {
  auto scripted = Note("RedrawFrame", FrameArg(frame));
  if (!Alive()) return {};
  if (auto err = ports::OverlayContextError(c)) return std::unexpected(*err);
  if (scripted) return std::unexpected(*scripted);
  std::scoped_lock lock(mu_);
  if (destroyed_) return {};
  draws_.push_back("RedrawFrame " + FrameArg(frame));
  frames_.push_back(frame);
  return {};
}

// Leaves a draw entry but adds no frame, so the number of frames shows real redraws, not
// refreshes.
derrors::Status FakeOverlay::Refresh(const ctx::Context& c) {
  auto scripted = Note("Refresh");
  if (!Alive()) return {};
  if (auto err = ports::OverlayContextError(c)) return std::unexpected(*err);
  if (scripted) return std::unexpected(*scripted);
  Drew("Refresh");
  return {};
}

void FakeOverlay::RefreshStyles() {
  Note("RefreshStyles");
  if (Alive()) Drew("RefreshStyles");
}

void FakeOverlay::ResizeIndicatorToActiveScreen(ports::Indicator indicator) {
  Note("ResizeIndicatorToActiveScreen", indicator);
  if (Alive()) Drew("ResizeIndicatorToActiveScreen " + Arg(indicator));
}

// Changes a setting without drawing, so it appears in the call record but not in Draws.
void FakeOverlay::SetActiveScreen(geom::Rect screen) {
  Note("SetActiveScreen", screen);
  if (!Alive()) return;
  std::scoped_lock lock(mu_);
  active_screen_ = screen;
}

void FakeOverlay::SetGridHideUnmatched(bool hide) {
  Note("SetGridHideUnmatched", hide);
  if (!Alive()) return;
  std::scoped_lock lock(mu_);
  hide_unmatched_ = hide;
}

void FakeOverlay::SetHiddenInScreenShare(bool hidden) {
  Note("SetHiddenInScreenShare", hidden);
  if (!Alive()) return;
  std::scoped_lock lock(mu_);
  hidden_in_share_ = hidden;
}

derrors::Status FakeOverlay::ShowFrame(const ctx::Context& c, const ports::Frame& frame) {
  auto scripted = Note("ShowFrame", FrameArg(frame));
  if (!Alive()) return {};
  if (auto err = ports::OverlayContextError(c)) return std::unexpected(*err);
  if (scripted) return std::unexpected(*scripted);
  std::scoped_lock lock(mu_);
  if (destroyed_) return {};
  // Pushed directly instead of through Drew, which would lock mu_ a second time. Staying under one
  // lock also keeps the draw, the frame, the surface and the visibility in step.
  draws_.push_back("ShowFrame " + FrameArg(frame));
  frames_.push_back(frame);
  surface_ = ports::FrameSurface(frame);
  visible_ = true;
  return {};
}

void FakeOverlay::ShowGridSubgrid(const grid::CellRef& cell, const ports::GridPointer& pointer) {
  // A null cell is allowed and gives an empty label, so the draw entry then ends with the blank
  // after the name.
  const std::string label = cell ? cell->coordinate : std::string();
  Note("ShowGridSubgrid", label, pointer.position);
  if (Alive()) Drew("ShowGridSubgrid " + label);
}

void FakeOverlay::ShowIndicator(ports::Indicator indicator) {
  Note("ShowIndicator", indicator);
  if (!Alive()) return;
  Drew("ShowIndicator " + Arg(indicator));
  std::scoped_lock lock(mu_);
  // Set after Drew has released the lock. The flag is kept per indicator, so showing one leaves
  // the others as they were.
  indicators_[indicator] = true;
}

void FakeOverlay::UpdateGridMatches(const std::string& input) {
  Note("UpdateGridMatches", input);
  if (Alive()) Drew("UpdateGridMatches " + input);
}

// The mode is found in the call line; the draw entry carries the position alone.
void FakeOverlay::UpdateGridPointer(domain::Mode mode, const ports::GridPointer& pointer) {
  Note("UpdateGridPointer", mode, pointer.position);
  if (Alive()) Drew("UpdateGridPointer " + Arg(pointer.position));
}

// Computes a strip along the bottom edge over the full screen width, and an empty rectangle for a
// destroyed overlay or an empty screen.
geom::Rect FakeOverlay::VimStatusBar(geom::Rect screen) {
  Note("VimStatusBar", screen);
  if (!Alive() || screen.Empty()) return {};
  // Limits the strip to the screen: a bar height of 24 on (0,0)-(1440,900) gives
  // (0,876)-(1440,900), while on a screen 10 high the strip covers the whole screen instead of
  // starting above it.
  const int height = std::min(vim_status_bar_height, screen.Dy());
  return {{screen.min.x, screen.max.y - height}, screen.max};
}

// Reports a stub with the reason once destroyed, and full support with an empty reason before
// that.
ports::FeatureCapability FakeOverlay::OverlayCapabilities() {
  Note("OverlayCapabilities");
  if (!Alive()) return {std::string(ports::kStatusStub), std::string(ports::kOverlayDestroyed)};
  return {std::string(ports::kStatusSupported), ""};
}

}  // namespace mivo::portstest
