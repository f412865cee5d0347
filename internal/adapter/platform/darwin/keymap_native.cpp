/*
 * Translates between key names, key codes and typed characters using map snapshots built from one
 * reference keyboard layout. Lookups go through CurrentMaps, which registers the input-source
 * observer, waits for the first build and returns the current snapshot. Builds run on the main
 * thread and swap in their result under the state's mutex. A changed input source, a refresh or a
 * newly configured name drops the cached layout choice, rebuilds and then calls the two callbacks.
 * Requests from other threads wait a bounded time for the main queue, and an atomic marker settles
 * whether the task or the waiter reports the outcome.
 */
#include "internal/adapter/platform/darwin/keymap_native.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "internal/strutil/strutil.hpp"
#include "internal/adapter/logger/nativelog.hpp"
#include "macshim/dispatch/dispatch.hpp"
#include "macshim/keyboard/keyboard.hpp"
#include "sorn/unicode/unicode.hpp"

namespace {

namespace dispatch = macshim::dispatch;
namespace keyboard = macshim::keyboard;
using keyboard::InputSource;
using keyboard::KeyLayout;
using std::chrono::milliseconds;

constexpr std::uint64_t kShiftFlag = 0x20000;
constexpr std::uint64_t kCapsLockFlag = 0x10000;

// Named keys; "Delete" and "Backspace" are both the key above Return, and
// "Insert" is the key a PC keyboard's Insert sends (Help on older Apple
// keyboards).
constexpr std::pair<std::string_view, std::uint16_t> kNamedKeys[] = {
    {"Backspace", 51}, {"Delete", 51}, {"Down", 125},   {"End", 119},    {"Enter", 36},   {"Escape", 53},
    {"F1", 122},       {"F2", 120},    {"F3", 99},      {"F4", 118},     {"F5", 96},      {"F6", 97},
    {"F7", 98},        {"F8", 100},    {"F9", 101},     {"F10", 109},    {"F11", 103},    {"F12", 111},
    {"F13", 105},      {"F14", 107},   {"F15", 113},    {"F16", 106},    {"F17", 64},     {"F18", 79},
    {"F19", 80},       {"F20", 90},    {"Home", 115},   {"Insert", 114}, {"Left", 123},   {"PageDown", 121},
    {"PageUp", 116},   {"Return", 36}, {"Right", 124},  {"Space", 49},   {"Tab", 48},     {"Up", 126},
};
// Codes with two names, and keypad keys, named explicitly.
constexpr std::pair<std::uint16_t, std::string_view> kExplicitNames[] = {
    {36, "Return"}, {51, "Delete"}, {76, "Return"}, {71, "Clear"}};

// Keys that type the same text on every layout under any flags.
constexpr std::pair<std::uint16_t, std::string_view> kFixedCharacters[] = {
    {36, "\r"}, {48, "\t"}, {49, " "},  {65, "."},     {67, "*"},      {69, "+"}, {71, "Clear"},
    {75, "/"},  {76, "Return"}, {78, "-"}, {81, "="}, {82, "0"}, {83, "1"}, {84, "2"},
    {85, "3"},  {86, "4"},  {87, "5"},  {88, "6"},     {89, "7"},      {91, "8"}, {92, "9"},
};

// The built-in US table for codes 0 to 50 (none for 10, 36, 48, 49).
struct UsKey {
  const char* plain;
  const char* shifted;
};
// The position is the key code, so adding or dropping an entry would shift every key after it:
// index 0 is a, index 18 is 1 and index 24 is the equals sign.
constexpr std::array<UsKey, 51> kUs = {{
    {"a", "A"}, {"s", "S"}, {"d", "D"}, {"f", "F"}, {"h", "H"}, {"g", "G"}, {"z", "Z"}, {"x", "X"},
    {"c", "C"}, {"v", "V"}, {nullptr, nullptr}, {"b", "B"}, {"q", "Q"}, {"w", "W"}, {"e", "E"}, {"r", "R"},
    {"y", "Y"}, {"t", "T"}, {"1", "!"}, {"2", "@"}, {"3", "#"}, {"4", "$"}, {"6", "^"}, {"5", "%"},
    {"=", "+"}, {"9", "("}, {"7", "&"}, {"-", "_"}, {"8", "*"}, {"0", ")"}, {"]", "}"}, {"o", "O"},
    {"u", "U"}, {"[", "{"}, {"i", "I"}, {"p", "P"}, {nullptr, nullptr}, {"l", "L"}, {"j", "J"}, {"'", "\""},
    {"k", "K"}, {";", ":"}, {"\\", "|"}, {",", "<"}, {"/", "?"}, {"n", "N"}, {"m", "M"}, {".", ">"},
    {nullptr, nullptr}, {nullptr, nullptr}, {"`", "~"},
}};

// Tried in this order, after the configured name and the ASCII-capable source have given nothing.
constexpr const char* kFallbackLayouts[] = {"com.apple.keylayout.ABC", "com.apple.keylayout.US"};

// Key names are upper case in the Unicode sense ("ö" names the key Ö).
std::string Upper(std::string_view s) { return sorn::unicode::Upper(s); }
// Works byte by byte; the cast to unsigned char is needed because std::tolower is undefined for
// negative values, which bytes above 127 can be.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
std::string Trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string_view::npos) return "";
  return std::string(s.substr(b, s.find_last_not_of(" \t\r\n\v\f") - b + 1));
}

