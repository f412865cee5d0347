/*
 * Simulates a desktop inside the process: one shared state of apps, screens, pointer, modifiers
 * and menus, changed by calls that play the user or the system. Input goes through Enter, which
 * delivers it at once or queues it for Drain on the main queue, where tap callbacks may replace or
 * swallow it; Deliver then updates the state and journals the outcome. System changes update the
 * state under mu_, release it, then write to the journal and notify observers on the main queue.
 * Separate mutexes guard state, taps, stream, observers, answers and log, and tap callbacks,
 * observers and menu actions run outside them.
 */
#include "macshim/desktop/desktop.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "macshim/desktop/layouts.hpp"
#include "macshim/dispatch/dispatch.hpp"

namespace macshim::desktop {
namespace {

// Hardware modifier keys and the flag each holds down.
std::uint64_t ModifierFlagOfKey(std::uint16_t keycode) {
  // The left and right keys of a pair give the same flag. 0 marks an ordinary key, which InjectKey
  // turns into a key event instead of a flags change.
  switch (keycode) {
    case 54:
    case 55: return flags::kCommand;
    case 56:
    case 60: return flags::kShift;
    case 58:
    case 61: return flags::kOption;
    case 59:
    case 62: return flags::kControl;
    case 57: return flags::kCapsLock;
    case 63: return flags::kFn;
    default: return 0;
  }
}

// The left-hand key of each modifier, in the order chords press them.
constexpr std::pair<std::uint64_t, std::uint16_t> kModifierKeys[] = {
    {flags::kControl, 59}, {flags::kOption, 58}, {flags::kShift, 56}, {flags::kCommand, 55}};

// Hardware input passes each tap. A posted event is seen by taps whose location value equals or
// exceeds that of the place it was posted at, so it skips those before its entry point.
bool SeenBy(const TapInfo& tap, bool hardware, TapLocation location) {
  if (hardware) return true;
  return static_cast<int>(location) <= static_cast<int>(tap.location);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view LocationName(TapLocation l) {
  switch (l) {
    case TapLocation::kHid: return "hid";
    case TapLocation::kSession: return "session";
    case TapLocation::kAnnotatedSession: return "annotated";
  }
  // Reached by a value outside the enumerators.
  return "";
}

}  // namespace

std::string_view EventTypeName(EventType type) {
  switch (type) {
    case EventType::kNull: return "null";
    case EventType::kLeftMouseDown: return "leftMouseDown";
    case EventType::kLeftMouseUp: return "leftMouseUp";
    case EventType::kRightMouseDown: return "rightMouseDown";
    case EventType::kRightMouseUp: return "rightMouseUp";
    case EventType::kMouseMoved: return "mouseMoved";
    case EventType::kLeftMouseDragged: return "leftMouseDragged";
    case EventType::kRightMouseDragged: return "rightMouseDragged";
    case EventType::kKeyDown: return "keyDown";
    case EventType::kKeyUp: return "keyUp";
    case EventType::kFlagsChanged: return "flagsChanged";
    case EventType::kScrollWheel: return "scrollWheel";
    case EventType::kOtherMouseDown: return "otherMouseDown";
    case EventType::kOtherMouseUp: return "otherMouseUp";
    case EventType::kOtherMouseDragged: return "otherMouseDragged";
    case EventType::kTapDisabledByTimeout: return "tapDisabledByTimeout";
    case EventType::kTapDisabledByUserInput: return "tapDisabledByUserInput";
  }
  return "unknown";
}

// Scroll events are left out on purpose: Deliver moves the pointer and tracks buttons for mouse
// events, and a scroll must do neither.
bool IsMouseEvent(EventType type) {
  switch (type) {
    case EventType::kLeftMouseDown:
    case EventType::kLeftMouseUp:
    case EventType::kRightMouseDown:
    case EventType::kRightMouseUp:
    case EventType::kMouseMoved:
    case EventType::kLeftMouseDragged:
    case EventType::kRightMouseDragged:
    case EventType::kOtherMouseDown:
    case EventType::kOtherMouseUp:
    case EventType::kOtherMouseDragged: return true;
    default: return false;
  }
}

// A missing key and a field of another type both read as an empty string; look in fields itself
// when the difference matters.
std::string LogEntry::Text(const std::string& key) const {
  auto it = fields.find(key);
  if (it == fields.end()) return "";
  const auto* s = std::get_if<std::string>(&it->second);
  return s ? *s : "";
}

// Gives 0 for a missing key or another type. Doubles and booleans are not converted.
std::int64_t LogEntry::Int(const std::string& key) const {
  auto it = fields.find(key);
  if (it == fields.end()) return 0;
  const auto* i = std::get_if<std::int64_t>(&it->second);
  return i ? *i : 0;
}

Desktop& Desktop::Current() {
  static Desktop* desktop = new Desktop();  // never destroyed: queued blocks may still use it
  return *desktop;
}

// Puts a new state in place and drops taps, waiting events, observers, open alerts and the log.
// The calling process is added as an app unless the given state already lists its pid. The id
// counters run on, so a tap id or observer token from before the reset cannot name a newer one.
void Desktop::Reset(State initial) {
  initial.self_pid = getpid();
  if (!initial.FindApp(initial.self_pid)) {
    App self;
    self.pid = initial.self_pid;
    self.bundle_id = initial.self_bundle_id;
    self.name = initial.self_name;
    self.policy = ActivationPolicy::kAccessory;
    self.node = initial.AddNode(self.pid, 0, {{"AXRole", "AXApplication"}, {"AXTitle", initial.self_name}});
    initial.apps.push_back(std::move(self));
  }
  {
    std::scoped_lock lock(mu_);
    state_ = std::move(initial);
  }
  {
    std::scoped_lock lock(taps_mu_);
    taps_.clear();
  }
  {
    std::scoped_lock lock(stream_mu_);
    pending_.clear();
  }
  {
    std::scoped_lock lock(notes_mu_);
    observers_.clear();
  }
  {
    std::scoped_lock lock(answers_mu_);
    pending_alert_.reset();
    alert_answer_.reset();
    authorization_waiters_.clear();
  }
  // Taken in the same order as in Journal and SetRecorder; the reverse order could deadlock with
  // them.
  std::scoped_lock record(record_mu_);
  std::scoped_lock lock(log_mu_);
  log_.clear();
  recorder_ = nullptr;
}

// --- notification centres ---------------------------------------------------

std::uint64_t Desktop::Observe(NoteKind kind, std::function<void(const Note&)> fn) {
  // Tokens come from a rising counter and are not reused, so Notify can look one up later without
  // meeting a different observer.
  std::scoped_lock lock(notes_mu_);
  const std::uint64_t token = next_observer_++;
  observers_.emplace(token, std::make_pair(kind, std::move(fn)));
  return token;
}

void Desktop::Unobserve(std::uint64_t token) {
  std::scoped_lock lock(notes_mu_);
  observers_.erase(token);
}

// Picks the receivers now but calls them later on the main queue, so an observer added after this
// call does not get the note.
void Desktop::Notify(Note note) {
  std::vector<std::uint64_t> tokens;
  {
    std::scoped_lock lock(notes_mu_);
    for (const auto& [token, entry] : observers_) {
      if (entry.first == note.kind) tokens.push_back(token);
    }
  }
  if (tokens.empty()) return;
  // Observers removed before delivery are skipped.
  dispatch::MainQueue()->Async([this, note = std::move(note), tokens = std::move(tokens)] {
    for (std::uint64_t token : tokens) {
      std::function<void(const Note&)> fn;
      {
        std::scoped_lock lock(notes_mu_);
        auto it = observers_.find(token);
        if (it == observers_.end()) continue;
        // Copied so the call runs without the lock: an observer may add or remove observers,
        // itself included, while its function is still running.
        fn = it->second.second;
      }
      fn(note);
    }
  });
}

// --- log and record ---------------------------------------------------------

void Desktop::Journal(std::string kind, std::map<std::string, LogEntry::Field> fields,
                      std::shared_ptr<const InputEvent> event) {
  LogEntry entry;
  entry.kind = std::move(kind);
  entry.fields = std::move(fields);
  entry.event = std::move(event);
  // Read before the lock, so when several threads log at once the order is given by seq, not by
  // time.
  entry.time_ms = std::chrono::duration<double, std::milli>(dispatch::Now()).count();
  // Held from numbering to the end of the recorder call, so the recorder gets entries one at a
  // time in seq order. log_mu_ is released before that call, which lets the recorder read the log.
  std::scoped_lock record(record_mu_);
  std::function<void(const LogEntry&)> recorder;
  {
    std::scoped_lock lock(log_mu_);
    entry.seq = next_seq_++;
    // With a limit of 0 nothing is kept, yet the entry is still numbered and recorded. Otherwise
    // the oldest makes room: at limit 3, holding 5, 6 and 7, entry 8 pushes out 5.
    if (log_limit_ > 0) {
      if (log_.size() >= log_limit_) log_.pop_front();
      log_.push_back(entry);
    }
    recorder = recorder_;
  }
  if (recorder) recorder(entry);
}

std::vector<LogEntry> Desktop::Log() const {
  std::scoped_lock lock(log_mu_);
  return {log_.begin(), log_.end()};
}

std::vector<LogEntry> Desktop::Log(std::string_view kind) const {
  std::scoped_lock lock(log_mu_);
  std::vector<LogEntry> out;
  for (const LogEntry& e : log_) {
    if (e.kind == kind) out.push_back(e);
  }
  return out;
}

void Desktop::ClearLog() {
  std::scoped_lock lock(log_mu_);
  log_.clear();
}

// Takes effect at once: entries above the new limit are dropped, oldest first.
void Desktop::SetLogLimit(std::size_t entries) {
  std::scoped_lock lock(log_mu_);
  log_limit_ = entries;
  while (log_.size() > log_limit_) log_.pop_front();
}

void Desktop::SetRecorder(std::function<void(const LogEntry&)> recorder) {
  // Waits for a recorder call in progress on another thread, so the old recorder is no longer in
  // use once this returns.
  std::scoped_lock record(record_mu_);
  std::scoped_lock lock(log_mu_);
  recorder_ = std::move(recorder);
}

// --- taps -------------------------------------------------------------------

std::uint64_t Desktop::AddTap(TapLocation location, bool listen_only, std::uint64_t mask, TapCallback callback) {
  std::scoped_lock lock(taps_mu_);
  Tap tap;
  tap.info.id = next_tap_++;
  tap.info.location = location;
  tap.info.listen_only = listen_only;
  tap.info.mask = mask;
  tap.callback = std::move(callback);
  // Head insertion: the newest tap of a location sees events first.
  auto pos = std::find_if(taps_.begin(), taps_.end(), [&](const Tap& t) {
    return static_cast<int>(t.info.location) >= static_cast<int>(location);
  });
  // Keeps the list sorted by location, which Drain relies on to call taps in stream order. With
  // taps at locations 0, 1 and 1, a new one at 1 goes in second, ahead of both its equals.
  taps_.insert(pos, std::move(tap));
  // Still this tap's id, because the lock has been held since the counter moved.
  return next_tap_ - 1;
}

void Desktop::AttachTap(std::uint64_t id, bool attached) {
  std::scoped_lock lock(taps_mu_);
  for (Tap& t : taps_) {
    if (t.info.id == id) t.info.attached = attached;
  }
}

void Desktop::SetTapEnabled(std::uint64_t id, bool enabled) {
  std::scoped_lock lock(taps_mu_);
  for (Tap& t : taps_) {
    if (t.info.id == id) t.info.enabled = enabled;
  }
}

// A removed tap reads as disabled, which is how Drain skips one that an earlier callback took
// away.
bool Desktop::IsTapEnabled(std::uint64_t id) const {
  std::scoped_lock lock(taps_mu_);
  for (const Tap& t : taps_) {
    if (t.info.id == id) return t.info.enabled;
  }
  return false;
}

void Desktop::RemoveTap(std::uint64_t id) {
  std::scoped_lock lock(taps_mu_);
  std::erase_if(taps_, [&](const Tap& t) { return t.info.id == id; });
}

std::vector<TapInfo> Desktop::Taps() const {
  std::scoped_lock lock(taps_mu_);
  std::vector<TapInfo> out;
  for (const Tap& t : taps_) out.push_back(t.info);
  return out;
}

// Switches the tap off, then queues a notice for it alone. The notice waits its turn behind events
// already in the stream and reaches the tap although it is disabled, so the tap can learn of it
// and switch itself on again.
void Desktop::TimeOutTap(std::uint64_t id) {
  SetTapEnabled(id, false);
  Journal("tap_timeout", {{"tap", static_cast<std::int64_t>(id)}});
  std::scoped_lock lock(stream_mu_);
  pending_.push_back(Pending{std::make_shared<InputEvent>(), false, TapLocation::kHid, id});
  // One drain block at a time is enough, since it runs until the queue is empty. The flag changes
  // under stream_mu_ together with the queue, so an entry added as Drain finishes schedules a new
  // one.
  if (!drain_scheduled_) {
    drain_scheduled_ = true;
    dispatch::MainQueue()->Async([this] { Drain(); });
  }
}

// --- the event stream -------------------------------------------------------

void Desktop::Post(TapLocation location, const InputEvent& event) {
  // The stream works on a copy, so a tap that edits the event does not alter the poster's object.
  Enter(std::make_shared<InputEvent>(event), false, location);
}

// A tap counts when it is enabled, attached, has the event's type in its mask and lies on the
// event's path. If none does, Enter can deliver without the main loop.
bool Desktop::NeedsTaps(const InputEvent& event, TapLocation location) const {
  std::scoped_lock lock(taps_mu_);
  for (const Tap& t : taps_) {
    if (t.info.enabled && t.info.attached && (t.info.mask & MaskBit(event.type)) && SeenBy(t.info, false, location)) {
      return true;
    }
  }
  return false;
}

void Desktop::Enter(EventRef event, bool hardware, TapLocation location) {
  // The lock covers the check and the direct delivery, so a later event cannot overtake this one.
  // While Drain works on an event, that event is still in the queue, so new arrivals line up
  // behind it.
  std::scoped_lock lock(stream_mu_);
  // Events that no tap wants are delivered at once, so pointer and key
  // effects need no main loop; the rest go through the taps on the main
  // thread, behind everything already waiting there.
  if (pending_.empty() && !NeedsTaps(*event, hardware ? TapLocation::kHid : location)) {
    // The empty list and the 0 say that no tap saw the event and none swallowed it.
    Deliver(Pending{std::move(event), hardware, location, 0}, {}, 0);
    return;
  }
  pending_.push_back(Pending{std::move(event), hardware, location, 0});
  if (!drain_scheduled_) {
    drain_scheduled_ = true;
    dispatch::MainQueue()->Async([this] { Drain(); });
  }
}

void Desktop::Drain() {
  for (;;) {
    Pending p;
    {
      std::scoped_lock lock(stream_mu_);
      if (pending_.empty()) {
        drain_scheduled_ = false;
        return;
      }
      // Copied but not yet removed: a non-empty queue is what tells Enter to wait, even for events
      // posted by the callbacks below.
      p = pending_.front();
    }
    // The callbacks run from this copy without taps_mu_, so they may add, remove or switch taps.
    // The list is fixed by the event's type at this point; a tap added meanwhile does not see this
    // event.
    std::vector<Tap> chain;
    {
      std::scoped_lock lock(taps_mu_);
      for (const Tap& t : taps_) {
        if (p.only_tap) {
          if (t.info.id == p.only_tap) chain.push_back(t);
        } else if (t.info.attached && (t.info.mask & MaskBit(p.event->type)) &&
                   SeenBy(t.info, p.hardware, p.location)) {
          chain.push_back(t);
        }
      }
    }
    std::vector<std::uint64_t> seen;
    std::uint64_t swallowed = 0;
    EventRef ev = p.event;
    for (const Tap& t : chain) {
      if (p.only_tap) {
        // The notice carries a blank event, its result is ignored, and it is neither delivered nor
        // journalled as an event.
        t.callback(EventType::kTapDisabledByTimeout, std::make_shared<InputEvent>());
        continue;
      }
      if (!IsTapEnabled(t.info.id)) continue;  // an earlier callback may have switched it off
      seen.push_back(t.info.id);
      EventRef out = t.callback(ev->type, ev);
      // A listener sees the event as earlier taps left it, but its result counts for nothing: it
      // can neither replace nor swallow.
      if (t.info.listen_only) continue;
      // A null result ends the journey: later taps do not see the event, and Deliver logs which
      // tap took it.
      if (!out) {
        swallowed = t.info.id;
        break;
      }
      ev = std::move(out);
    }
    if (!p.only_tap) {
      // What is delivered is the last event an active tap returned, which may be a different
      // object from the one that entered.
      p.event = ev;
      Deliver(p, seen, swallowed);
    }
    std::scoped_lock lock(stream_mu_);
    // Removed only after delivery, which keeps the order of events intact.
    pending_.pop_front();
  }
}

// Gathers the log fields, applies the event to the state under mu_, then journals it once mu_ is
// released. A swallowed event is logged as well, with its fate, but leaves pointer and buttons
// alone and gets no app or element.
void Desktop::Deliver(const Pending& p, const std::vector<std::uint64_t>& seen, std::uint64_t swallowed_by) {
  const InputEvent& e = *p.event;
  std::map<std::string, LogEntry::Field> f;
  f["origin"] = std::string(p.hardware ? "hardware" : "posted");
  if (!p.hardware) f["at"] = std::string(LocationName(p.location));
  f["type"] = std::string(EventTypeName(e.type));
  f["flags"] = static_cast<std::int64_t>(e.flags);
  std::string taps;
  // Joins the ids with commas in the order the taps ran: 3 and 5 become "3,5".
  for (std::uint64_t id : seen) taps += (taps.empty() ? "" : ",") + std::to_string(id);
  if (!taps.empty()) f["taps"] = taps;
  f["fate"] = std::string(swallowed_by ? "swallowed" : "delivered");
  if (swallowed_by) f["swallowed_by"] = static_cast<std::int64_t>(swallowed_by);
  const bool mouse = IsMouseEvent(e.type);
  const bool key = e.type == EventType::kKeyDown || e.type == EventType::kKeyUp || e.type == EventType::kFlagsChanged;
  if (key) {
    f["keycode"] = e.keycode;
    f["user_data"] = e.user_data;
    if (e.autorepeat) f["autorepeat"] = e.autorepeat;
  }
  if (mouse || e.type == EventType::kScrollWheel) {
    f["x"] = e.location.x;
    f["y"] = e.location.y;
  }
  if (mouse && e.type != EventType::kMouseMoved) {
    f["button"] = e.button;
    f["click_state"] = e.click_state;
  }
  if (e.type == EventType::kScrollWheel) {
    f["dy"] = e.scroll_axis1;
    f["dx"] = e.scroll_axis2;
    f["unit"] = std::string(e.scroll_unit ? "line" : "pixel");
  }
  {
    std::scoped_lock lock(mu_);
    State& s = state_;
    // Posted modifier changes from the hardware-state source count as held keys, so later injected
    // events carry them. Hardware ones are left out because InjectKey has already updated the
    // flags. As there, the change does not wait for the taps' verdict.
    if (e.type == EventType::kFlagsChanged && !p.hardware && e.source_state == kSourceHidSystem) {
      // Replaces the modifier bits and keeps the others as they were.
      s.hid_flags = (s.hid_flags & ~flags::kModifiers) | (e.flags & flags::kModifiers);
    }
    if (!swallowed_by && mouse) {
      s.pointer = ClampToScreens(s, e.location);
      // Button n is bit n: the left button sets 1, the right 2, button 2 sets 4, the masks
      // MovePointer tests. The clamp keeps the shift within 32 bits.
      const unsigned bit = 1u << std::clamp<std::int64_t>(e.button, 0, 31);
      switch (e.type) {
        case EventType::kLeftMouseDown:
        case EventType::kRightMouseDown:
        case EventType::kOtherMouseDown: s.pressed_buttons |= bit; break;
        case EventType::kLeftMouseUp:
        case EventType::kRightMouseUp:
        case EventType::kOtherMouseUp: s.pressed_buttons &= ~bit; break;
        default: break;
      }
    }
    if (!swallowed_by && (mouse || e.type == EventType::kScrollWheel) && e.type != EventType::kMouseMoved) {
      // A scroll acts on whatever lies under the pointer, a click or drag on the event's own
      // location. Plain moves are not hit-tested.
      const Hit hit = HitTest(s, e.type == EventType::kScrollWheel ? s.pointer : e.location);
      if (const App* app = s.FindApp(hit.pid)) f["app"] = app->bundle_id;
      if (const Node* node = s.FindNode(hit.node)) f["element"] = node->Label();
    }
    if (!swallowed_by && key) {
      // Keys go to the frontmost app wherever the pointer is; without one the field is left out.
      if (const App* app = s.FindApp(s.frontmost)) f["app"] = app->bundle_id;
    }
  }
  Journal("event", std::move(f), std::make_shared<const InputEvent>(e));
}

// --- hardware ---------------------------------------------------------------

void Desktop::InjectKey(std::uint16_t keycode, bool down, bool autorepeat) {
  // Updates the held modifiers first and then stamps the event with the result. So Shift going
  // down already carries the Shift flag, keys pressed while it is held carry it too, and its
  // release no longer does.
  auto ev = std::make_shared<InputEvent>();
  ev->keycode = keycode;
  ev->source_state = kSourceHidSystem;
  const std::uint64_t modifier = ModifierFlagOfKey(keycode);
  {
    std::scoped_lock lock(mu_);
    ev->location = state_.pointer;
    if (modifier == flags::kCapsLock) {
      if (down) state_.hid_flags ^= modifier;  // Caps Lock toggles
    } else if (modifier) {
      state_.hid_flags = down ? (state_.hid_flags | modifier) : (state_.hid_flags & ~modifier);
    }
    ev->flags = state_.hid_flags;
  }
  if (modifier) {
    // Caps Lock changes on the press alone; its release makes no event.
    if (modifier == flags::kCapsLock && !down) return;
    ev->type = EventType::kFlagsChanged;
  } else {
    ev->type = down ? EventType::kKeyDown : EventType::kKeyUp;
    ev->autorepeat = autorepeat ? 1 : 0;
  }
  Enter(std::move(ev), true, TapLocation::kHid);
}

// Presses left-hand keys in table order and releases them in reverse, as fingers would: Control,
// Option, Shift, Command, then Command first on the way up. Flags without an entry in the table
// are ignored.
void Desktop::InjectModifierChord(std::uint64_t modifiers, bool down) {
  if (down) {
    for (const auto& [flag, key] : kModifierKeys) {
      if (modifiers & flag) InjectKey(key, true);
    }
  } else {
    for (auto it = std::rbegin(kModifierKeys); it != std::rend(kModifierKeys); ++it) {
      if (modifiers & it->first) InjectKey(it->second, false);
    }
  }
}

std::expected<void, std::string> Desktop::PressChord(std::string_view chord) {
  std::uint64_t modifiers = 0;
  std::string key;
  std::size_t start = 0;
  // Runs one step past the end so the last part is closed like the others. "cmd+shift+4" is cut at
  // 3, 9 and 11, giving two modifiers and the key "4". If several parts are not modifiers, the
  // last one is the key.
  for (std::size_t i = 0; i <= chord.size(); ++i) {
    if (i < chord.size() && chord[i] != '+') continue;
    std::string part(chord.substr(start, i - start));
    start = i + 1;
    const std::string lower = Lower(part);
    if (lower == "cmd" || lower == "command") {
      modifiers |= flags::kCommand;
    } else if (lower == "shift") {
      modifiers |= flags::kShift;
    } else if (lower == "alt" || lower == "option") {
      modifiers |= flags::kOption;
    } else if (lower == "ctrl" || lower == "control") {
      modifiers |= flags::kControl;
    } else {
      key = part;
    }
  }
  if (key.empty()) return std::unexpected("chord " + std::string(chord) + " names no key");
  std::optional<std::uint16_t> code = NamedKeyCode(key);
  if (!code) {
    auto layout = Read([](const State& s) {
      const InputSource* src = s.SelectedSource();
      // The US layout stands in when no input source is selected or the selected one has no
      // layout.
      return src && src->layout ? src->layout : BuiltinLayout("us");
    });
    // A letter names its key; Shift comes only from the chord.
    const bool letter = key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0]));
    auto stroke = StrokeFor(*layout, letter ? Lower(key) : key);
    if (!stroke) return std::unexpected("no key types " + key + " on the " + layout->name + " layout");
    code = stroke->keycode;
    // A symbol may need Shift on this layout; it joins the chord so that it is pressed and
    // released with the other modifiers.
    if (stroke->shift) modifiers |= flags::kShift;
  }
  // Nothing has been pressed before this point, so a chord that is refused leaves no key held
  // down.
  InjectModifierChord(modifiers, true);
  InjectKey(*code, true);
  InjectKey(*code, false);
  InjectModifierChord(modifiers, false);
  return {};
}

