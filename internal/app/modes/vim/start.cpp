// Starting vim mode and reading the screen, the session with its host
// hooks, host commands and Ex commands, the actions at the vim cursor, and
// the mode object's own operations.
#include <malloc.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <optional>
#include <string>

#include "internal/app/modes/vim/vim.hpp"
#include "internal/config/appconfig.hpp"
#include "internal/strutil/strutil.hpp"

namespace mivo::modes::vim {

namespace {

using namespace std::chrono_literals;
using screentext::Text;

// Bounds one quick read of the screen; readText turns running past it into a timeout error that
// gives the limit as 5000 ms.
constexpr auto kReadTimeout = 5s;
// Bounds the wait for the pointer to reach the place of a click. Passing it is logged and the
// click still goes ahead.
constexpr auto kGlideTimeout = 1s;
constexpr std::string_view kNoPlace = "nothing on screen to act at";

struct ActionName {
  std::string_view name;
  std::string_view action;
};

// Registered as host commands by addPlugs. The count typed with the key is passed on as the number
// of clicks, except that move_mouse ignores it.
constexpr std::array<ActionName, 4> kClickPlugs{{
    {"left-click", "left_click"},
    {"right-click", "right_click"},
    {"middle-click", "middle_click"},
    {"move-mouse", "move_mouse"},
}};

// Ex commands that take an optional number, as in "leftclick 2".
constexpr std::array<ActionName, 3> kCountedClicks{{
    {"leftclick", "left_click"},
    {"rightclick", "right_click"},
    {"middleclick", "middle_click"},
}};

// Ex commands without an argument: onEx takes a row from here just when nothing follows the name,
// so "leftdown 2" ends as not a command.
constexpr std::array<ActionName, 7> kMouseCommands{{
    {"movemouse", "move_mouse"},
    {"leftdown", "left_mouse_down"},
    {"leftup", "left_mouse_up"},
    {"rightdown", "right_mouse_down"},
    {"rightup", "right_mouse_up"},
    {"middledown", "middle_mouse_down"},
    {"middleup", "middle_mouse_up"},
}};

template <std::size_t N>
std::optional<std::string> Lookup(const std::array<ActionName, N>& table, std::string_view name) {
  for (const ActionName& row : table) {
    if (row.name == name) return std::string(row.action);
  }
  return std::nullopt;
}

// Whether a read that failed under c, made from parent, failed for want of
// time: c passed its deadline while parent runs on, or the error says a
// deadline passed. The native layer counts its limits in whole
// milliseconds, so a read may give up a fraction of one before c does.
bool RanOutOfTime(const ctx::Context& c, const ctx::Context& parent, const derrors::Error& err) {
  // A context made from a cancelled parent is done as well, so the parent is looked at first;
  // otherwise a cancelled start would be reported as a slow read.
  if (parent.Done()) return false;
  if (c.Done() || derrors::Is(err, derrors::ErrDeadlineExceeded())) return true;
  // With the 5 s limit, a read that gives up at 4999.4 ms still counts as late, because 4999.4 + 1
  // reaches 5000.
  const std::optional<ctx::Clock::time_point> deadline = c.Deadline();
  return deadline && ctx::Clock::now() + std::chrono::milliseconds(1) >= *deadline;
}

// What onEx answers for a name it does not handle, and for q or quit with an argument.
const derrors::Error& ErrNotCommand() {
  static const derrors::Error err = derrors::Error::Plain("not a command");
  return err;
}

// A missing config yields the default section, so callers need no null check of their own.
config::VimConfig SectionOf(const std::shared_ptr<const config::Config>& config) {
  return config != nullptr ? config->vim : config::VimConfig{};
}

}  // namespace

// --- start ---------------------------------------------------------------------

void VimMode::startVim(const modecmd::Activation& activation) {
  // Serves both a first start and a reread of the running mode. A restart keeps the session with
  // its machine, host and keymap and swaps the text; a first start builds a session and enters the
  // mode once its frame is shown. The reason for a failed probe, permission check, read or first
  // frame is left in activation_refusal. The handler's lock must be held.
  s_.AssertLocked();
  const bool restarting = s_.currentMode() == domain::Mode::kVim && vim_ != nullptr;
  const clock::TimePoint started = s_.clock->Now();
  const config::VimConfig section = SectionOf(s_.config);
  if (!s_.activateModeBase("vim", section.enabled)) {
    if (restarting) s_.exitCurrentMode(false);
    return;
  }
  // Every way out of a first start runs the transition's finishing step.
  TransitionFinish finish;
  // A restart does not leave the mode, it just pauses the indicator until the end of this
  // function. On a first start, finish lives until the function returns, so it covers the early
  // returns too.
  if (restarting) {
    s_.stopIndicatorPolling();
  } else {
    finish = s_.exitModeForTransition();
  }
  // A restart that cannot go on leaves vim mode. On a first start there is nothing to leave yet,
  // since vim_ is unset and the mode not entered.
  auto give_up = [&] {
    if (restarting) s_.exitCurrentMode(false);
  };
  auto cannot_read = [&](const derrors::Error& err) {
    s_.logger->Warn("Vim mode cannot read the screen here", logging::Err(err));
    s_.activation_refusal = err;
    give_up();
  };

  // A trial read with an empty rectangle, made before the permission check and the capture setup.
  // Just "not supported" stops the start here; another failure, such as a timeout, is left for the
  // real read below to report.
  if (auto probe = readText({}); !probe && derrors::IsNotSupported(probe.error())) {
    cannot_read(probe.error());
    return;
  }
  if (s_.system != nullptr && !s_.system->CheckScreenCapturePermission(s_.ctx)) {
    s_.logger->Warn("Vim mode needs the screen recording permission");
    s_.activation_refusal = derrors::New(
        derrors::kActionFailed, "vim mode needs the screen recording permission, run it again once it is granted");
    // The request holds its own copies of the port and the context, so it does not depend on this
    // call's locals. The start is refused meanwhile and has to be run again.
    s_.go([system = s_.system, c = s_.ctx] { (void)system->RequestScreenCapturePermission(c); });
    give_up();
    return;
  }

  const geom::Rect scr = screen();
  s_.screen_bounds = scr;
  if (s_.overlay != nullptr) s_.overlay->SetActiveScreen(scr);
  const std::string scope = s_.resolveCaptureScope("vim", section, activation);
  const geom::Rect capture = s_.captureStart("vim", scr, scope);
  // The region to read ends above the status strip, so the strip's own text is not picked up. The
  // full capture rectangle is kept in v.shown, which scroll uses for its fractions.
  const geom::Rect region = readRegion(capture);
  // A read begun after a scroll is cancelled and waited for, so that it has ended before the new
  // read starts.
  if (restarting) {
    if (auto done = cancelScrolledRead()) done->Wait();
  }

  derrors::Result<Read> read = readText(region);
  if (!read) {
    if (derrors::IsNotSupported(read.error())) {
      cannot_read(read.error());
      return;
    }
    s_.logger->Error("Failed to read the screen for vim", logging::Err(read.error()));
    s_.activation_refusal = read.error();
    give_up();
    return;
  }
  // A screen without text is refused rather than shown empty; on a restart this also leaves the
  // mode.
  if (read->text->String().empty()) {
    s_.logger->Warn("No text found on screen for vim");
    s_.activation_refusal = derrors::New(derrors::kActionFailed, "no text found on screen");
    give_up();
    return;
  }

  SessionPtr session;
  if (restarting) {
    session = vim_;
    // The cursor is carried over by its place on the screen, because a byte offset in the old text
    // means nothing in the new one. Without a box for the old position it goes to byte 0.
    const std::optional<geom::Point> was = session->text()->Point(session->host->Cursor());
    replaceText(read->text, was ? read->text->Nearest(*was) : 0);
    // The session may have been ended during replaceText. The local pointer keeps the object
    // alive, so the comparison and the fields below stay valid.
    if (!current(session.get())) return;
    session->region = region;
    session->jump.reset();
  } else {
    // vim_ is set before the frame and the pointer move, as moveToCursor and the host hooks reach
    // the session through it.
    session = newSession(read->text, region);
    vim_ = session;
  }
  Session& v = *session;
  v.shown = capture;
  v.scope = scope;
  // Raised here and in scroll, the two places in this file where the text held so far stops
  // matching the screen.
  ++v.generation;
  // The accurate read begins with refine() at the very end, but counts as outstanding from here
  // on.
  v.reading = s_.vision != nullptr;
  v.refined.reset();
  v.fast_lines = std::move(read->lines);
  v.stale = false;
  v.after_scroll.clear();
  // A first start follows the pointer unless told otherwise. A restart changes the setting just
  // when the activation carries a value, so a choice made through ApplyCursorFollowSelection
  // survives a reread.
  if (!restarting) {
    v.follow = activation.cursor_follow_selection.value_or(true);
  } else if (activation.cursor_follow_selection.has_value()) {
    v.follow = *activation.cursor_follow_selection;
  }

  const ports::VimFrame frame = Frame();
  // A running session goes on even if its new frame could not be shown. On a first start that
  // failure ends the attempt before the mode is entered.
  if (restarting) {
    if (s_.overlay != nullptr) (void)s_.showFrameResult(frame, "show vim overlay");
  } else {
    derrors::Status shown = s_.showFrameResult(frame, "show vim overlay");
    if (!shown) {
      // Other methods take a non-null vim_ to mean the mode is running, so the session must not
      // outlive a failed start.
      vim_.reset();
      s_.hints_frame_on_screen = false;
      s_.clearOverlayFrameForRedraw();
      s_.activation_refusal = shown.error();
      return;
    }
    s_.enterMode(domain::Mode::kVim);
  }
  if (v.follow) moveToCursor();
  s_.logger->Info("Vim mode activated", logging::Duration("elapsed", s_.clock->Now() - started),
                  logging::Int("line_count", v.text()->Lines()), logging::String("scope", v.scope));
  s_.startIndicatorPolling(domain::Mode::kVim);
  refine();
}

// Needs a session. It passes on the scope and leaves the cursor-follow value unset, which makes
// startVim keep the present one.
void VimMode::restart() {
  modecmd::Activation again;
  again.mode = domain::Mode::kVim;
  again.capture_scope = vim_->scope;
  startVim(again);
}

void VimMode::leave() { s_.exitCurrentMode(false); }

// Falls back to the last known bounds when there is no system port or the query fails; a platform
// that lacks the query is not worth a warning.
geom::Rect VimMode::screen() {
  if (s_.system == nullptr) return s_.screen_bounds;
  auto bounds = s_.system->ScreenBounds(s_.ctx);
  if (bounds.has_value()) return *bounds;
  if (!derrors::IsNotSupported(bounds.error())) {
    s_.logger->Warn("Failed to get screen bounds for vim", logging::Err(bounds.error()));
  }
  return s_.screen_bounds;
}

geom::Rect VimMode::readRegion(geom::Rect rect) {
  if (s_.overlay == nullptr) return rect;
  const geom::Rect strip = s_.overlay->VimStatusBar(rect);
  // With a rectangle from y 0 to 1080 and a strip starting at 1056, the region ends at 1056. A
  // strip that starts at or above the top would leave nothing to read, so the rectangle is then
  // kept whole.
  if (strip.Empty() || strip.min.y <= rect.min.y) return rect;
  rect.max.y = std::min(rect.max.y, strip.min.y);
  return rect;
}

// Reads at the quick level and builds the text from the words inside rect; an empty rect keeps all
// of them. Running out of time becomes a kTimeout error with the port's error as its cause, and
// other errors pass through unchanged.
derrors::Result<Read> VimMode::readText(geom::Rect rect) {
  if (s_.vision == nullptr) return derrors::Fail(derrors::New(derrors::kNotSupported, "no vision port to read the screen with"));
  auto [c, cancel] = ctx::WithTimeout(s_.ctx, kReadTimeout);
  auto lines = s_.vision->ReadLines(c, rect, ports::TextLevel::kQuick);
  // Must come before cancel(): afterwards the context is done in any case, and every failure would
  // look like a timeout.
  const bool late = !lines && RanOutOfTime(c, s_.ctx, lines.error());
  cancel();
  if (!lines && late) {
    return derrors::Fail(derrors::Error(
        derrors::kTimeout,
        "reading the screen ran out of its " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(kReadTimeout).count()) +
            " ms time limit",
        lines.error()));
  }
  if (!lines) return derrors::Fail(lines.error());
  Read read;
  read.text = screentext::New(Words(*lines, rect));
  // Words has finished with the lines by now, so they can be moved out.
  read.lines = std::move(*lines);
  return read;
}