// The US character of a code under the flags: letters are upper case when
// exactly one of Shift and Caps Lock is set; other keys follow Shift alone.
std::optional<std::string> UsCharacter(std::uint16_t code, std::uint64_t flags) {
  // The range check has to come first, as it guards the array index.
  if (code > 50 || !kUs[code].plain) return std::nullopt;
  const bool shift = flags & kShiftFlag, caps = flags & kCapsLockFlag;
  const std::string plain = kUs[code].plain;
  // Shift with Caps Lock therefore gives "a" for code 0, but "!" for code 18, where Caps Lock has
  // no say.
  const bool letter = plain.size() == 1 && std::isalpha(static_cast<unsigned char>(plain[0]));
  if (letter) return (shift != caps) ? std::string(kUs[code].shifted) : plain;
  return shift ? std::string(kUs[code].shifted) : plain;
}

// One layout's output for a code under a modifier state (0, 2 Shift, 4 Caps
// Lock, 6 both), with a fresh dead-key state: dead keys give nothing.
std::string Translate(const KeyLayout& layout, std::uint16_t code, std::uint32_t state) {
  std::uint32_t dead = 0;
  return keyboard::TranslateKey(layout, code, state, &dead);
}

bool HasLayout(const InputSource& s) { return s.layout != nullptr; }

// Filled completely before it is published as a pointer to const, so a lookup can go on reading an
// old snapshot while a rebuild replaces it.
struct Maps {
  std::map<std::string, std::uint16_t> name_to_code;
  std::map<std::uint16_t, std::string> code_to_name;
  std::array<std::map<std::uint16_t, std::string>, 4> chars;  // none, Shift, Caps Lock, both
};

// The mutex guards the plain members down to pending_rebuild; the atomics below are used without
// it.
struct KeymapState {
  std::mutex mu;
  std::shared_ptr<const Maps> maps = std::make_shared<Maps>();
  std::shared_ptr<const KeyLayout> layout;  // the reference layout in use
  // The layout choice, reused until a refresh, a source change or a new name clears it.
  std::optional<InputSource> cached;
  // The name last put into force on the main thread; pending is the name last asked for. The two
  // differ while a request is still queued.
  std::optional<std::string> applied;
  std::optional<std::string> pending;
  bool honoured = true;
  // Set when the choice is merely the user's current layout, which goes stale when the input
  // source changes.
  bool tracks_current = false;
  std::optional<dispatch::WorkItem> pending_rebuild;

  // Becomes true after the first build; the latch wakes the threads that were waiting for it.
  std::atomic<bool> ready{false};
  dispatch::Latch ready_latch;
  std::atomic<void (*)()> native_callback{nullptr};
  std::atomic<void (*)()> app_callback{nullptr};
};