std::expected<void, std::string> Desktop::TypeText(std::string_view text) {
  auto layout = Read([](const State& s) {
    const InputSource* src = s.SelectedSource();
    return src && src->layout ? src->layout : BuiltinLayout("us");
  });
  // The whole text is turned into strokes before the first key goes down, so a character the
  // layout lacks refuses the text without typing part of it.
  std::vector<KeyStroke> strokes;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    const auto c = static_cast<unsigned char>(text[i]);
    // The first byte of a UTF-8 character gives its length: 0xC3 is at least 0xC0 and below 0xE0,
    // so two bytes are taken.
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    std::string ch(text.substr(i, len));
    i += len;
    // The Return key types a carriage return, so a line feed is looked up as one.
    if (ch == "\n") ch = "\r";
    auto stroke = StrokeFor(*layout, ch);
    if (!stroke) return std::unexpected("no key types \"" + ch + "\" on the " + layout->name + " layout");
    strokes.push_back(*stroke);
  }
  for (const KeyStroke& s : strokes) {
    // Key 56 is the left Shift. It is pressed and released around each character that needs it, so
    // it is not held across the text.
    if (s.shift) InjectKey(56, true);
    InjectKey(s.keycode, true);
    InjectKey(s.keycode, false);
    if (s.shift) InjectKey(56, false);
  }
  return {};
}

