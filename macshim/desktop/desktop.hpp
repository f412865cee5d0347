// The stand-in's one desktop: the live model (model.hpp) behind one lock,
// the event stream that carries hardware and posted events through the taps
// to the applications, the notification centres, the log of everything the
// system did to the desktop, and the test-facing controls that play the
// user's hardware and the rest of the system (keys, pointer, frontmost
// application, screens, appearance, input sources, alert answers).
//
// Thread-safe. No callback (taps, observers, record) ever runs under the
// desktop's lock. Taps and notification observers run on the main thread
// (dispatch::MainQueue), so whoever drives the desktop from a test runs the
// main loop (or drains the main queue) to see them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "macshim/desktop/events.hpp"
#include "macshim/desktop/model.hpp"

namespace macshim::desktop {

// What the notification centres announce.
enum class NoteKind {
  kAppLaunched,
  kAppTerminated,
  kAppActivated,
  kAppDeactivated,
  kActiveSpaceChanged,
  kScreenParametersChanged,  // screens added, removed or moved
  kDisplayReconfigured,      // per display; begin then end
  kWillSleep,
  kDidWake,
  kInputSourceChanged,
  kAppearanceChanged,
};

struct Note {
  NoteKind kind;
  pid_t pid = 0;           // the application of an application note
  std::string bundle_id;
  std::string name;
  std::uint32_t display_id = 0;  // kDisplayReconfigured
  bool begin = false;            // kDisplayReconfigured: the change is about to happen
};

// One entry of the desktop's log and of the event record.
struct LogEntry {
  using Field = std::variant<bool, std::int64_t, double, std::string>;
  std::uint64_t seq = 0;
  double time_ms = 0;
  std::string kind;  // "event", "press", "pasteboard", "alert", "notification", "menu", ...
  std::map<std::string, Field> fields;
  std::shared_ptr<const InputEvent> event;  // kind "event"

  std::string Text(const std::string& key) const;  // "" when absent or not a string
  std::int64_t Int(const std::string& key) const;  // 0 when absent or not an integer
};

class Desktop {
 public:
  // The process's desktop.
  static Desktop& Current();

  // Replaces the whole desktop with a new state: taps, observers, pending
  // answers and the log go too. This process is added as a running
  // accessory application when the state does not list it.
  void Reset(State initial);

  template <class F>
  auto Read(F&& f) const {
    std::scoped_lock lock(mu_);
    return f(static_cast<const State&>(state_));
  }
  template <class F>
  auto Write(F&& f) {
    std::scoped_lock lock(mu_);
    return f(state_);
  }

  // --- notification centres
  std::uint64_t Observe(NoteKind kind, std::function<void(const Note&)> fn);
  void Unobserve(std::uint64_t token);
  // Delivers to the observers of its kind on the main queue, in order.
  void Notify(Note note);

  // --- log and record
  void Journal(std::string kind, std::map<std::string, LogEntry::Field> fields,
               std::shared_ptr<const InputEvent> event = nullptr);
  std::vector<LogEntry> Log() const;
  std::vector<LogEntry> Log(std::string_view kind) const;
  void ClearLog();
  // Keeps at most the newest `entries` of the log in memory (the record
  // still receives every entry); 0 keeps none. kWholeLog until set; Reset
  // keeps the limit.
  static constexpr std::size_t kWholeLog = std::numeric_limits<std::size_t>::max();
  void SetLogLimit(std::size_t entries);
  // Called with every new entry, outside the lock, in log order.
  void SetRecorder(std::function<void(const LogEntry&)> recorder);

  // Accessibility handles alive now (the ax family counts them).
  std::atomic<long>& live_element_handles() { return live_handles_; }

  // --- the event stream
  std::uint64_t AddTap(TapLocation location, bool listen_only, std::uint64_t mask, TapCallback callback);
  void AttachTap(std::uint64_t id, bool attached);
  void SetTapEnabled(std::uint64_t id, bool enabled);
  bool IsTapEnabled(std::uint64_t id) const;
  void RemoveTap(std::uint64_t id);
  std::vector<TapInfo> Taps() const;  // chain order: the newest first
  // The system disables a slow tap: the tap is switched off and its
  // callback gets the timeout pseudo-event on the main thread.
  void TimeOutTap(std::uint64_t id);
  // An event posted by a program (a copy is taken).
  void Post(TapLocation location, const InputEvent& event);