KeymapState& S() {
  // Never destroyed, so queued tasks and the observer can still use it while the process exits.
  static auto* state = new KeymapState();
  return *state;
}

Maps FixedMaps() {
  Maps m;
  for (const auto& [name, code] : kNamedKeys) {
    m.name_to_code.emplace(name, code);
    // emplace keeps the first name of a code: 36 becomes "Enter" and 51 "Backspace" here, and the
    // explicit names then overwrite them with "Return" and "Delete". Code 76 is also called
    // "Return", yet that name still leads to 36.
    m.code_to_name.emplace(code, name);
  }
  for (const auto& [code, name] : kExplicitNames) m.code_to_name[code] = name;
  return m;
}

std::optional<InputSource> FindByIdOrName(const std::string& name) {
  if (name.empty()) return std::nullopt;
  const auto sources = keyboard::ListInputSources();
  // An exact identifier wins over every looser match, so it gets a pass of its own; this pass also
  // accepts sources not marked as keyboard layouts.
  for (const InputSource& s : sources) {
    if (s.id == name && HasLayout(s)) return s;
  }
  const std::string lower = Lower(name);
  for (const InputSource& s : sources) {
    if (!s.keyboard_layout || !HasLayout(s)) continue;
    const std::string id = Lower(s.id);
    // "abc" matches com.apple.keylayout.ABC through its ending; the dot keeps a fragment such as
    // "bc" from matching that way.
    if (Lower(s.name) == lower || id == lower || id.ends_with("." + lower)) return s;
  }
  return std::nullopt;
}

// Chooses the reference layout; reports whether a configured name matched.
std::optional<InputSource> ChooseLayout(bool* honoured_out) {
  // The order is the cached choice, the configured name, the ASCII-capable source, the fallback
  // layouts, the first English layout and finally the current layout. The mutex is not held during
  // the search.
  KeymapState& st = S();
  std::optional<std::string> applied;
  {
    std::scoped_lock lock(st.mu);
    if (st.cached) {
      *honoured_out = st.honoured;
      return st.cached;
    }
    applied = st.applied;
  }
  // Stays true when no name is configured: only a name that was looked for and not found counts as
  // not honoured.
  bool honoured = true;
  bool tracks = false;
  std::optional<InputSource> choice;
  if (applied && !applied->empty()) {
    choice = FindByIdOrName(*applied);
    honoured = choice.has_value();
  }
  if (!choice) {
    auto ascii = keyboard::CurrentAsciiCapableKeyboardLayoutSource();
    if (ascii && HasLayout(*ascii)) choice = ascii;
  }
  for (const char* id : kFallbackLayouts) {
    if (!choice) choice = FindByIdOrName(id);
  }
  if (!choice) {
    for (const InputSource& s : keyboard::ListInputSources()) {
      if (!s.keyboard_layout || !HasLayout(s)) continue;
      const bool english = std::any_of(s.languages.begin(), s.languages.end(), [](const std::string& l) {
        const std::string low = Lower(l);
        // The separator is part of the test so that other codes beginning with these letters, such
        // as "enm", do not pass as English.
        return low == "en" || low.starts_with("en-") || low.starts_with("en_");
      });
      if (english) {
        choice = s;
        break;
      }
    }
  }
  if (!choice) {
    auto current = keyboard::CurrentKeyboardLayoutSource();
    if (current && HasLayout(*current)) {
      choice = current;
      tracks = true;
    }
  }
  std::scoped_lock lock(st.mu);
  // The mutex was free during the search, so a choice stored meanwhile takes precedence and all
  // callers agree on one layout.
  if (st.cached) {
    *honoured_out = st.honoured;
    return st.cached;
  }
  st.honoured = honoured;
  // Without a choice nothing is cached, and the next call searches again.
  if (choice) {
    st.cached = choice;
    st.tracks_current = tracks;
  }
  *honoured_out = honoured;
  return choice;
}