void Desktop::MovePointer(Point p) {
  auto ev = std::make_shared<InputEvent>();
  ev->location = p;
  ev->source_state = kSourceHidSystem;
  {
    std::scoped_lock lock(mu_);
    ev->flags = state_.hid_flags;
    // A move with a button held is a drag, and the left button wins over the right, the right over
    // button 2. The pointer itself moves in Deliver, so a tap that swallows the event also stops
    // the move.
    ev->type = (state_.pressed_buttons & 1) ? EventType::kLeftMouseDragged
               : (state_.pressed_buttons & 2) ? EventType::kRightMouseDragged
               : (state_.pressed_buttons & 4) ? EventType::kOtherMouseDragged
                                              : EventType::kMouseMoved;
  }
  Enter(std::move(ev), true, TapLocation::kHid);
}

// Moves to the point first, then sends count pairs of down and up, with at least one pair.
// click_state rises with each pair: a double click is down 1, up 1, down 2, up 2.
void Desktop::ClickAt(Point p, int button, int count) {
  MovePointer(p);
  const EventType down = button == 0 ? EventType::kLeftMouseDown
                         : button == 1 ? EventType::kRightMouseDown
                                       : EventType::kOtherMouseDown;
  const EventType up = button == 0 ? EventType::kLeftMouseUp
                       : button == 1 ? EventType::kRightMouseUp
                                     : EventType::kOtherMouseUp;
  const std::uint64_t hid = Read([](const State& s) { return s.hid_flags; });
  for (int i = 1; i <= std::max(count, 1); ++i) {
    for (EventType type : {down, up}) {
      auto ev = std::make_shared<InputEvent>();
      ev->type = type;
      ev->location = p;
      ev->button = button;
      ev->click_state = i;
      ev->flags = hid;
      ev->source_state = kSourceHidSystem;
      Enter(std::move(ev), true, TapLocation::kHid);
    }
  }
}

