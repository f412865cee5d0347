/*
 * Translates between action words, action types and mouse button phases, and tells which traits a
 * word has. Two constant tables drive it: kTypes gives each type its spelling and button phase,
 * and kNames lists the accepted words with the type they run as and their scroll and repeat
 * traits. Words are matched exactly by scanning these tables, and a miss comes back as null,
 * false, an empty optional or a kInvalidInput error. The only mutable state is the primary
 * modifier: UsePrimaryModifier stores it, and ParseModifiers reads it when it meets the word
 * "primary".
 */
#include "internal/domain/action/action.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <limits>

#include "internal/strutil/strutil.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::action {
namespace {

// button_phase is empty for types that move or scroll instead of working a button, which is how
// IsMouseButton tells them apart.
struct TypeInfo {
  std::string_view name;
  std::optional<ButtonPhase> button_phase;
};

// The row number is the numeric value of Type: InfoOf indexes with it and ParseType casts it back.
// The rows must keep the order of the enumerators, or types get each other's names. For example,
// "left_mouse_up" is row 4 and parses to static_cast<Type>(4).
constexpr TypeInfo kTypes[] = {
    {"left_click", ButtonPhase{MouseButton::kLeft, MousePhase::kClick}},
    {"right_click", ButtonPhase{MouseButton::kRight, MousePhase::kClick}},
    {"middle_click", ButtonPhase{MouseButton::kMiddle, MousePhase::kClick}},
    {"left_mouse_down", ButtonPhase{MouseButton::kLeft, MousePhase::kDown}},
    {"left_mouse_up", ButtonPhase{MouseButton::kLeft, MousePhase::kUp}},
    {"move_mouse", std::nullopt},
    {"move_mouse_relative", std::nullopt},
    {"scroll", std::nullopt},
    {"right_mouse_down", ButtonPhase{MouseButton::kRight, MousePhase::kDown}},
    {"right_mouse_up", ButtonPhase{MouseButton::kRight, MousePhase::kUp}},
    {"middle_mouse_down", ButtonPhase{MouseButton::kMiddle, MousePhase::kDown}},
    {"middle_mouse_up", ButtonPhase{MouseButton::kMiddle, MousePhase::kUp}},
    {"left_mouse_toggle", ButtonPhase{MouseButton::kLeft, MousePhase::kToggle}},
    {"right_mouse_toggle", ButtonPhase{MouseButton::kRight, MousePhase::kToggle}},
    {"middle_mouse_toggle", ButtonPhase{MouseButton::kMiddle, MousePhase::kToggle}},
};

const TypeInfo* InfoOf(Type type) {
  const int id = static_cast<int>(type);
  // An enum can hold a number outside its enumerators after a cast, so the range is checked before
  // indexing; callers get null and turn it into "unknown" or an empty result.
  if (id < 0 || id >= static_cast<int>(std::size(kTypes))) return nullptr;
  return &kTypes[id];
}

// The order in which the command line and its help list the executable names.
constexpr Type kExecutableOrder[] = {
    Type::kLeftClick,        Type::kRightClick,       Type::kMiddleClick,       Type::kLeftMouseDown,
    Type::kLeftMouseUp,      Type::kRightMouseDown,   Type::kRightMouseUp,      Type::kMiddleMouseDown,
    Type::kMiddleMouseUp,    Type::kLeftMouseToggle,  Type::kRightMouseToggle,  Type::kMiddleMouseToggle,
    Type::kMoveMouse,        Type::kMoveMouseRelative, Type::kScroll,
};

// The two traits default to false, so a row that gives just a name and a type neither belongs to
// the scroll family nor repeats while held.
struct NameInfo {
  std::string_view name;
  std::optional<Type> type;  // none: handled by the controller or a mode
  bool scroll_family = false;
  bool held_repeat = false;
};

// The action-name table in declaration order.
constexpr NameInfo kNames[] = {
    {"feed", std::nullopt},
    {"scroll_left", Type::kScroll, true, true},
    {"scroll_right", Type::kScroll, true, true},
    {"left_click", Type::kLeftClick},
    {"right_click", Type::kRightClick},
    {"middle_click", Type::kMiddleClick},
    {"left_mouse_down", Type::kLeftMouseDown},
    {"left_mouse_up", Type::kLeftMouseUp},
    {"mouse_down", Type::kLeftMouseDown},
    {"mouse_up", Type::kLeftMouseUp},
    {"right_mouse_down", Type::kRightMouseDown},
    {"right_mouse_up", Type::kRightMouseUp},
    {"middle_mouse_down", Type::kMiddleMouseDown},
    {"middle_mouse_up", Type::kMiddleMouseUp},
    {"left_mouse_toggle", Type::kLeftMouseToggle},
    {"right_mouse_toggle", Type::kRightMouseToggle},
    {"middle_mouse_toggle", Type::kMiddleMouseToggle},
    {"move_mouse", Type::kMoveMouse},
    {"move_mouse_relative", Type::kMoveMouseRelative, false, true},
    {"scroll", Type::kScroll},
    {"reset", std::nullopt},
    {"backspace", std::nullopt},
    {"move_cell", std::nullopt, false, true},
    {"bisect", std::nullopt},
    {"wait_for_mode_exit", std::nullopt},
    {"save_cursor_pos", std::nullopt},
    {"restore_cursor_pos", std::nullopt},
    {"scroll_up", Type::kScroll, true, true},
    {"scroll_down", Type::kScroll, true, true},
    {"move_monitor", std::nullopt},
    {"go_top", Type::kScroll, true, false},
    {"go_bottom", Type::kScroll, true, false},
    {"page_up", Type::kScroll, true, true},
    {"page_down", Type::kScroll, true, true},
    {"sleep", std::nullopt},
    {"cycle_hint", std::nullopt},
    {"search_hints", std::nullopt},
    {"refresh_hints", std::nullopt},
    {"session_action", std::nullopt},
    {"copy_text", std::nullopt},
    {"snap", std::nullopt, false, true},
};

// Declared apart from the table: they work on darwin only.
constexpr std::string_view kHideCursor = "hide_cursor";
// FindName returns null for these two words, so a lookup that should accept them has to compare
// with them itself, as ToType and IsKnownName do.
constexpr std::string_view kShowCursor = "show_cursor";

const NameInfo* FindName(std::string_view name) {
  for (const NameInfo& info : kNames) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

// Restricting to mode actions drops move_mouse_relative and scroll, which leaves 13 of the 15
// names.
std::string JoinNames(bool mode_actions_only) {
  std::string out;
  for (Type t : kExecutableOrder) {
    if (mode_actions_only && !IsModeAction(t)) continue;
    if (!out.empty()) out += ", ";
    out += String(t);
  }
  return out;
}

// Accepts one optional sign followed by ASCII digits and nothing else, so spaces, an empty text or
// a lone sign fail. out is written only on success. The sign is taken off by hand because
// from_chars does not accept a leading plus.
bool IsDecimalInt(std::string_view text, int& out) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // The digit check also stops a second sign. Without it "--5" would lose one minus, from_chars
  // would read -5, and the negation below would return 5.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  // The wider type is needed for the lowest int: "-2147483648" is read as 2147483648, which does
  // not fit an int until it is negated. Digits too long even for long long are caught through ec.
  long long value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return false;
  if (negative) value = -value;
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return false;
  out = static_cast<int>(value);
  return true;
}

// Bits of the primary modifier; 0 until configuration stores one.
std::atomic<std::uint64_t> primary_modifier{0};

// Several spellings may share a bit. The word "primary" is not in the table because its bits are
// only known at run time.
struct ModifierWord {
  std::string_view word;
  Modifiers bit;
};

constexpr ModifierWord kModifierWords[] = {
    {"cmd", kCmd},    {"command", kCmd}, {"super", kCmd}, {"meta", kCmd},     {"shift", kShift},
    {"alt", kAlt},    {"option", kAlt},  {"ctrl", kCtrl}, {"control", kCtrl},
};

}  // namespace