  // --- the user's hardware (test-facing)
  // A key going down or up. Modifier keys (Command 54/55, Shift 56/60,
  // Option 58/61, Control 59/62, Caps Lock 57) change the hardware modifier
  // state and arrive as flags-changed events.
  void InjectKey(std::uint16_t keycode, bool down, bool autorepeat = false);
  // Presses a chord ("Cmd+Shift+K", "Escape", "a") on the selected layout:
  // modifiers down, key down and up, modifiers up.
  std::expected<void, std::string> PressChord(std::string_view chord);
  // Types text with the selected layout, using Shift and Option as needed.
  std::expected<void, std::string> TypeText(std::string_view text);
  void MovePointer(Point p);
  void ClickAt(Point p, int button = 0, int count = 1);
  void ScrollWheel(std::int64_t dy, std::int64_t dx);

  // --- the rest of the system (test-facing)
  std::expected<void, std::string> ActivateApp(pid_t pid);
  void LaunchApp(App app);
  void TerminateApp(pid_t pid);
  std::uint32_t AddScreen(Screen screen);  // display id 0: the next free one
  bool RemoveScreen(std::uint32_t display_id);
  void SetAppearance(bool dark);
  bool SelectInputSource(const std::string& id_or_name);
  void ChangeSpace();
  void Sleep();
  void Wake();
  // Clicks a status-menu item by tag or title; false when none matches.
  bool ClickMenuItem(int tag);
  bool ClickMenuItem(const std::string& title);

  // --- alerts and notification authorization
  // The answer to an alert by the desktop's script and default: the button
  // index from 0, -1 for a dismissal that pressed no button; none when the
  // default is to wait for AnswerAlert.
  std::optional<int> ScriptedAlertAnswer(const Alert& alert);
  // Marks an alert as waiting for an answer, and reads that answer once
  // given (by button title, "#n" or "close").
  void SetPendingAlert(std::optional<Alert> alert);
  std::optional<Alert> PendingAlert() const;
  // Answers the pending alert; false when none waits or the answer names
  // no button.
  bool AnswerAlert(const std::string& answer);
  std::optional<int> TakeAlertAnswer();

  void RequestNotificationAuthorization(std::function<void(bool granted)> completion);
  void AnswerNotificationAuthorization(bool granted);

 private:
  struct Tap {
    TapInfo info;
    TapCallback callback;
  };
  struct Pending {
    EventRef event;
    bool hardware = false;
    TapLocation location = TapLocation::kHid;
    std::uint64_t only_tap = 0;  // timeout pseudo-event for one tap
  };

  void Enter(EventRef event, bool hardware, TapLocation location);
  bool NeedsTaps(const InputEvent& event, TapLocation location) const;
  void Drain();
  // Effects and log entry of one event that left the taps.
  void Deliver(const Pending& p, const std::vector<std::uint64_t>& seen, std::uint64_t swallowed_by);
  void InjectModifierChord(std::uint64_t modifiers, bool down);
  bool ClickMenuItemWhere(const std::function<bool(const MenuItem&)>& match);

  mutable std::mutex mu_;
  State state_;

  mutable std::mutex taps_mu_;
  std::vector<Tap> taps_;
  std::uint64_t next_tap_ = 1;

  std::mutex stream_mu_;
  std::deque<Pending> pending_;
  bool drain_scheduled_ = false;

  mutable std::mutex notes_mu_;
  std::map<std::uint64_t, std::pair<NoteKind, std::function<void(const Note&)>>> observers_;
  std::uint64_t next_observer_ = 1;

  mutable std::mutex log_mu_;
  std::deque<LogEntry> log_;
  std::size_t log_limit_ = kWholeLog;
  std::uint64_t next_seq_ = 1;
  std::function<void(const LogEntry&)> recorder_;
  std::mutex record_mu_;  // keeps the recorder's calls in log order

  mutable std::mutex answers_mu_;
  std::optional<Alert> pending_alert_;
  std::optional<int> alert_answer_;
  std::vector<std::function<void(bool)>> authorization_waiters_;

  std::atomic<long> live_handles_{0};
};

}  // namespace macshim::desktop