void Desktop::ScrollWheel(std::int64_t dy, std::int64_t dx) {
  auto ev = std::make_shared<InputEvent>();
  ev->type = EventType::kScrollWheel;
  ev->scroll_axis1 = dy;
  ev->scroll_axis2 = dx;
  ev->source_state = kSourceHidSystem;
  {
    std::scoped_lock lock(mu_);
    // A wheel has no position of its own, so the event takes the pointer's.
    ev->location = state_.pointer;
    ev->flags = state_.hid_flags;
  }
  Enter(std::move(ev), true, TapLocation::kHid);
}

// --- the rest of the system ---------------------------------------------------

std::expected<void, std::string> Desktop::ActivateApp(pid_t pid) {
  Note deactivated{NoteKind::kAppDeactivated}, activated{NoteKind::kAppActivated};
  bool changed = false;
  {
    std::scoped_lock lock(mu_);
    const App* app = state_.FindApp(pid);
    if (!app) return std::unexpected("no application with pid " + std::to_string(pid));
    if (app->policy == ActivationPolicy::kProhibited) {
      return std::unexpected(app->name + " cannot be activated");
    }
    if (state_.frontmost != pid) {
      if (const App* old = state_.FindApp(state_.frontmost)) {
        // The notes copy what they need while mu_ is held, since the app pointers lead into the
        // shared state. Without a former frontmost app the pid stays 0 and no deactivation is
        // sent.
        deactivated = Note{NoteKind::kAppDeactivated, old->pid, old->bundle_id, old->name};
      }
      activated = Note{NoteKind::kAppActivated, app->pid, app->bundle_id, app->name};
      state_.frontmost = pid;
      changed = true;
    }
  }
  // Activating the frontmost app again succeeds without a journal entry or a note.
  if (!changed) return {};
  Journal("activate", {{"app", activated.bundle_id}, {"pid", static_cast<std::int64_t>(pid)}});
  if (deactivated.pid) Notify(deactivated);
  Notify(activated);
  return {};
}