// Builds the maps from the reference layout; main thread only.
void BuildKeyMaps() {
  // Starting from the fixed names means codes 36, 48 and 49 are skipped below and keep their names
  // whatever the layout types.
  Maps m = FixedMaps();
  bool honoured = true;
  const std::optional<InputSource> choice = ChooseLayout(&honoured);
  std::shared_ptr<const KeyLayout> layout = choice ? choice->layout : nullptr;
  for (std::uint16_t code = 0; code <= 50; ++code) {
    if (m.code_to_name.contains(code)) continue;
    std::string plain;
    if (layout) plain = Translate(*layout, code, 0);
    // A dead key, or having no layout at all, falls back to the US character; a code that has none
    // there either, such as 10, gets no entry.
    if (plain.empty()) {
      auto us = UsCharacter(code, 0);
      if (!us) continue;
      plain = *us;
    }
    const std::string name = Upper(plain);
    m.code_to_name[code] = name;
    // emplace leaves an existing name alone: when two keys type the same character, the lower code
    // keeps the name.
    m.name_to_code.emplace(name, code);
    m.chars[0][code] = plain;
    // Both arrays follow the index of chars: index 3, Shift with Caps Lock, is state 6 for the
    // layout and both flag bits for the US table.
    const std::uint64_t flags_of_state[4] = {0, kShiftFlag, kCapsLockFlag, kShiftFlag | kCapsLockFlag};
    const std::uint32_t layout_state[4] = {0, 2, 4, 6};
    for (int i = 1; i < 4; ++i) {
      std::string out = layout ? Translate(*layout, code, layout_state[i]) : std::string();
      if (out.empty()) out = UsCharacter(code, flags_of_state[i]).value_or("");
      if (!out.empty()) m.chars[i][code] = out;
    }
  }
  KeymapState& st = S();
  std::scoped_lock lock(st.mu);
  st.maps = std::make_shared<const Maps>(std::move(m));
  if (layout) st.layout = layout;
}

// Belongs after BuildKeyMaps, since waiters read the maps as soon as the latch opens. The exchange
// lets only the first call open it.
void SetReady() {
  KeymapState& st = S();
  if (!st.ready.exchange(true)) st.ready_latch.Open();
}

// Call without holding the state's mutex: a callback that looks up a key would lock it again. Each
// pointer is loaded once, so clearing it between the test and the call does no harm.
void NotifyRebuilt() {
  KeymapState& st = S();
  if (auto cb = st.native_callback.load()) cb();
  if (auto cb = st.app_callback.load()) cb();
}

void RebuildAfterInputSourceChange() {
  KeymapState& st = S();
  {
    std::scoped_lock lock(st.mu);
    // Without this ChooseLayout would return the old choice and the rebuild would change nothing.
    st.cached.reset();
    st.tracks_current = false;
    st.honoured = true;
  }
  BuildKeyMaps();
  NotifyRebuilt();
  std::scoped_lock lock(st.mu);
  st.pending_rebuild.reset();
}

void KeyboardInputSourceChanged() {
  KeymapState& st = S();
  std::scoped_lock lock(st.mu);
  const bool applied = st.applied && !st.applied->empty();
  if (applied && st.honoured && !st.tracks_current) return;  // the configured layout stays in force
  // Each change restarts the wait: changes at 0, 50 and 100 ms lead to one rebuild at about 250
  // ms.
  if (st.pending_rebuild) st.pending_rebuild->Cancel();
  dispatch::WorkItem item([] { RebuildAfterInputSourceChange(); });
  st.pending_rebuild = item;
  dispatch::MainQueue()->After(milliseconds(150), item);
}

// Run once per process (and again after a reset for tests).
std::mutex g_init_mu;
bool g_initialized = false;
// Lets a single caller start the first build, however many threads ask at once.
bool g_first_build_started = false;
std::uint64_t g_observer = 0;

void InitializeKeyMaps() {
  // This mutex is taken before the state's mutex, here and in the reset; the opposite order
  // elsewhere could deadlock.
  std::scoped_lock init(g_init_mu);
  if (g_initialized) return;
  g_initialized = true;
  {
    std::scoped_lock lock(S().mu);
    // Published before any layout is read, so a lookup whose wait times out still finds the named
    // keys.
    S().maps = std::make_shared<const Maps>(FixedMaps());
  }
  g_observer = keyboard::ObserveSelectedSourceChanged([] { KeyboardInputSourceChanged(); });
}