std::string_view String(Type type) {
  const TypeInfo* info = InfoOf(type);
  return info ? info->name : "unknown";
}

std::string_view ActionString(Type type) { return String(type); }

std::string_view String(MouseButton button) {
  switch (button) {
    case MouseButton::kLeft: return "left";
    case MouseButton::kRight: return "right";
    case MouseButton::kMiddle: return "middle";
  }
  // Reached only by a value that matches no enumerator. The switch has no default, so compilers
  // can warn when a new enumerator is left out.
  return "unknown";
}

std::string_view String(MousePhase phase) {
  switch (phase) {
    case MousePhase::kClick: return "click";
    case MousePhase::kDown: return "down";
    case MousePhase::kUp: return "up";
    case MousePhase::kToggle: return "toggle";
  }
  return "unknown";
}

// The short forms mouse_down and mouse_up are tested apart, because kTypes has one row per type.
// They do not survive a round trip: "mouse_down" parses to a type that prints as
// "left_mouse_down".
derrors::Result<Type> ParseType(std::string_view word) {
  for (std::size_t i = 0; i < std::size(kTypes); ++i) {
    if (kTypes[i].name == word) return static_cast<Type>(i);
  }
  if (word == "mouse_down") return Type::kLeftMouseDown;
  if (word == "mouse_up") return Type::kLeftMouseUp;
  return derrors::Failf(derrors::kInvalidInput, "unknown action type: %s", word);
}