// Needs a session. A failed move is just logged, since the vim cursor does not depend on the
// pointer.
void VimMode::moveToCursor() {
  if (s_.system == nullptr) return;
  const std::optional<geom::Point> point = vim_->text()->Point(vim_->host->Cursor());
  if (!point) return;  // no boxes: nothing on screen to point at
  if (auto moved = s_.system->MoveCursorToPoint(s_.ctx, *point, false); !moved) {
    s_.logger->Debug("Failed to move the cursor to the vim cursor", logging::Err(moved.error()));
  }
}

// --- the session and its hooks --------------------------------------------------

VimMode::SessionPtr VimMode::newSession(screentext::TextPtr text, geom::Rect region) {
  auto session = std::make_shared<Session>();
  int64_t cursor = 0;
  // The cursor starts at the text nearest to the real pointer, or at byte 0 when the pointer's
  // place is unknown. This has to happen before the text is moved into the host.
  if (s_.system != nullptr) {
    if (auto at = s_.system->CursorPosition(s_.ctx)) cursor = text->Nearest(*at);
  }
  session->region = region;
  // The hooks are stored in the host and the machine, which the session owns. A shared pointer
  // captured in them would form a cycle and the session would never be freed; the raw pointer is
  // valid as long as they are.
  Session* raw = session.get();
  session->host = screentext::NewHost(std::move(text), cursor, [raw](const std::string& yanked) { raw->yank = yanked; });
  session->machine = screentext::NewMachine(session->host);
  // Hands the engine no edits, so the text stays as it is. The drag over the range and the leaving
  // of the mode are queued to run after the engine step.
  session->machine->Operator(
      "gs", 0,
      [this, raw](const engine::Text&, int64_t start, int64_t end, bool, const std::vector<std::string>&) {
        raw->queue([this, start, end] {
          dragRange(start, end);
          leave();
        });
        return std::vector<engine::Edit>{};
      });
  screentext::Host& host = *session->host;
  host.Ex = [this](const std::string& line) { return onEx(line); };
  host.OnApply = [this](const std::vector<engine::Edit>& edits, const std::string&) { return onApply(edits); };
  // Undo and redo are sent to the application as its own key chords, after the engine step.
  host.OnUndo = [this, raw] { raw->queue([this] { undo("Primary+z"); }); };
  host.OnRedo = [this, raw] { raw->queue([this] { undo("Primary+Shift+z"); }); };
  // A key feed that does not offer this interface leaves CanEdit unset. The lambda also holds the
  // shared feed, which keeps the plain gate pointer valid.
  if (auto* gate = dynamic_cast<ports::KeyFeedGate*>(s_.key_feed.get())) {
    host.CanEdit = [feed = s_.key_feed, gate]() -> derrors::MaybeError {
      if (auto reaches = gate->ReachesApp(); !reaches) return reaches.error();
      return std::nullopt;
    };
  }
  addPlugs(*session);

  const config::VimConfig section = SectionOf(s_.config);
  // The session's keymap combines the defaults with the user's rows, while the machine is given
  // the user's rows alone.
  screentext::Keymap user(screentext::Keymap::Rows{
      {engine::Mode::kNormal, section.keymaps.normal},
      {engine::Mode::kVisual, section.keymaps.visual},
  });
  session->keymap = screentext::DefaultKeymap().With(user);
  user.Apply(*session->machine);
  return session;
}