void WaitForLayoutMaps() {
  InitializeKeyMaps();
  KeymapState& st = S();
  if (st.ready) return;
  bool start = false;
  {
    std::scoped_lock init(g_init_mu);
    start = !std::exchange(g_first_build_started, true);
  }
  if (start) {
    // The main thread builds directly, because waiting here for its own queue would block the very
    // task it waits for.
    if (dispatch::IsMainThread()) {
      BuildKeyMaps();
      SetReady();
      return;
    }
    dispatch::MainQueue()->Async([] {
      // A lookup on the main thread may have built the maps while this task was queued.
      if (S().ready) return;
      BuildKeyMaps();
      SetReady();
    });
  }
  if (st.ready) return;
  // Another thread has queued the build, but it cannot run while the main thread is in here, so
  // the build is done on the spot.
  if (dispatch::IsMainThread()) {
    BuildKeyMaps();
    SetReady();
    return;
  }
  // After a time-out the caller goes on with the maps as they are, and later lookups wait anew
  // until a build has finished.
  if (!st.ready_latch.WaitFor(std::chrono::seconds(5))) {
    mivoNativeLog(3, "Timed out waiting for keyboard layout maps, is the main run loop running?", "5.0s");
  }
}

std::shared_ptr<const Maps> CurrentMaps() {
  WaitForLayoutMaps();
  std::scoped_lock lock(S().mu);
  return S().maps;
}

char* CopyOut(const std::optional<std::string>& s) {
  return s ? mivo::strutil::MallocCopy(*s) : nullptr;
}

// Work that must run on the main thread, waited for a bounded time: the
// side that settles the marker first (finished or given up) reports.
enum Marker { kWaiting, kFinished, kGivenUp };

}  // namespace

std::uint16_t MivoKeyNameToCode(std::string_view name) {
  if (name.empty()) return kMivoNoKeyCode;
  const auto maps = CurrentMaps();
  // The exact spelling comes first because named keys are in mixed case: "PageUp" would be missed
  // as "PAGEUP". Upper case then serves the character keys, so "a" finds "A".
  if (auto it = maps->name_to_code.find(std::string(name)); it != maps->name_to_code.end()) return it->second;
  if (auto it = maps->name_to_code.find(Upper(name)); it != maps->name_to_code.end()) return it->second;
  return kMivoNoKeyCode;
}