// Separates three outcomes: "page_up" gives kScroll, "sleep" is a known name with no type and
// fails as not executable, and a word found nowhere fails as unknown. The cursor words count as
// known but not executable.
derrors::Result<Type> ToType(std::string_view name) {
  const NameInfo* info = FindName(name);
  if (info != nullptr && info->type) return *info->type;
  if (info != nullptr || name == kHideCursor || name == kShowCursor) {
    return derrors::Failf(derrors::kInvalidInput, "action name not executable: %s", name);
  }
  return derrors::Failf(derrors::kInvalidInput, "unknown action name: %s", name);
}

std::optional<ButtonPhase> MouseButtonPhase(Type type) {
  const TypeInfo* info = InfoOf(type);
  return info ? info->button_phase : std::nullopt;
}

bool IsMouseButton(Type type) { return MouseButtonPhase(type).has_value(); }

bool IsModeAction(Type type) { return IsMouseButton(type) || type == Type::kMoveMouse; }

// The reverse of MouseButtonPhase. An empty optional never equals a ButtonPhase, so the rows that
// work no button are passed over.
std::optional<std::string_view> MouseButtonName(MouseButton button, MousePhase phase) {
  for (const TypeInfo& info : kTypes) {
    if (info.button_phase == ButtonPhase{button, phase}) return info.name;
  }
  return std::nullopt;
}

std::array<MouseButton, 3> MouseButtons() {
  return {MouseButton::kLeft, MouseButton::kRight, MouseButton::kMiddle};
}

// Only the two held states are accepted; "click" and "toggle" are spellings of a MousePhase too
// but fail here.
derrors::Result<MousePhase> ParsePhase(std::string_view word) {
  if (word == "down") return MousePhase::kDown;
  if (word == "up") return MousePhase::kUp;
  return derrors::Failf(derrors::kInvalidInput, "unknown mouse button state: %s (expected down or up)", word);
}

// Lists the 15 executable types only. IsKnownName accepts more: "sleep" is known there but missing
// here, as are aliases such as "mouse_down".
std::vector<Name> KnownNames() {
  std::vector<Name> out;
  out.reserve(std::size(kExecutableOrder));
  for (Type t : kExecutableOrder) out.emplace_back(String(t));
  return out;
}

std::string SupportedNamesString() { return JoinNames(false); }