// Checks a change as a whole before accepting it: a returned error refuses it, and nullopt accepts
// it for replay once the engine step is over.
derrors::MaybeError VimMode::onApply(const std::vector<engine::Edit>& edits) {
  Session& v = *vim_;
  // The offsets of a second change in the same key would refer to a text the first has already
  // altered.
  if (v.edited) return derrors::New(derrors::kInvalidInput, "one edit at a time, the screen moved");
  int64_t keys = 0;
  for (const engine::Edit& e : edits) {
    auto typed = EditKeys(e.text);
    if (!typed) return derrors::New(derrors::kInvalidInput, "the text has a character vim mode cannot type");
    keys += static_cast<int64_t>(typed->size());
  }
  const Text& t = *v.text();
  int64_t replaced = 0;
  for (const engine::Edit& e : edits) replaced += t.AppChars(e.start, e.end);
  // Typing 1500 keys over 600 replaced characters makes 2100 and is refused; a sum of exactly
  // 2000, or exactly 64 edits, still passes.
  if (edits.size() > kMaxEdits || keys + replaced > kMaxKeys) {
    return derrors::New(derrors::kInvalidInput, "too much to change at once");
  }
  // Stored after the last check, so a refused change leaves the recorded edits as they were.
  v.edited = true;
  v.edits = edits;
  v.before = v.text();
  return std::nullopt;
}