void Desktop::LaunchApp(App app) {
  {
    std::scoped_lock lock(mu_);
    if (!app.pid) {
      // An app without a pid gets the first free one from 1000 up: with 1000 and 1001 taken, it is
      // 1002. The test and the insertion share one lock, so two launches cannot pick the same
      // number.
      app.pid = 1000;
      while (state_.FindApp(app.pid)) ++app.pid;
    }
    if (!app.node) {
      app.node = state_.AddNode(app.pid, 0, {{"AXRole", "AXApplication"}, {"AXTitle", app.name}});
    }
    state_.apps.push_back(app);
  }
  Journal("launch", {{"app", app.bundle_id}, {"pid", static_cast<std::int64_t>(app.pid)}});
  Notify(Note{NoteKind::kAppLaunched, app.pid, app.bundle_id, app.name});
}

void Desktop::TerminateApp(pid_t pid) {
  Note note{NoteKind::kAppTerminated};
  pid_t next_front = 0;
  {
    std::scoped_lock lock(mu_);
    const App* app = state_.FindApp(pid);
    if (!app) return;
    // Copied before RemoveApp, after which the pointer must not be used.
    note = Note{NoteKind::kAppTerminated, app->pid, app->bundle_id, app->name};
    const bool was_front = state_.frontmost == pid;
    state_.RemoveApp(pid);
    if (was_front) {
      // Cleared so that activating the next app sends no deactivation for the one that is gone.
      // The successor is the regular app added last; if there is none, nothing is frontmost.
      state_.frontmost = 0;
      for (auto it = state_.apps.rbegin(); it != state_.apps.rend(); ++it) {
        if (it->policy == ActivationPolicy::kRegular) {
          next_front = it->pid;
          break;
        }
      }
    }
  }
  Journal("terminate", {{"app", note.bundle_id}, {"pid", static_cast<std::int64_t>(pid)}});
  Notify(note);
  // Called after mu_ is released, because ActivateApp takes it itself; observers also hear of the
  // termination before the activation.
  if (next_front) (void)ActivateApp(next_front);
}

