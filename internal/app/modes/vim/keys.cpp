// Key handling: each event-tap key goes to typing, the jump labels, the
// Ex-name completion, the repeat of the last insert or the engine, and the
// results of an engine step are carried out in a fixed order (edits
// replayed, queued host actions, the yank, edge scrolling, pointer follow,
// the start of typing). Also the partial-mapping timer and the Ctrl chords
// the event tap keeps from the application.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <exception>
#include <set>

#include "internal/app/modes/vim/vim.hpp"
#include "internal/domain/screentext/keynames.hpp"
#include "internal/strutil/strutil.hpp"

namespace mivo::modes::vim {

namespace {

using namespace std::chrono_literals;

// awaitMapping starts this wait again after every step that leaves the machine waiting, so the
// time counts from the latest key of a partial mapping.
constexpr auto kMappingTimeout = 1s;
// KeptChords turns each character into one chord name, so 'a' gives "Ctrl+A".
constexpr std::string_view kFixedChords = "abdefgilnoprtuvwxy[";

// An empty string passes. bareKey relies on that, while pendingCount and repeatInsert rule the
// empty string out themselves. The cast keeps isdigit defined for bytes above 127.
bool AllDigits(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// Whether the error chain holds a coded error.
bool Coded(const derrors::Error& err) {
  for (std::optional<derrors::Error> e = err; e.has_value(); e = e->Cause()) {
    if (e->IsCoded()) return true;
  }
  return false;
}

}  // namespace

// Typing gets the raw key, the other paths its translated name; a key without a name is dropped.
// The local copy of the session outlives a leave() further down, and current() is asked again
// after calls that can end the session.
void VimMode::handleKey(const std::string& raw) {
  const SessionPtr v = vim_;
  if (v->typing) {
    typingKey(raw);
    return;
  }
  const std::optional<std::string> key = screentext::Key(raw);
  if (!key) return;
  // Stale means the screen was scrolled and its new text is not read yet. The same key pressed
  // again at the edge scrolls on at once, without paying for a read in between.
  if (v->stale) {
    if (std::optional<ScrollKey> again = edgeScroll(*key)) {
      scroll(*again);
      if (current(v.get())) v->after_scroll = *key;
      return;
    }
    // Escape and keys that lead to a further scroll don't depend on the text, so they skip the
    // blocking read. Other keys must not act on positions from before the scroll.
    if (*key != "<Esc>" && !continuesScroll(*key)) {
      const bool read = readScrolled();
      if (!current(v.get())) return;
      if (!read) {
        v->notice = "could not read the screen after the scroll";
        redraw();
        return;
      }
    }
  }
  if (v->jump) {
    jumpKey(*key);
  } else {
    handleMachineKey(*key);
  }
}

// The order matters: Tab completion first, then the insert repeat, then the meanings of Escape,
// and last the engine. A key that gets past the completion ends it, so the next Tab collects its
// matches anew.
void VimMode::handleMachineKey(const std::string& key) {
  const SessionPtr v = vim_;
  if ((key == "\t" || key == "<S-Tab>") && completeEx(key == "<S-Tab>")) return;
  v->completion.reset();
  // A "." that belongs to a mapping is left to the keymap, and one met while a repeat runs goes to
  // the engine, which keeps repeats from nesting.
  if (key == "." && v->last_insert && !v->repeating && !mapsKey(key)) {
    if (std::optional<int64_t> count = pendingCount()) {
      // The Escape clears the count already typed into the machine, since repeatInsert puts it in
      // front of the command itself. For "3." the machine drops the 3 and the repeat runs with
      // count 3.
      if (feed("<Esc>") && current(v.get())) repeatInsert(*count);
      return;
    }
    if (v->machine->Idle()) {
      repeatInsert(0);
      return;
    }
  }
  if (v->machine->Idle()) {
    v->command_keys.clear();
    if (key == "<Esc>") {
      leave();
      return;
    }
  }
  // While a partial mapping waits, Escape gives up the held keys and goes no further; it neither
  // reaches the engine nor leaves the mode.
  if (key == "<Esc>" && v->machine->Waiting()) {
    dropHeld();
    redraw();
    return;
  }
  if (CountTooLong(v->machine->Shown(), key)) return;
  v->command_keys.push_back(key);
  step(key, [v, key] { return v->machine->Feed(key); });
}

// Runs fn on the engine and then carries out what it left in the session. An empty key, as the
// mapping timeout passes, switches off the edge scrolling.
void VimMode::step(const std::string& key, const std::function<engine::Error()>& fn) {
  const SessionPtr v = vim_;
  // The line, the held keys and the edge key must be taken before fn runs, because fn moves the
  // cursor and changes what the machine waits for.
  const int64_t line_before = cursorLine();
  std::vector<std::string> held_after;
  std::string edge;
  if (!key.empty() && (v->machine->Waiting() || bareKey())) {
    held_after = v->keymap.Held(v->machine->GetMode(), v->held, key);
    edge = edgeKey(key);
  }
  // Cleared before fn runs, so that whatever is found afterwards comes from this step.
  v->edited = false;
  v->edits.clear();
  v->yank.reset();
  v->refused = false;
  v->notice.clear();
  if (!run(fn)) return;
  v->held = v->machine->Waiting() ? std::move(held_after) : std::vector<std::string>{};
  awaitMapping();
  const bool inserting = v->machine->GetMode() == engine::Mode::kInsert;
  if (inserting) v->insert_command = v->command_keys;
  // The queue is emptied before the acts run, so a step started by one of them does not find them
  // again.
  std::vector<Act> acts = std::exchange(v->acts, {});
  if (!v->edits.empty()) {
    applyEdits();
    if (acts.empty() || !current(v.get()) || v->typing) return;
  }
  if (!acts.empty()) {
    for (const Act& act : acts) {
      if (!current(v.get())) return;
      act();
    }
    return;
  }
  // A change the host refused copies nothing, whatever the engine kept.
  if (v->yank && v->notice.empty() && !v->refused) yank(*v->yank);
  if (!inserting) {
    if (!edge.empty() && scrollAtEdge(key, edge, line_before)) return;
    cursorMoved();
    return;
  }
  if (std::optional<geom::Point> caret = CaretIn(*v->text(), v->host->Cursor())) {
    startTyping(*caret, true);
    return;
  }
  // No place on screen for the caret: the insert stops before it starts.
  if (!feed("<Esc>")) return;
  v->notice = "stopped, nothing on screen to place the caret at";
  redraw();
}

// An exception ends the session and gives false. An ordinary engine error gives true, because the
// machine can go on; if the host caused it, the step is marked refused, and a coded cause becomes
// the notice unless the machine has a message of its own.
bool VimMode::run(const std::function<engine::Error()>& fn) {
  const SessionPtr v = vim_;
  engine::Error err;
  std::string fault;
  try {
    err = fn();
  } catch (const std::exception& e) {
    fault = e.what();
  } catch (...) {
    fault = "unknown fault";
  }
  if (!fault.empty()) {
    s_.logger->Error("Vim machine failed, leaving vim mode", logging::String("panic", fault));
    if (current(v.get())) leave();
    return false;
  }
  if (err) {
    s_.logger->Debug("Vim key failed", logging::String("error", err.Text()));
    std::optional<derrors::Error> cause = v->host->Cause(err);
    if (cause) v->refused = true;
    if (cause && Coded(*cause) && v->machine->Message().empty()) v->notice = derrors::Message(*cause);
  }
  return true;
}

// Feeds a key without the rest of step: no edits are replayed, no acts run and the mapping timer
// is left alone. False means the session is gone and the caller must stop.
bool VimMode::feed(const std::string& key) {
  const SessionPtr v = vim_;
  const bool ok = run([v, key] { return v->machine->Feed(key); });
  if (ok && current(v.get()) && !v->machine->Waiting()) v->held.clear();
  return ok && current(v.get());
}

// Raising map_wait outdates the earlier timer even if it has already fired and is waiting for the
// lock, where stopping it would come too late.
void VimMode::awaitMapping() {
  Session& v = *vim_;
  ++v.map_wait;
  if (v.map_timer != nullptr) {
    v.map_timer->Stop();
    v.map_timer.reset();
  }
  if (!v.machine->Waiting()) return;
  const SessionPtr keep = vim_;
  const std::uint64_t wait = v.map_wait;
  v.map_timer = s_.startTimer(kMappingTimeout, [this, keep, wait] {
    std::scoped_lock lock(s_.mu);
    endMapWait(keep, wait);
  });
}

void VimMode::endMapWait(const SessionPtr& session, std::uint64_t wait) {
  if (!current(session.get()) || wait != session->map_wait || session->jump || session->typing) return;
  if (session->stale) {
    const bool read = readScrolled();
    if (!current(session.get())) return;
    if (!read) {
      // Without a fresh read the mapping would run on positions from before the scroll, so its
      // keys are dropped.
      dropHeld();
      session->notice = "could not read the screen after the scroll";
      redraw();
      return;
    }
  }
  step("", [session] { return session->machine->Timeout(); });
}

std::vector<std::string> VimMode::dropHeld() {
  Session& v = *vim_;
  std::vector<std::string> held = std::exchange(v.held, {});
  // Cancel has to come first: awaitMapping starts a new timer if the machine still waits.
  v.machine->Cancel();
  awaitMapping();
  return held;
}

bool VimMode::mapsKey(const std::string& key) const {
  std::vector<std::string> keys = vim_->held;
  keys.push_back(key);
  return vim_->keymap.Leads(vim_->machine->GetMode(), keys, [](const std::vector<std::string>&) { return true; });
}

// Gives the one key that the held keys plus this one amount to, so a mapping of "gj" to "j" counts
// as "j" at the edge. A mapping to several keys, or an unfinished one, gives an empty string.
std::string VimMode::edgeKey(const std::string& key) const {
  std::vector<std::string> keys = vim_->held;
  keys.push_back(key);
  if (auto runs = vim_->keymap.Runs(vim_->machine->GetMode(), keys)) {
    return runs->size() == 1 ? runs->front() : std::string();
  }
  return vim_->held.empty() ? key : std::string();
}

bool VimMode::bareKey() const {
  const engine::Machine& m = *vim_->machine;
  const engine::Mode mode = m.GetMode();
  if (mode != engine::Mode::kNormal && mode != engine::Mode::kVisual) return false;
  return !m.Pending() && AllDigits(m.Shown());
}

// A count too large for 64 bits is reported as none.
std::optional<int64_t> VimMode::pendingCount() const {
  const engine::Machine& m = *vim_->machine;
  const std::string shown = m.Shown();
  if (shown.empty() || !AllDigits(shown) || m.GetMode() != engine::Mode::kNormal || m.Pending()) return std::nullopt;
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(shown.data(), shown.data() + shown.size(), n);
  if (ec != std::errc()) return std::nullopt;
  return n;
}

// A count above zero replaces the leading digits of the recorded command: "3", "A" repeated with 5
// becomes "5", "A". Zero keeps the command as recorded. Both lists are copied first, because the
// keys run below can change last_insert.
void VimMode::repeatInsert(int64_t count) {
  const SessionPtr v = vim_;
  std::vector<std::string> keys = v->last_insert->command;
  const std::vector<std::string> typed = v->last_insert->typed;
  if (count > 0) {
    auto first = std::ranges::find_if_not(keys, [](const std::string& k) { return AllDigits(k) && !k.empty(); });
    keys.erase(keys.begin(), first);
    std::vector<std::string> digits = CountKeys(count);
    keys.insert(keys.begin(), digits.begin(), digits.end());
  }
  v->repeating = true;
  for (const std::string& key : keys) {
    handleMachineKey(key);
    if (!current(v.get())) return;
  }
  v->repeating = false;
  if (!v->typing) return;
  // The typed keys replace the selection that applyEdits left in the application, so the closing
  // escape has nothing to erase.
  if (!typed.empty()) v->erase_on_escape = false;
  feedKeys(typed);
  // feedKeys sends straight to the application past typingKey, so the keys are entered here before
  // the escape ends the insert.
  v->typed_keys = typed;
  typingKey("escape");
}

// Cycles through the matches plus one extra place, n, which holds the text as typed. With two
// matches c.at starts at 2: Tab gives 0, 1, 2 and 0 again, Shift-Tab gives 1, 0, 2.
bool VimMode::completeEx(bool backwards) {
  Session& v = *vim_;
  if (!v.completion) {
    if (v.machine->GetMode() != engine::Mode::kCommandLine) return false;
    const std::string line = v.machine->Line();
    if (!line.starts_with(':')) return false;
    std::string typed = line.substr(1);
    if (!std::ranges::all_of(typed, strutil::IsASCIILetter)) return false;
    std::vector<std::string> matches;
    for (const std::string& name : ExNames(*v.machine)) {
      if (name.starts_with(typed)) matches.push_back(name);
    }
    // With no match the Tab is swallowed instead of reaching the command line.
    if (matches.empty()) return true;
    const std::size_t n = matches.size();
    v.completion = Completion{std::move(typed), std::move(matches), n};
  }
  Completion& c = *v.completion;
  const std::size_t n = c.matches.size();
  c.at = backwards ? (c.at + n) % (n + 1) : (c.at + 1) % (n + 1);
  v.machine->SetLine(c.at < n ? c.matches[c.at] : c.typed);
  redraw();
  return true;
}

void VimMode::cursorMoved() {
  if (vim_->follow) moveToCursor();
  // swapInRefined redraws by itself, so a second redraw is skipped.
  if (vim_->refined && swapInRefined()) return;
  redraw();
}

int64_t VimMode::cursorLine() const {
  const screentext::Text& t = *vim_->text();
  return t.LineOf(std::clamp<int64_t>(vim_->host->Cursor(), 0, t.Len()));
}

std::vector<std::string> VimMode::KeptChords() {
  if (vim_ == nullptr) return {};
  // The set merges a mapped chord with an equal fixed one.
  std::set<std::string> chords;
  for (std::string& chord : vim_->keymap.Chords()) chords.insert(std::move(chord));
  for (const char c : kFixedChords) chords.insert("Ctrl+" + std::string(1, strutil::ASCIIUpper(c)));
  return {chords.begin(), chords.end()};
}

}  // namespace mivo::modes::vim