// Splits the line at its first blank: ":leftclick 2" gives the name "leftclick" and the argument
// "2". Names must match exactly, so "q!" is not a command here. Actions are queued, not run,
// because the engine is still in the middle of its step.
derrors::MaybeError VimMode::onEx(const std::string& line) {
  Session& v = *vim_;
  std::string_view rest = line;
  if (rest.starts_with(':')) rest.remove_prefix(1);
  rest = strutil::TrimSpace(rest);
  const std::size_t blank = rest.find_first_of(" \t");
  const std::string name(rest.substr(0, blank));
  const std::string_view arg = blank == std::string_view::npos ? std::string_view{} : strutil::TrimSpace(rest.substr(blank));

  if (name == "q" || name == "quit") {
    if (!arg.empty()) return ErrNotCommand();
    v.queue([this] { leave(); });
    return std::nullopt;
  }
  if (auto action = Lookup(kMouseCommands, name); action && arg.empty()) {
    v.queue([this, a = *action] { mouseAtCursor(a, 1); });
    return std::nullopt;
  }
  if (auto action = Lookup(kCountedClicks, name)) {
    int64_t count = 1;
    if (!arg.empty()) {
      std::string_view digits = arg;
      // from_chars does not accept a plus sign, so one is removed: "+2" gives 2.
      if (digits.starts_with('+')) digits.remove_prefix(1);
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
      // Rejects input with anything left over, such as "2x", as well as numbers too large for 64
      // bits, zero and negative ones. Larger valid counts are cut to 3 later, in mouseAtCursor.
      if (ec != std::errc() || end != digits.data() + digits.size() || count <= 0) {
        return derrors::New(derrors::kInvalidInput, "a click takes a number, as :leftclick 2");
      }
    }
    v.queue([this, a = *action, count] { mouseAtCursor(a, count); });
    return std::nullopt;
  }
  return ErrNotCommand();
}