std::uint32_t Desktop::AddScreen(Screen screen) {
  {
    std::scoped_lock lock(mu_);
    // An id of 0, or one already in use, is replaced by the next free one.
    if (!screen.display_id || state_.FindScreen(screen.display_id)) {
      screen.display_id = state_.next_display;
      while (state_.FindScreen(screen.display_id)) ++screen.display_id;
    }
    // Stays above the ids handed out, so an id freed by RemoveScreen is not given to a later
    // screen by default: after adding display 5, the next automatic id is at least 6.
    state_.next_display = std::max(state_.next_display, screen.display_id + 1);
    state_.screens.push_back(screen);
  }
  Journal("screen_added", {{"display", static_cast<std::int64_t>(screen.display_id)}, {"name", screen.name}});
  // Two display notes, marked true and then false, come before the general one. Delivery is
  // queued, so observers find the new screen in the state at the first note already.
  Notify(Note{NoteKind::kDisplayReconfigured, 0, "", "", screen.display_id, true});
  Notify(Note{NoteKind::kDisplayReconfigured, 0, "", "", screen.display_id, false});
  Notify(Note{NoteKind::kScreenParametersChanged});
  return screen.display_id;
}

bool Desktop::RemoveScreen(std::uint32_t display_id) {
  {
    std::scoped_lock lock(mu_);
    const auto n = std::erase_if(state_.screens, [&](const Screen& s) { return s.display_id == display_id; });
    if (!n) return false;
    // The pointer may have been on the screen just removed and must lie on one that remains.
    state_.pointer = ClampToScreens(state_, state_.pointer);
  }
  Journal("screen_removed", {{"display", static_cast<std::int64_t>(display_id)}});
  Notify(Note{NoteKind::kDisplayReconfigured, 0, "", "", display_id, true});
  Notify(Note{NoteKind::kDisplayReconfigured, 0, "", "", display_id, false});
  Notify(Note{NoteKind::kScreenParametersChanged});
  return true;
}