std::string ModeActionNamesString() { return JoinNames(true); }

bool IsKnownName(std::string_view name) {
  return FindName(name) != nullptr || name == kHideCursor || name == kShowCursor;
}

// The space in the prefix keeps a word like "execute" from matching. Trimming strips the trailing
// space of a bare "exec ", which is why the exact comparison is needed as well.
bool IsExecStep(std::string_view step) {
  const std::string_view trimmed = strutil::TrimSpace(step);
  return trimmed == "exec" || trimmed.starts_with("exec ");
}

// Takes "--dx=5" as well as "--dx 5", needs both flags, and skips arguments it does not know. If a
// flag is repeated the last value wins, and one missing or malformed value makes the whole result
// empty.
std::optional<Delta> ParseDeltaFlags(std::span<const std::string> args) {
  std::optional<int> dx;
  std::optional<int> dy;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const std::size_t eq = arg.find('=');
    // Without an equals sign eq is npos, and substr then yields the whole argument as the key.
    const std::string_view key = arg.substr(0, eq);
    if (key != "--dx" && key != "--dy") continue;
    std::string_view value;
    if (eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      value = args[i + 1];  // the walk still visits it as an argument of its own
    } else {
      return std::nullopt;
    }
    int parsed = 0;
    if (!IsDecimalInt(value, parsed)) return std::nullopt;
    (key == "--dx" ? dx : dy) = parsed;
  }
  // The optionals tell a missing flag from a zero one: "--dx=0 --dy=3" gives a delta, while
  // "--dy=3" alone gives none.
  if (!dx || !dy) return std::nullopt;
  return Delta{*dx, *dy};
}

bool IsFeedAction(std::string_view name) { return name == "feed"; }
bool IsResetAction(std::string_view name) { return name == "reset"; }
bool IsBackspaceAction(std::string_view name) { return name == "backspace"; }
bool IsMoveCellAction(std::string_view name) { return name == "move_cell"; }
bool IsBisectAction(std::string_view name) { return name == "bisect"; }
bool IsWaitForModeExitAction(std::string_view name) { return name == "wait_for_mode_exit"; }
bool IsSaveCursorPosAction(std::string_view name) { return name == "save_cursor_pos"; }
bool IsRestoreCursorPosAction(std::string_view name) { return name == "restore_cursor_pos"; }
bool IsMoveMonitorAction(std::string_view name) { return name == "move_monitor"; }
bool IsCycleHintAction(std::string_view name) { return name == "cycle_hint"; }
bool IsSearchHintsAction(std::string_view name) { return name == "search_hints"; }
bool IsRefreshHintsAction(std::string_view name) { return name == "refresh_hints"; }
bool IsSessionActionAction(std::string_view name) { return name == "session_action"; }
bool IsCopyTextAction(std::string_view name) { return name == "copy_text"; }
bool IsSnapAction(std::string_view name) { return name == "snap"; }
bool IsHideCursorAction(std::string_view name) { return name == kHideCursor; }
bool IsShowCursorAction(std::string_view name) { return name == kShowCursor; }

// Holds for directed words such as "scroll_up" or "go_top". Plain "scroll" runs as the same type
// but has no family mark, so it gives false.
bool IsScrollSubAction(std::string_view name) {
  const NameInfo* info = FindName(name);
  return info != nullptr && info->scroll_family;
}

// Unknown words give false. The trait is separate from the scroll family: "page_down" has both,
// "go_top" only scrolls, and "move_cell" only repeats.
bool IsHeldRepeatAction(std::string_view name) {
  const NameInfo* info = FindName(name);
  return info != nullptr && info->held_repeat;
}

bool IsValidCursorSlotName(std::string_view name) {
  return strutil::IsIdentifier(name);
}