// Registers the session's host commands. Those made through add return an empty result to the
// engine and queue their action with the count; the session pointer stays valid because the
// machine belongs to that session.
void VimMode::addPlugs(Session& session) {
  Session* raw = &session;
  auto add = [&](const std::string& name, std::function<void(int64_t)> act) {
    session.machine->HostCommand(name, [raw, act = std::move(act)](const engine::Text&, int64_t, int64_t count) {
      raw->queue([act, count] { act(count); });
      return engine::PlugResult{};
    });
  };
  add("jump", [this](int64_t) { startJump(); });
  add("read-screen", [this](int64_t) { restart(); });
  // With follow on, the pointer is put on the vim cursor before the line is centred.
  add("center-line", [this](int64_t) {
    if (vim_->follow) moveToCursor();
    centerLine();
  });
  for (const ActionName& row : kClickPlugs) {
    add(std::string(row.name), [this, action = std::string(row.action)](int64_t count) { mouseAtCursor(action, count); });
  }
  for (const std::string& name : ScrollPlugNames()) {
    // Dereferenced unchecked, so each name ScrollPlugNames lists must be one that ScrollPlug
    // knows.
    const ScrollKey key = *ScrollPlug("<Plug>(" + name + ")");
    add(name, [this, key](int64_t count) {
      ScrollKey k = key;
      // A count replaces the number of columns and is ignored by the other scrolls. The cap of
      // 1048576 keeps the conversion to int exact.
      if (count > 0 && k.columns > 0) k.columns = static_cast<int>(std::min<int64_t>(count, 1 << 20));
      scroll(k);
    });
  }
  // Registered directly because it works through the result it returns and queues nothing.
  session.machine->HostCommand("mivo-go", [](const engine::Text&, int64_t, int64_t) {
    return engine::PlugResult{{}, "go"};
  });
}