void Desktop::SetAppearance(bool dark) {
  // exchange hands back the old value, so setting the same appearance again is neither logged nor
  // announced.
  const bool changed = Write([&](State& s) { return std::exchange(s.dark, dark) != dark; });
  if (!changed) return;
  Journal("appearance", {{"dark", dark}});
  Notify(Note{NoteKind::kAppearanceChanged});
}

bool Desktop::SelectInputSource(const std::string& id_or_name) {
  std::string selected;
  const bool found = Write([&](State& s) {
    for (const InputSource& src : s.sources) {
      // Disabled sources cannot be selected, and the first match by id or name wins. The journal
      // gets the id even when the name was asked for. Choosing the current source again is still
      // logged and announced.
      if (src.enabled && (src.id == id_or_name || src.name == id_or_name)) {
        selected = src.id;
        s.selected_source = src.id;
        return true;
      }
    }
    return false;
  });
  if (!found) return false;
  Journal("input_source", {{"id", selected}});
  Notify(Note{NoteKind::kInputSourceChanged});
  return true;
}

void Desktop::ChangeSpace() {
  Write([](State& s) { ++s.active_space; });
  Journal("space_changed", {});
  Notify(Note{NoteKind::kActiveSpaceChanged});
}

// Changes no state: input and queues go on as before, and observers alone learn of it.
void Desktop::Sleep() {
  Journal("sleep", {});
  Notify(Note{NoteKind::kWillSleep});
}

void Desktop::Wake() {
  Journal("wake", {});
  Notify(Note{NoteKind::kDidWake});
}

namespace {

const MenuItem* FindItem(const State& s, const std::vector<std::uint64_t>& ids,
                         const std::function<bool(const MenuItem&)>& match) {
  // Searches depth first, testing an item before its submenu and skipping ids with no item.
  // Submenus must not lead back to an ancestor, or the search may not end.
  for (std::uint64_t id : ids) {
    auto it = s.menu_items.find(id);
    if (it == s.menu_items.end()) continue;
    if (match(it->second)) return &it->second;
    if (const MenuItem* sub = FindItem(s, it->second.submenu, match)) return sub;
  }
  return nullptr;
}

}  // namespace