// Declares the two cursor words for darwin with a note giving the reason, then the words of kNames
// for every platform. A name added to that table is therefore declared everywhere without further
// work, and one limited to some platforms has to be kept out of it.
parity::Declaration PlatformSupport() {
  static constexpr std::string_view kCursorNote =
      "a Wayland client may not hide another client's cursor, and the blessed Linux stack is "
      "Wayland; Windows has no equivalent either";
  std::vector<parity::Word> words;
  words.reserve(2 + std::size(kNames));
  for (std::string_view name : {kHideCursor, kShowCursor}) {
    words.push_back({parity::Kind(parity::kKindAction), Name(name), "", parity::On(parity::kDarwin),
                     std::string(kCursorNote)});
  }
  for (const NameInfo& info : kNames) {
    words.push_back({parity::Kind(parity::kKindAction), Name(info.name), "", parity::Everywhere(), ""});
  }
  return parity::Declaration(std::move(words));
}

// The order is fixed whatever the input order was, so equal sets give equal text: "ctrl,cmd"
// parses and comes back as "cmd,ctrl". ParseModifiers can read the result again, and an empty set
// gives an empty string.
std::string Modifiers::Canonical() const {
  std::string out;
  for (auto [bit, word] : {std::pair{kCmd, "cmd"}, {kShift, "shift"}, {kAlt, "alt"}, {kCtrl, "ctrl"}}) {
    if (!Has(bit)) continue;
    if (!out.empty()) out += ',';
    out += word;
  }
  return out;
}

// A form for display, such as "Cmd+Shift". ParseModifiers splits at commas, so it would take that
// text as one unknown word; use Canonical for text that must be read back.
std::string Modifiers::String() const {
  std::string out;
  for (auto [bit, word] : {std::pair{kCmd, "Cmd"}, {kShift, "Shift"}, {kAlt, "Alt"}, {kCtrl, "Ctrl"}}) {
    if (!Has(bit)) continue;
    if (!out.empty()) out += '+';
    out += word;
  }
  return out;
}

// Case, surrounding spaces, empty items and repeats do not matter, so " Cmd,,shift" gives cmd and
// shift, and an empty text gives the empty set. The first unknown word fails the whole parse.
derrors::Result<Modifiers> ParseModifiers(std::string_view text) {
  Modifiers out;
  std::size_t start = 0;
  // The end position is allowed so that a trailing comma or an empty text yields one last empty
  // item, which is skipped. With "cmd" the comma is taken to be at 3, start becomes 4, and the
  // loop ends.
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string_view raw = text.substr(start, comma - start);
    start = comma + 1;
    // word is a view into lower, so the lowered text must stay in a named variable for the rest of
    // this pass.
    const std::string lower = sorn::unicode::Lower(raw);
    const std::string_view word = strutil::TrimSpace(lower);
    if (word.empty()) continue;
    if (word == "primary") {
      // The primary modifier is resolved now, so a result parsed earlier keeps its bits when
      // UsePrimaryModifier is called later.
      out |= PrimaryModifier();
      continue;
    }
    const auto it = std::find_if(std::begin(kModifierWords), std::end(kModifierWords),
                                 [&](const ModifierWord& m) { return m.word == word; });
    if (it == std::end(kModifierWords)) {
      // The message quotes raw, the item as it was typed, before lowering and trimming.
      return derrors::Failf(derrors::kInvalidInput,
                            "unknown modifier %q (valid: primary, cmd, super, meta, shift, alt, option, ctrl)", raw);
    }
    out |= it->bit;
  }
  return out;
}

// Bits outside the four known modifiers are dropped. If nothing is left, the stored 0 counts as
// unset and PrimaryModifier answers cmd again. Relaxed order is enough because the value stands
// alone and no other data is published with it.
void UsePrimaryModifier(Modifiers m) {
  primary_modifier.store(m.bits & (kCmd | kShift | kAlt | kCtrl).bits, std::memory_order_relaxed);
}

Modifiers PrimaryModifier() {
  const std::uint64_t bits = primary_modifier.load(std::memory_order_relaxed);
  return bits == 0 ? kCmd : Modifiers{bits};
}

}  // namespace mivo::action