// Collects the names onEx handles and those of the machine's commands. The two quit names are
// written out here and in onEx, so a change to one needs the other; the click and mouse names come
// from the shared tables.
std::vector<std::string> ExNames(const engine::Machine& machine) {
  std::vector<std::string> names{"q", "quit"};
  for (const ActionName& row : kCountedClicks) names.emplace_back(row.name);
  for (const ActionName& row : kMouseCommands) names.emplace_back(row.name);
  for (const engine::Command& command : machine.Commands()) {
    // The test for an empty name is needed because all_of is true for an empty string.
    if (!command.Name.empty() && std::ranges::all_of(command.Name, strutil::IsASCIILetter)) {
      names.push_back(command.Name);
    }
  }
  // unique removes just neighbouring duplicates, so the names have to be sorted first.
  std::ranges::sort(names);
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// --- actions at the vim cursor -----------------------------------------------------

void VimMode::mouseAtCursor(const std::string& action, int64_t count) {
  // Moving the pointer changes no text, so this case skips the click path and the reread after it.
  if (action == "move_mouse") {
    moveToCursor();
    return;
  }
  Session& v = *vim_;
  const std::optional<geom::Point> point = v.text()->Point(v.host->Cursor());
  if (!point) {
    v.notice = std::string(kNoPlace);
    redraw();
    return;
  }
  // The count becomes a chain of actions: 2 gives "left_click,left_click", 0 gives a single click
  // and 9 gives three.
  count = std::clamp<int64_t>(count, 1, 3);
  std::vector<std::string> chain(static_cast<std::size_t>(count), action);
  const bool button_stays_down = action.ends_with("_mouse_down");
  // Waits for the pointer to arrive before acting. A glide that fails or takes too long does not
  // stop the action.
  if (s_.action_service != nullptr) {
    auto [c, cancel] = ctx::WithTimeout(s_.ctx, kGlideTimeout);
    auto glided = s_.action_service->MoveCursorToPointAndWait(c, *point);
    cancel();
    if (!glided) s_.logger->Debug("Vim cursor glide did not land", logging::Err(glided.error()));
  }
  // The callback holds the session, so the comparison is with a live object. If the mode has been
  // left by then, nothing more is done.
  const SessionPtr keep = vim_;
  s_.executeActionAtPoint(Joined(chain, ","), std::nullopt, *point, true, [this, keep, button_stays_down] {
    if (!current(keep.get())) return;
    // While a button is held down the text is kept and just redrawn; after the other actions the
    // screen is read again.
    if (button_stays_down) {
      redraw();
    } else {
      restart();
    }
  });
}

// Scrolls the application at the vim cursor, marks the text as stale and asks for a new read. The
// old frame stays up meanwhile, with an estimate of where the cursor's text has gone.
void VimMode::scroll(const ScrollKey& key) {
  Session& v = *vim_;
  const clock::TimePoint now = s_.clock->Now();
  // Held keys are thinned out to one scroll per 150 ms. A dropped key does not renew the time: of
  // keys at 0, 100 and 160 ms, the first and third scroll.
  if (v.scrolled && now - *v.scrolled < 150ms) return;
  const Text& t = *v.text();
  const int64_t cursor = v.host->Cursor();
  const std::optional<geom::Point> point = t.Point(cursor);
  if (!point) {
    // A text without boxes has no place on screen to scroll at.
    v.notice = std::string(kNoPlace);
    redraw();
    return;
  }
  v.scrolled = now;
  v.after_scroll.clear();

  using services::ScrollDirection;
  const bool sideways = key.direction == ScrollDirection::kLeft || key.direction == ScrollDirection::kRight;
  // The first measure that is set wins: pixels, then columns or lines according to the direction,
  // then the fraction. Half of a shown height of 1000 gives 500 pixels, and 5 columns of 8 pixels
  // give 40.
  int distance = key.pixels;
  if (distance <= 0) {
    if (sideways) {
      distance = key.columns > 0 ? key.columns * t.CellWidth() : static_cast<int>(v.shown.Dx() * key.fraction);
    } else if (key.lines <= 0) {
      distance = static_cast<int>(v.shown.Dy() * key.fraction);
    } else {
      const std::optional<geom::Rect> box = t.Box(cursor);
      // A line counts as one and a half times the height of the cursor's box: for a box 20 high
      // the step is 30, and 3 lines make 90 pixels. The minimum of 1 covers a missing or flat box.
      const int step = box ? std::max(box->Dy() * 3 / 2, 1) : 1;
      distance = key.lines * step;
    }
  }

  std::optional<geom::Point> pointer;
  // With follow off the real pointer may be elsewhere, so it is moved to the vim cursor for the
  // scroll and put back afterwards. If its place could not be read, it stays at the vim cursor.
  if (!v.follow && s_.system != nullptr) {
    if (auto at = s_.system->CursorPosition(s_.ctx)) pointer = *at;
    (void)s_.system->MoveCursorToPoint(s_.ctx, *point, false);
  }
  if (s_.scroll_service != nullptr) {
    if (auto done = s_.scroll_service->Scroll(s_.ctx, key.direction, services::ScrollAmount::kStep, distance, {});
        !done) {
      s_.logger->Warn("Vim scroll failed", logging::Err(done.error()));
    }
  }
  if (!v.follow && pointer && s_.system != nullptr) (void)s_.system->MoveCursorToPoint(s_.ctx, *pointer, false);

  // Scrolls that come before a new read add up: from y 500, two downward scrolls of 200 give 300
  // and then 100, because the content moves up. When key.stays is set, the expected place does not
  // move.
  geom::Point expected = v.stale ? v.stale_near : *point;
  if (!key.stays) {
    switch (key.direction) {
      case ScrollDirection::kUp: expected.y += distance; break;
      case ScrollDirection::kDown: expected.y -= distance; break;
      case ScrollDirection::kLeft: expected.x += distance; break;
      case ScrollDirection::kRight: expected.x -= distance; break;
    }
  }
  // All of this is recorded before the redraw and the new read, so that both start from the stale
  // state.
  v.stale = true;
  v.stale_near = expected;
  ++v.generation;
  v.refined.reset();
  ++v.scroll_seq;
  cancelYoungRefine();
  redraw();
  readAfterScroll();
}

void VimMode::undo(const std::string& chord) {
  Session& v = *vim_;
  // Taken before the keys are sent, as the place around which to reread; the middle of the region
  // serves when the cursor has no box. Nothing is reread if the keys could not be fed.
  const geom::Point at = v.text()->Point(v.host->Cursor()).value_or(v.region.Center());
  if (feedKeys({chord})) reread(at);
}

void VimMode::dragRange(int64_t start, int64_t end) {
  const Text& t = *vim_->text();
  const std::optional<geom::Point> from = CaretIn(t, start);
  // An empty range is widened by one byte, so that the drag has two positions to go between.
  const std::optional<geom::Point> to = CaretIn(t, end > start ? end : start + 1);
  auto failed = [&](std::string_view step, const derrors::Error& err) {
    s_.logger->Warn("Vim drag failed", logging::String("step", step), logging::Err(err));
  };
  if (!from || !to) {
    failed("left_mouse_down", derrors::New(derrors::kActionFailed, std::string(kNoPlace)));
    return;
  }
  if (s_.action_service == nullptr) return;
  auto act = [&](std::string_view step, geom::Point at) {
    auto done = s_.action_service->PerformActionAtPoint(s_.ctx, step, at, {});
    if (!done) failed(step, done.error());
    return done.has_value();
  };
  // If the press failed there is nothing to release, so the drag ends here.
  if (!act("left_mouse_down", *from)) return;
  // Once the button is down it is released whatever the move did.
  const bool moved = act("move_mouse", *to);
  (void)moved;
  act("left_mouse_up", *to);
}

// --- the mode object -----------------------------------------------------------------

void VimMode::Activate(const modecmd::Activation& activation) { startVim(activation); }

// Stops the key timer and waits for a cancelled scroll read to end before the session is dropped.
// Without a session it still stops the indicator.
void VimMode::Exit() {
  if (vim_ != nullptr) {
    if (vim_->map_timer != nullptr) vim_->map_timer->Stop();
    if (auto done = cancelScrolledRead()) done->Wait();
    cancelYoungRefine();
    if (s_.vision != nullptr) s_.vision->ForgetLastRead();
    // malloc_trim gives free heap memory back to the system.
    s_.go([] { malloc_trim(0); });
  }
  vim_.reset();
  s_.stopIndicatorPolling();
}

// Keys that arrive without a session are dropped.
void VimMode::HandleKey(const std::string& key) {
  if (vim_ != nullptr) handleKey(key);
}

// The arguments are not used, because the restart asks for the screen bounds itself.
void VimMode::RefreshForMonitorMove(const ctx::Context&, geom::Rect) {
  if (vim_ != nullptr) restart();
}

// The result says whether a refresh was begun; a missing config, a disabled mode or no session
// gives false.
bool VimMode::RefreshForScreenChange(const ctx::Context&) {
  if (s_.config == nullptr || !s_.config->vim.enabled || vim_ == nullptr) return false;
  restart();
  return true;
}

// The text is unaffected by a theme change, so the frame is redrawn without a new read.
bool VimMode::RefreshForThemeChange() {
  if (vim_ == nullptr) return false;
  s_.redrawFrame(Frame(), "refresh vim after theme change");
  return true;
}

// The second value tells whether a session exists; without one the first means nothing.
CursorFollow VimMode::CursorFollowSelection() {
  if (vim_ == nullptr) return {false, false};
  return {vim_->follow, true};
}

// Without a value the setting is toggled. Switching it on moves the pointer to the vim cursor at
// once; switching it off leaves the pointer where it is.
CursorFollow VimMode::ApplyCursorFollowSelection(std::optional<bool> value) {
  if (vim_ == nullptr) return {false, false};
  vim_->follow = value.value_or(!vim_->follow);
  if (vim_->follow) moveToCursor();
  return {vim_->follow, true};
}

std::string VimMode::ActiveCaptureScope() { return vim_ != nullptr ? vim_->scope : std::string(); }

bool VimMode::HasAppHotkeyOverrides() {
  return s_.config != nullptr && config::HasAppHotkeyOverrides(s_.config->vim);
}

bool VimMode::TypingIntoApp() { return vim_ != nullptr && vim_->typing; }

void AddVimMode(State& state) { state.modes.Set(domain::Mode::kVim, std::make_unique<VimMode>(state)); }

// Adds vim mode to the set made by the function of the same name in the enclosing namespace;
// NewHandler passes this one on.
void NewModes(State& state) {
  modes::NewModes(state);
  AddVimMode(state);
}

std::unique_ptr<Handler> NewHandler(HandlerDeps deps) {
  return std::make_unique<Handler>(std::move(deps), NewModes);
}

}  // namespace mivo::modes::vim