bool Desktop::ClickMenuItem(int tag) {
  return ClickMenuItemWhere([&](const MenuItem& m) { return m.tag == tag; });
}

bool Desktop::ClickMenuItem(const std::string& title) {
  return ClickMenuItemWhere([&](const MenuItem& m) { return m.title == title; });
}

bool Desktop::ClickMenuItemWhere(const std::function<bool(const MenuItem&)>& match) {
  std::function<void()> action;
  std::string title;
  int tag = 0;
  {
    std::scoped_lock lock(mu_);
    const MenuItem* item =
        FindItem(state_, state_.status_item.menu, [&](const MenuItem& m) { return !m.separator && match(m); });
    // The first match decides. If it is disabled or hidden the click fails, even when a later item
    // has the same tag or title.
    if (!item || !item->enabled || item->hidden) return false;
    // Copied under the lock because the item belongs to the shared state. The action then runs on
    // the main queue, after this call may have returned; an item without one still counts as
    // clicked.
    action = item->action;
    title = item->title;
    tag = item->tag;
  }
  Journal("menu_click", {{"tag", static_cast<std::int64_t>(tag)}, {"title", title}});
  if (action) dispatch::MainQueue()->Async(std::move(action));
  return true;
}

// --- alerts and authorization -------------------------------------------------

namespace {

// A scripted answer as a button index, -1 for a dismissal; none for "pending".
std::optional<int> ResolveAnswer(const std::string& answer, const Alert& alert) {
  // Key words come before button titles. "#2" on an alert with three buttons gives index 1; "#0",
  // "#9" or a title no button has gives -1.
  if (answer == "pending") return std::nullopt;
  if (answer == "first") return alert.buttons.empty() ? -1 : 0;
  if (answer == "close") return -1;
  if (answer.size() > 1 && answer[0] == '#') {
    const int n = std::atoi(answer.c_str() + 1);
    return n >= 1 && n <= static_cast<int>(alert.buttons.size()) ? n - 1 : -1;
  }
  for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
    if (alert.buttons[i] == answer) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

std::optional<int> Desktop::ScriptedAlertAnswer(const Alert& alert) {
  // Each alert uses up one scripted answer. Once the script is empty the default serves, and it is
  // not used up.
  std::string answer = Write([](State& s) {
    if (s.alert_script.empty()) return s.alert_default;
    std::string a = s.alert_script.front();
    s.alert_script.pop_front();
    return a;
  });
  return ResolveAnswer(answer, alert);
}

void Desktop::SetPendingAlert(std::optional<Alert> alert) {
  std::scoped_lock lock(answers_mu_);
  pending_alert_ = std::move(alert);
  // Drops an answer left from the previous alert, which would otherwise be taken for the new one.
  alert_answer_.reset();
}

std::optional<Alert> Desktop::PendingAlert() const {
  std::scoped_lock lock(answers_mu_);
  return pending_alert_;
}

bool Desktop::AnswerAlert(const std::string& answer) {
  {
    std::scoped_lock lock(answers_mu_);
    // One answer per alert: a second is refused until the first has been taken and a new alert is
    // set.
    if (!pending_alert_ || alert_answer_) return false;
    const std::optional<int> index = ResolveAnswer(answer, *pending_alert_);
    // Stricter than a script: anything that resolves to -1 is refused unless it is "close", so a
    // mistyped title does not dismiss the alert.
    if (!index || (*index < 0 && answer != "close")) return false;
    alert_answer_ = *index;
  }
  // Rouses the main loop, which may be waiting for the answer to appear; done after the lock is
  // released so it can take the answer at once.
  dispatch::MainLoop::Wake();
  return true;
}

// Hands the answer out once and closes the alert with it, so PendingAlert then reports none.
std::optional<int> Desktop::TakeAlertAnswer() {
  std::scoped_lock lock(answers_mu_);
  if (!alert_answer_) return std::nullopt;
  const int answer = *alert_answer_;
  alert_answer_.reset();
  pending_alert_.reset();
  return answer;
}

void Desktop::RequestNotificationAuthorization(std::function<void(bool)> completion) {
  const Authorization a = Read([](const State& s) { return s.notification_authorization; });
  // While the decision is pending the completion is kept until AnswerNotificationAuthorization
  // calls for it. Otherwise it runs on the global queue, not inside this call.
  if (a == Authorization::kPending) {
    std::scoped_lock lock(answers_mu_);
    authorization_waiters_.push_back(std::move(completion));
    return;
  }
  dispatch::GlobalQueue()->Async([completion = std::move(completion), a] { completion(a == Authorization::kGranted); });
}

void Desktop::AnswerNotificationAuthorization(bool granted) {
  // The decision is stored before the waiters are collected, so a request made from here on is
  // answered from the state.
  Write([&](State& s) { s.notification_authorization = granted ? Authorization::kGranted : Authorization::kDenied; });
  std::vector<std::function<void(bool)>> waiters;
  {
    std::scoped_lock lock(answers_mu_);
    // Swapped out under the lock, so each waiter is called once and may itself make a new request.
    waiters.swap(authorization_waiters_);
  }
  Journal("notification_authorization", {{"granted", granted}});
  for (auto& w : waiters) {
    dispatch::GlobalQueue()->Async([w = std::move(w), granted] { w(granted); });
  }
}

}  // namespace macshim::desktop