std::optional<std::string> MivoKeyCodeToName(std::uint16_t code) {
  const auto maps = CurrentMaps();
  auto it = maps->code_to_name.find(code);
  if (it == maps->code_to_name.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> MivoKeyCodeToCharacter(std::uint16_t code, std::uint64_t flags) {
  // Answered before the maps are touched, so these keys never wait for a build.
  for (const auto& [fixed, text] : kFixedCharacters) {
    if (fixed == code) return std::string(text);
  }
  const auto maps = CurrentMaps();
  const bool shift = flags & kShiftFlag, caps = flags & kCapsLockFlag;
  // Bit 0 is Shift and bit 1 Caps Lock, which gives the index into chars: both together are 3.
  const int state = (shift ? 1 : 0) | (caps ? 2 : 0);
  if (auto it = maps->chars[state].find(code); it != maps->chars[state].end()) return it->second;
  std::shared_ptr<const KeyLayout> layout;
  {
    std::scoped_lock lock(S().mu);
    layout = S().layout;
  }
  // Reached for codes above 50, which the maps do not hold, and for gaps in them; here Shift with
  // Caps Lock is state 6.
  if (layout) {
    std::string out = Translate(*layout, code, (shift ? 2u : 0u) + (caps ? 4u : 0u));
    if (!out.empty()) return out;
  }
  return UsCharacter(code, flags);
}

std::optional<MivoKeyStroke> MivoKeyForCharacter(std::string_view character) {
  if (character.empty()) return std::nullopt;
  const auto maps = CurrentMaps();
  std::shared_ptr<const KeyLayout> layout;
  {
    std::scoped_lock lock(S().mu);
    layout = S().layout;
  }
  // All codes are tried without Shift first, so a character that can be typed either way is
  // reported without it.
  for (const bool shift : {false, true}) {
    if (layout) {
      // The layout itself, not the maps: where a dead key left a gap the
      // maps hold the US character, which that key does not type here.
      for (std::uint16_t code = 0; code <= 50; ++code) {
        if (Translate(*layout, code, shift ? 2 : 0) == character) return MivoKeyStroke{code, shift};
      }
      continue;
    }
    for (const auto& [code, text] : maps->chars[shift ? 1 : 0]) {
      if (text == character) return MivoKeyStroke{code, shift};
    }
  }
  return std::nullopt;
}

std::map<std::string, std::uint16_t> MivoKeyNameToCodeMap() { return CurrentMaps()->name_to_code; }
std::map<std::uint16_t, std::string> MivoKeyCodeToNameMap() { return CurrentMaps()->code_to_name; }

extern "C" {

char* MivoCopyKeyCodeToName(std::uint16_t code) { return CopyOut(MivoKeyCodeToName(code)); }

char* MivoCopyKeyCodeToCharacter(std::uint16_t code, std::uint64_t flags) {
  return CopyOut(MivoKeyCodeToCharacter(code, flags));
}

void MivoRefreshKeyboardLayoutMaps() {
  InitializeKeyMaps();
  // The applied name is left as it is, so a configured layout that has become available since is
  // found by this rebuild.
  auto rebuild = [] {
    {
      std::scoped_lock lock(S().mu);
      S().cached.reset();
      S().tracks_current = false;
    }
    BuildKeyMaps();
    SetReady();
    NotifyRebuilt();
  };
  if (dispatch::IsMainThread()) {
    rebuild();
  } else {
    // Not waited for: the caller returns before the new maps exist, and the callbacks tell when
    // they do.
    dispatch::MainQueue()->Async(rebuild);
  }
}

int MivoSetReferenceKeyboardLayout(const char* raw) {
  InitializeKeyMaps();
  std::optional<std::string> name;
  if (raw) {
    std::string trimmed = Trim(raw);
    if (!trimmed.empty()) name = std::move(trimmed);
  }
  {
    std::scoped_lock lock(S().mu);
    // Recorded before the task is queued, so that a layout report which times out can tell that a
    // request is under way.
    S().pending = name;
  }
  // Owned jointly by the waiter and the queued task, because the task may run after the waiter has
  // given up and returned.
  struct Shared {
    std::atomic<int> marker{kWaiting};
    std::atomic<bool> honoured{true};
    dispatch::Semaphore done;
  };
  auto shared = std::make_shared<Shared>();
  auto apply = [shared, name] {
    KeymapState& st = S();
    {
      std::scoped_lock lock(st.mu);
      // Set in the task and not by the caller, so names take effect in the order of the main
      // queue.
      st.applied = name;
      st.cached.reset();
      st.tracks_current = false;
      st.honoured = true;
    }
    BuildKeyMaps();
    SetReady();
    bool honoured;
    {
      std::scoped_lock lock(st.mu);
      honoured = st.honoured;
    }
    // Stored before the marker is settled, since the waiter reads it as soon as it sees kFinished.
    // The callbacks also run first, so their time counts towards the 500 ms.
    shared->honoured = honoured;
    NotifyRebuilt();
    int waiting = kWaiting;
    // If the waiter gave up at 500 ms and this task ends at 600 ms, the exchange fails; the caller
    // has already been told 1, so a missing layout can only be logged.
    if (shared->marker.compare_exchange_strong(waiting, kFinished)) {
      shared->done.Signal();
    } else if (!honoured) {
      mivoNativeLog(2, "Configured keyboard layout was not found, using automatic fallback",
                    name ? name->c_str() : "");
    }
  };
  if (dispatch::IsMainThread()) {
    apply();
    return shared->honoured ? 1 : 0;
  }
  dispatch::MainQueue()->Async(apply);
  if (shared->done.WaitFor(milliseconds(500))) return shared->honoured ? 1 : 0;
  int waiting = kWaiting;
  if (shared->marker.compare_exchange_strong(waiting, kGivenUp)) {
    mivoNativeLog(2, "Timed out waiting for the main queue, keyboard layout stays queued", "500ms");
    return 1;
  }
  return shared->honoured ? 1 : 0;  // it finished just as the wait ended
}

void MivoCopyKeyboardLayouts(char** names, char** reference, int* honoured) {
  // Cleared first, so after a time-out the caller holds null and not a stale pointer. Each output
  // may itself be null.
  if (names) *names = nullptr;
  if (reference) *reference = nullptr;
  InitializeKeyMaps();
  struct Shared {
    std::atomic<int> marker{kWaiting};
    std::string names, reference;
    bool honoured = true;
    dispatch::Semaphore done;
  };
  auto shared = std::make_shared<Shared>();
  auto read = [shared] {
    std::string joined;
    for (const InputSource& s : keyboard::ListInputSources()) {
      if (!s.keyboard_layout || s.id.empty() || !HasLayout(s)) continue;
      joined += (joined.empty() ? "" : "\n") + s.id;
    }
    bool h = true;
    const auto choice = ChooseLayout(&h);
    int waiting = kWaiting;
    // The results are written only after the marker is won; once the waiter has given up they are
    // dropped.
    if (!shared->marker.compare_exchange_strong(waiting, kFinished)) return;
    shared->names = std::move(joined);
    shared->reference = choice ? choice->id : "";
    shared->honoured = h;
    shared->done.Signal();
  };
  bool finished = true;
  if (dispatch::IsMainThread()) {
    read();
  } else {
    dispatch::MainQueue()->Async(read);
    if (!shared->done.WaitFor(milliseconds(500))) {
      int waiting = kWaiting;
      if (shared->marker.compare_exchange_strong(waiting, kGivenUp)) {
        finished = false;
      } else {
        // This second wait is needed because the marker is set before the results are written;
        // only the signal says they are complete.
        shared->done.Wait();  // the read finished as the wait ended
      }
    }
  }
  if (!finished) {
    mivoNativeLog(2, "Timed out waiting for the main queue, keyboard layouts not read", "500ms");
    if (honoured) {
      // While the pending name differs from the applied one its outcome is unknown, and it is
      // reported as honoured.
      std::scoped_lock lock(S().mu);
      *honoured = (S().pending != S().applied) ? 1 : (S().honoured ? 1 : 0);
    }
    return;
  }
  // Each copy belongs to the caller, who releases it with free.
  if (names) *names = CopyOut(shared->names);
  if (reference) *reference = CopyOut(shared->reference);
  if (honoured) *honoured = shared->honoured ? 1 : 0;
}

void MivoResetKeyboardLayoutMapsForTesting() {
  std::scoped_lock init(g_init_mu);
  keyboard::RemoveObserver(g_observer);
  g_initialized = false;
  g_first_build_started = false;
  KeymapState& st = S();
  st.ready = false;
  st.ready_latch = dispatch::Latch();
  st.native_callback = nullptr;
  st.app_callback = nullptr;
  std::scoped_lock lock(st.mu);
  st.maps = std::make_shared<Maps>();
  st.layout.reset();
  st.cached.reset();
  st.applied.reset();
  st.pending.reset();
  st.honoured = true;
  st.tracks_current = false;
  // Cancelled before the handle is dropped, or the delayed rebuild would still run against the
  // fresh state.
  if (st.pending_rebuild) st.pending_rebuild->Cancel();
  st.pending_rebuild.reset();
}

// The two callbacks are independent; this one is called first after a rebuild, and null switches
// it off.
void MivoSetKeymapLayoutChangeCallback(void (*callback)()) { S().native_callback.store(callback); }
void MivoSetKeymapLayoutChangeCallback2(void (*callback)()) { S().app_callback.store(callback); }

}  // extern "C"
