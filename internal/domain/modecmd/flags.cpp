// The flag table and the value parsers its setters use.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <utility>

#include <re2/re2.h>

#include "internal/domain/action/action.hpp"
#include "internal/domain/modecmd/internal.hpp"
#include "internal/strutil/strutil.hpp"

namespace mivo::modecmd {

namespace {

using domain::Mode;
using detail::Invalid;

// The message constants serve twice: a table row hands its text to the descriptor as the value
// message, and the matching parser or setter fails with the same text. Here `ParseStrategy` is the
// parser, so help and error cannot drift apart.
constexpr std::string_view kStrategyMessage = "--strategy requires axtree, vision, contour, or segment";
constexpr std::string_view kCaptureScopeMessage = "--capture-scope requires window or screen";
constexpr std::string_view kLabelDirectionMessage = "--label-direction requires normal or reverse";
constexpr std::string_view kTargetsMessage =
    "--targets requires JSON listing at least one target with a width and height, as "
    "{\"hints\":[{\"x\":10,\"y\":20,\"width\":80,\"height\":24}]}";
constexpr std::string_view kZoomMessage = "--zoom-to-depth requires a non-negative integer";
constexpr std::string_view kCursorModeMessage = "--cursor-selection-mode requires follow or hold";
constexpr std::string_view kRoleMessage =
    "--role requires a value (use comma-separated: --role=button,link)";
constexpr std::string_view kTextMessage =
    "--text requires a value (use comma-separated: --text=foo,bar)";

// The accepting-mode lists of the table.
const std::vector<Mode>& ModesA() {
  // A function-local static is built on the first call, so `BuildTable` can use these lists
  // whatever the start-up order of other globals. The builders take the list by reference, and
  // `Descriptor` keeps its own copy.
  static const std::vector<Mode> modes = {Mode::kHints, Mode::kGrid, Mode::kRecursiveGrid};
  return modes;
}
// Besides serving the `toggle` row, this list is the base of `Modes`, which appends idle to it. A
// mode added here therefore starts accepting `--toggle` and becomes findable by `LookupMode`.
const std::vector<Mode>& ModesB() {
  static const std::vector<Mode> modes = {Mode::kHints,  Mode::kGrid,          Mode::kRecursiveGrid,
                                          Mode::kBisect, Mode::kScroll,        Mode::kMonitorSelect,
                                          Mode::kMode,   Mode::kVim};
  return modes;
}
const std::vector<Mode>& ModesH() {
  static const std::vector<Mode> modes = {Mode::kHints};
  return modes;
}
const std::vector<Mode>& ModesC() {
  static const std::vector<Mode> modes = {Mode::kHints, Mode::kGrid, Mode::kRecursiveGrid,
                                          Mode::kBisect, Mode::kVim};
  return modes;
}
const std::vector<Mode>& ModesG() {
  static const std::vector<Mode> modes = {Mode::kGrid};
  return modes;
}
const std::vector<Mode>& ModesR() {
  static const std::vector<Mode> modes = {Mode::kRecursiveGrid};
  return modes;
}

// The result has at least one piece: "" gives one empty piece, "a,,b" gives "a", "", "b", and "a,"
// gives "a", "". `ParseCycle` relies on this when it takes the front piece.
std::vector<std::string> Split(std::string_view value, char sep) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t at = value.find(sep, start);
    if (at == std::string_view::npos) {
      pieces.emplace_back(value.substr(start));
      return pieces;
    }
    pieces.emplace_back(value.substr(start, at - start));
    // After a trailing separator `start` equals the size of the value, which `find` and `substr`
    // both accept. The next turn then adds the empty last piece.
    start = at + 1;
  }
}

// Undoes `Split` when the separator is the same character. No pieces and one empty piece both give
// "", so `RenderList` tests for an empty list before joining.
std::string Join(const std::vector<std::string>& pieces, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += sep;
    out += pieces[i];
  }
  return out;
}

// `splitCSV`: an empty value fails with the flag's message; otherwise the
// value split at every "," with no trimming.
derrors::Result<std::vector<std::string>> SplitCSV(std::string_view value, std::string_view message) {
  // `Split` would turn an empty value into one empty piece and succeed, so the check has to come
  // first. Only a wholly empty value is refused; "a,,b" passes and keeps its empty piece.
  if (value.empty()) return derrors::Fail(Invalid(std::string(message)));
  return Split(value, ',');
}

// In a result of `ParseCycle`, a non-empty `cycle` holds two or more distinct values and begins
// with `current`.
struct Cycle {
  std::string current;
  std::vector<std::string> cycle;  // empty for a single value
};

using ValueParser = derrors::Result<std::string> (*)(std::string_view);

// A comma list of distinct values, each checked by the parser; the first is
// the current value.
derrors::Result<Cycle> ParseCycle(std::string_view flag, std::string_view value, ValueParser parse) {
  std::vector<std::string> pieces = Split(value, ',');
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // The value check runs before the duplicate check, so a piece that is both unknown and
    // repeated gets the parser's message. It also covers an empty value, which arrives as one
    // empty piece that the strategy and capture-scope parsers refuse.
    if (auto ok = parse(pieces[i]); !ok) return derrors::Fail(ok.error());
    // Searches only the pieces before this one; for "vision,axtree,vision" the match turns up at i
    // = 2. Values must be distinct because `NextInCycle` finds a position by value: with
    // axtree,vision,axtree,contour it would swing between the first two and not reach contour.
    if (std::find(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(i), pieces[i]) !=
        pieces.begin() + static_cast<std::ptrdiff_t>(i)) {
      return derrors::Fail(Invalid("--" + std::string(flag) +
                                   " lists a value twice, and a cycle names each value once"));
    }
  }
  Cycle out;
  // Copied before the next line moves `pieces` away; swapping the two would read from a moved-from
  // vector.
  out.current = pieces.front();
  if (pieces.size() >= 2) out.cycle = std::move(pieces);
  return out;
}

// The cycle takes precedence over the current value. `ParseCycle` sets the current value to the
// first of the cycle, so the joined list alone restores both fields when read back.
std::vector<std::string> RenderCycle(std::string_view flag, const std::optional<std::string>& current,
                                     const std::vector<std::string>& cycle) {
  if (!cycle.empty()) return {"--" + std::string(flag) + "=" + Join(cycle, ",")};
  if (current) return {"--" + std::string(flag) + "=" + *current};
  return {};
}

// A decimal integer with an optional sign, within the signed 64-bit range.
std::optional<std::int64_t> ParseInt64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    // Only one sign is removed. "+-5" then fails the digit test, and a lone "-" fails the empty
    // test.
    text.remove_prefix(1);
  }
  // `all_of` is true for an empty range, so emptiness needs its own test.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // Parse the magnitude unsigned so that the most negative value still fits.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // Only digits are left at this point, so the failure to expect is a magnitude above the unsigned
  // 64-bit range.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(INT64_MAX);
  if (negative) {
    if (magnitude > kMaxPositive + 1) return std::nullopt;
    // "-9223372036854775808" has a magnitude one above the largest positive value. Casting and
    // negating it would not work in the signed type, so the minimum is returned directly; smaller
    // magnitudes are negated normally, and "-0" gives 0.
    return magnitude == kMaxPositive + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMaxPositive) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// The action names are taken from the action package when the table is built, so the help text
// follows that list without an edit here.
std::string ActionUsage() {
  return "Action to run on the selection: " + action::ModeActionNamesString() +
         ". move_mouse only leaves the cursor there. Chain with commas, as in left_click,left_click. "
         "In hints, copy_text copies the hint's text instead, and takes no chain";
}

// The three builders, one per kind.

Descriptor PresenceFlag(std::string name, std::string short_name, std::string usage,
                        const std::vector<Mode>& modes, std::optional<bool> Activation::*field) {
  // One text serves as both the descriptor's value message and the setter's error; the lambda
  // keeps its own copy.
  std::string message = "--" + name + " takes no value";
  Descriptor::SetFunc set = [message, field](Activation& a, std::string_view value) -> derrors::Status {
    // Refuses before writing, so a failed set leaves the field untouched. An empty value passes,
    // which means the setter cannot tell "--repeat=" from "--repeat" if both reach it as empty
    // text.
    if (!value.empty()) return derrors::Fail(Invalid(message));
    a.*field = true;
    return {};
  };
  Descriptor::RenderFunc render = [long_name = "--" + name, field](const Activation& a) {
    const std::optional<bool>& v = a.*field;
    // A field holding false renders like an absent one, because a switch has no written form for
    // false.
    return v.value_or(false) ? std::vector<std::string>{long_name} : std::vector<std::string>{};
  };
  return Descriptor(Flag{name}, std::move(short_name), std::move(usage), Kind::kPresence, message, modes,
                    std::move(set), std::move(render));
}

// The kind is only recorded here. That a later use replaces an earlier one comes from the setter
// passed in, so the setter must behave as `kValue` promises.
Descriptor ValueFlag(std::string name, std::string short_name, std::string usage, const std::vector<Mode>& modes,
                     std::string value_message, Descriptor::SetFunc set, Descriptor::RenderFunc render) {
  return Descriptor(Flag{std::move(name)}, std::move(short_name), std::move(usage), Kind::kValue,
                    std::move(value_message), modes, std::move(set), std::move(render));
}

// Differs from `ValueFlag` only in the recorded kind; the adding is done by the setter, `SetList`
// or `SetOnExit` in this table.
Descriptor ListFlag(std::string name, std::string short_name, std::string usage, const std::vector<Mode>& modes,
                    std::string value_message, Descriptor::SetFunc set, Descriptor::RenderFunc render) {
  return Descriptor(Flag{std::move(name)}, std::move(short_name), std::move(usage), Kind::kList,
                    std::move(value_message), modes, std::move(set), std::move(render));
}

// Shared setters and renderers.

Descriptor::SetFunc SetText(std::optional<std::string> Activation::*field) {
  return [field](Activation& a, std::string_view value) -> derrors::Status {
    // Stores the text without any check and cannot refuse it. An empty value becomes a present,
    // empty string, which stays distinct from an absent one.
    a.*field = std::string(value);
    return {};
  };
}

// The prefix is put together once, when the table is built, and kept in the closure. A present but
// empty value renders as "--action=", so it is not lost.
Descriptor::RenderFunc RenderValue(std::string name, std::optional<std::string> Activation::*field) {
  return [prefix = "--" + name + "=", field](const Activation& a) {
    const std::optional<std::string>& v = a.*field;
    return v ? std::vector<std::string>{prefix + *v} : std::vector<std::string>{};
  };
}

Descriptor::SetFunc SetList(std::string message, std::optional<std::vector<std::string>> Activation::*field) {
  return [message = std::move(message), field](Activation& a, std::string_view value) -> derrors::Status {
    // Splitting comes before the list is created, so a refused value leaves an absent list absent.
    auto pieces = SplitCSV(value, message);
    if (!pieces) return derrors::Fail(pieces.error());
    auto& list = a.*field;
    if (!list) list.emplace();
    // Adds to what earlier uses stored: "--role=button" and then "--role=link,image" leave button,
    // link, image. Repeated entries are kept. The strings are moved out of the local result, which
    // is not used again.
    list->insert(list->end(), std::make_move_iterator(pieces->begin()), std::make_move_iterator(pieces->end()));
    return {};
  };
}

// Several uses collapse into one argument. Pieces stored by `SetList` contain no comma, so joining
// and splitting again gives the same list.
Descriptor::RenderFunc RenderList(std::string name, std::optional<std::vector<std::string>> Activation::*field) {
  return [prefix = "--" + name + "=", field](const Activation& a) {
    const auto& list = a.*field;
    // An empty list has to render as nothing, since `SplitCSV` refuses an empty value and
    // "--role=" could not be read back.
    if (!list || list->empty()) return std::vector<std::string>{};
    return std::vector<std::string>{prefix + Join(*list, ",")};
  };
}

// The name is used only in the error for a repeated value. The parser must refuse an empty piece,
// because `ParseCycle` has no check of its own for one.
Descriptor::SetFunc SetCycle(std::string name, ValueParser parse, std::optional<std::string> Activation::*current,
                             std::vector<std::string> Activation::*cycle) {
  return [name = std::move(name), parse, current, cycle](Activation& a, std::string_view value) -> derrors::Status {
    auto parsed = ParseCycle(name, value, parse);
    if (!parsed) return derrors::Fail(parsed.error());
    a.*current = std::move(parsed->current);
    // Both fields are replaced together. After "--strategy=axtree,vision", a later
    // "--strategy=contour" stores contour and an empty cycle; without this line the old cycle
    // would remain and win in `RenderCycle`.
    a.*cycle = std::move(parsed->cycle);
    return {};
  };
}

// Must be given the same name and the same two fields as the `SetCycle` of its row, or the
// rendered argument would not read back into the record it came from.
Descriptor::RenderFunc RenderCycleOf(std::string name, std::optional<std::string> Activation::*current,
                                     std::vector<std::string> Activation::*cycle) {
  return [name = std::move(name), current, cycle](const Activation& a) {
    return RenderCycle(name, a.*current, a.*cycle);
  };
}

derrors::Status SetOnExit(Activation& a, std::string_view value) {
  // The list is created before the value is looked at, so a blank value still records that the
  // flag was given.
  if (!a.on_exit) a.on_exit.emplace();
  std::string_view step = strutil::TrimSpace(value);
  // A blank step adds nothing and removes nothing already stored. Unlike `SetList`, the value is
  // not split, so a step may contain commas.
  if (!step.empty()) a.on_exit->emplace_back(step);
  return {};
}

std::vector<std::string> RenderOnExit(const Activation& a) {
  std::vector<std::string> out;
  if (!a.on_exit) return out;
  // Keeps a present, empty list apart from an absent one: `SetOnExit` reads "--on-exit=" back as a
  // present, empty list.
  if (a.on_exit->empty()) return {"--on-exit="};
  // One argument per step, in stored order. Joining with commas would merge the steps, as the
  // setter does not split them.
  for (const std::string& step : *a.on_exit) out.push_back("--on-exit=" + step);
  return out;
}

// A later use replaces the whole list instead of adding to it, and a text that fails to parse
// leaves the earlier list in place.
derrors::Status SetTargets(Activation& a, std::string_view value) {
  auto targets = ParseTargets(value);
  if (!targets) return derrors::Fail(targets.error());
  a.targets = std::move(*targets);
  return {};
}

// The JSON is written anew from the stored targets, so it can differ from the text that was given.
std::vector<std::string> RenderTargets(const Activation& a) {
  if (!a.targets) return {};
  return {"--targets=" + TargetsJSON(*a.targets)};
}

derrors::Status SetZoomToDepth(Activation& a, std::string_view value) {
  std::optional<std::int64_t> depth = ParseInt64(value);
  // Text that is no integer, a value out of range and a negative value share one message. "+3" is
  // accepted as 3 and "-0" as 0.
  if (!depth || *depth < 0) return derrors::Fail(Invalid(std::string(kZoomMessage)));
  a.zoom_to_depth = *depth;
  return {};
}

std::vector<std::string> RenderZoomToDepth(const Activation& a) {
  // Tests for presence, not for the number, so a depth of 0 still renders as "--zoom-to-depth=0".
  if (!a.zoom_to_depth) return {};
  return {"--zoom-to-depth=" + std::to_string(*a.zoom_to_depth)};
}

// The two words become a bool, so a third word would need a different field type as well as a new
// branch here and in `RenderCursorSelectionMode`.
derrors::Status SetCursorSelectionMode(Activation& a, std::string_view value) {
  if (value == "follow") {
    a.cursor_follow_selection = true;
  } else if (value == "hold") {
    a.cursor_follow_selection = false;
  } else {
    return derrors::Fail(Invalid(std::string(kCursorModeMessage)));
  }
  return {};
}

std::vector<std::string> RenderCursorSelectionMode(const Activation& a) {
  // This asks whether the flag was given; the next line reads the bool inside. Dropping the
  // dereference there would render a stored hold as follow.
  if (!a.cursor_follow_selection) return {};
  return {*a.cursor_follow_selection ? "--cursor-selection-mode=follow" : "--cursor-selection-mode=hold"};
}

// Takes a single word and has no cycle: "normal,reverse" is refused as a whole by
// `ParseLabelDirection`.
derrors::Status SetLabelDirection(Activation& a, std::string_view value) {
  auto direction = ParseLabelDirection(value);
  if (!direction) return derrors::Fail(direction.error());
  a.label_direction = std::move(*direction);
  return {};
}

// Row order matters to callers, since `All` hands the rows out in this order. A new row goes where
// its argument should appear in the rendered command.
std::vector<Descriptor> BuildTable() {
  using A = Activation;
  std::vector<Descriptor> t;
  // Matches the number of rows below. It only saves reallocations, so a different count would not
  // break the table.
  t.reserve(19);
  // A row states its name twice, once for the descriptor and once for the renderer. The two must
  // agree, or the rendered argument would not match its own descriptor.
  t.push_back(ValueFlag("action", "a", ActionUsage(), ModesA(), "--action requires a value", SetText(&A::action),
                        RenderValue("action", &A::action)));
  t.push_back(ValueFlag("modifier", "",
                        "Modifiers to hold during the action, comma-separated: cmd, super, meta, shift, alt, "
                        "option, ctrl. Needs --action",
                        ModesA(), "--modifier requires a value", SetText(&A::modifier),
                        RenderValue("modifier", &A::modifier)));
  // `SetOnExit` accepts an empty value and does not fail, so this row's message is available
  // through `ValueMessage` but is not raised by the setter.
  t.push_back(ListFlag("on-exit", "",
                       "Step to run after the action, written as in a hotkey binding. Repeat for more steps. Needs "
                       "--action and refuses --repeat. Does not run if the mode is canceled. Exec steps see the "
                       "selection as MIVO_X, MIVO_Y, MIVO_MODE and MIVO_ACTION",
                       ModesA(), "--on-exit requires a value", SetOnExit, RenderOnExit));
  t.push_back(PresenceFlag("repeat", "r", "Reopen the mode after the action runs. Needs --action", ModesA(),
                           &A::repeat));
  // The one row that uses the widest list, so it is the only flag that bisect, scroll, monitor
  // select, the user-defined mode and vim can all accept.
  t.push_back(PresenceFlag("toggle", "t", "Open the mode, or leave it if it is already open", ModesB(), &A::toggle));
  t.push_back(PresenceFlag("search", "s", "Open with the hint search field showing", ModesH(), &A::search));
  t.push_back(PresenceFlag("hide-on-empty-search", "", "Hide every hint until the search has text. Needs --search",
                           ModesH(), &A::hide_on_empty_search));
  t.push_back(PresenceFlag("confirm-on-label", "",
                           "Confirm the search as soon as a label typed after the search text leaves one match, "
                           "without Return",
                           ModesH(), &A::confirm_on_label));
  t.push_back(PresenceFlag("exit-on-unmatched", "", "Exit when a key matches no hint", ModesH(),
                           &A::exit_on_unmatched));
  // The message is built twice because the descriptor and the setter's closure each own a copy.
  t.push_back(ListFlag("role", "",
                       "Only hint these roles, comma-separated, such as button,link (see 'mivo roles'). Repeat to "
                       "add more",
                       ModesH(), std::string(kRoleMessage), SetList(std::string(kRoleMessage), &A::filter_roles),
                       RenderList("role", &A::filter_roles)));
  t.push_back(ListFlag("text", "",
                       "Only hint elements whose text contains one of these, comma-separated and case-insensitive. "
                       "Repeat to add more",
                       ModesH(), std::string(kTextMessage),
                       SetList(std::string(kTextMessage), &A::filter_text_contains),
                       RenderList("text", &A::filter_text_contains)));
  t.push_back(ValueFlag("strategy", "",
                        "How hints find elements: axtree (accessibility tree), vision (OCR), contour (shape "
                        "detection) or segment (controls and labels from pixels). A comma-separated list cycles, "
                        "moving to the next value each time the command runs while the mode is open, as in "
                        "--strategy=axtree,vision. With --toggle, running the command on the last value leaves the "
                        "mode instead of wrapping",
                        ModesH(), std::string(kStrategyMessage),
                        SetCycle("strategy", ParseStrategy, &A::strategy, &A::strategy_cycle),
                        RenderCycleOf("strategy", &A::strategy, &A::strategy_cycle)));
  // With two accepted words and no repeats allowed, the longest cycle is a pair, either
  // "window,screen" or "screen,window".
  t.push_back(ValueFlag("capture-scope", "",
                        "Region to work in: window (the focused window) or screen (the whole screen). A "
                        "comma-separated list cycles, moving to the next value each time the command runs while "
                        "the mode is open, as in --capture-scope=window,screen. With --toggle, running the command "
                        "on the last value leaves the mode instead of wrapping",
                        ModesC(), std::string(kCaptureScopeMessage),
                        SetCycle("capture-scope", ParseCaptureScope, &A::capture_scope, &A::capture_scope_cycle),
                        RenderCycleOf("capture-scope", &A::capture_scope, &A::capture_scope_cycle)));
  t.push_back(ValueFlag("label-direction", "",
                        "Label order: normal (shorter labels first) or reverse (spread across the alphabet)",
                        ModesH(), std::string(kLabelDirectionMessage), SetLabelDirection,
                        RenderValue("label-direction", &A::label_direction)));
  t.push_back(ValueFlag("targets", "",
                        "Label these targets instead of scanning, as JSON in the shape 'mivo query hints --json' "
                        "prints. Refuses the flags that decide what a scan collects, and --repeat",
                        ModesH(), std::string(kTargetsMessage), SetTargets, RenderTargets));
  t.push_back(PresenceFlag("split-word", "", "Hint each word of detected text separately. Needs the vision strategy",
                           ModesH(), &A::split_word));
  t.push_back(PresenceFlag("no-subgrid", "",
                           "Select a cell's center as soon as its label is typed, without opening the subgrid",
                           ModesG(), &A::no_subgrid));
  t.push_back(ValueFlag("zoom-to-depth", "", "Open recursive grid already zoomed to this depth at the cursor",
                        ModesR(), std::string(kZoomMessage), SetZoomToDepth, RenderZoomToDepth));
  t.push_back(ValueFlag("cursor-selection-mode", "",
                        "Whether the real cursor follows the selection (follow) or stays put (hold)", ModesC(),
                        std::string(kCursorModeMessage), SetCursorSelectionMode, RenderCursorSelectionMode));
  return t;
}

bool MatchesForm(std::string_view argument, std::string_view form) {
  if (!argument.starts_with(form)) return false;
  // `starts_with` has shown that the argument is at least as long as the form, so once the sizes
  // differ the index is in bounds. For the form "--text", index 6 of "--text=foo" is "=" and
  // matches, while in "--texture" it is "u" and does not.
  return argument.size() == form.size() || argument[form.size()] == '=';
}

}  // namespace

namespace detail {

// The errors created in this source go through here, which gives them the same code.
derrors::Error Invalid(std::string message) { return derrors::New(derrors::kInvalidInput, std::move(message)); }

const std::vector<Descriptor>& Table() {
  // C++ guarantees that concurrent first calls build this once. The reference stays valid until
  // the statics are destroyed at exit, so `Lookup` can iterate over the table without copying it
  // whole.
  static const std::vector<Descriptor> table = BuildTable();
  return table;
}

// Expects the flag's name without dashes, as `Descriptor::Name` returns it, and adds them itself.
derrors::Error NotAccepted(domain::Mode mode, std::string_view flag) {
  return Invalid(std::string(domain::ModeString(mode)) + " does not accept --" + std::string(flag));
}

}  // namespace detail

std::string Flag::Assign(std::string_view value) const { return "--" + name + "=" + std::string(value); }

std::string_view KindString(Kind kind) {
  switch (kind) {
    case Kind::kPresence:
      return "presence";
    case Kind::kValue:
      return "value";
    case Kind::kList:
      return "list";
  }
  // Reached only by a number cast to `Kind` that is no enumerator. With no default case in the
  // switch, compilers can warn when a new enumerator is not handled.
  return "unknown";
}

// Members are initialized in the order the class declares them. `long_form_` reads `name_`, which
// must come before it, and `short_form_` reads the `short_name` parameter, which must happen
// before `short_` moves it away. Reordering those fields in the class would break the stored
// forms.
Descriptor::Descriptor(Flag name, std::string short_name, std::string usage, modecmd::Kind kind,
                       std::string value_message, std::vector<domain::Mode> modes, SetFunc set, RenderFunc render)
    : name_(std::move(name)),
      long_form_("--" + name_.name),
      short_form_(short_name.empty() ? "" : "-" + short_name),
      short_(std::move(short_name)),
      usage_(std::move(usage)),
      kind_(kind),
      value_message_(std::move(value_message)),
      modes_(std::move(modes)),
      set_(std::move(set)),
      render_(std::move(render)) {}

derrors::Status Descriptor::Apply(Activation& activation, std::string_view value) const {
  // Calling an empty `std::function` throws, so a descriptor built without a setter reports an
  // error instead.
  if (!set_) return derrors::Fail(Invalid("--" + name_.name + " cannot be set"));
  // Whether the activation's mode accepts the flag is not checked here; callers ask `AcceptedBy`
  // for that.
  return set_(activation, value);
}

std::vector<std::string> Descriptor::Render(const Activation& activation) const {
  // A descriptor without a renderer looks the same as a flag that is not set.
  if (!render_) return {};
  return render_(activation);
}

bool Descriptor::AcceptedBy(domain::Mode mode) const {
  return std::find(modes_.begin(), modes_.end(), mode) != modes_.end();
}

bool Descriptor::Match(std::string_view argument) const {
  if (MatchesForm(argument, long_form_)) return true;
  // The empty test is needed because `MatchesForm` with an empty form would accept an empty word
  // and any word beginning with "=".
  return !short_form_.empty() && MatchesForm(argument, short_form_);
}

// Copies the whole table, closures included, on each call, so changing the result does not affect
// the shared one.
std::vector<Descriptor> All() { return detail::Table(); }

// Compares with the long name without dashes; "a" does not find `action`. The result is a copy and
// may outlive the search.
std::optional<Descriptor> Lookup(std::string_view name) {
  for (const Descriptor& d : detail::Table()) {
    if (d.Name() == name) return d;
  }
  return std::nullopt;
}

std::vector<domain::Mode> Modes() {
  std::vector<Mode> modes = ModesB();
  // Idle is added only here because no row of the flag table accepts it, not even `--toggle`. Its
  // name can be looked up, but a command for it can carry no flag.
  modes.push_back(Mode::kIdle);
  return modes;
}

std::optional<domain::Mode> LookupMode(std::string_view name) {
  // The loop keeps the temporary vector alive until it ends, and `mode` is a copy, so returning it
  // is sound.
  for (Mode mode : Modes()) {
    if (domain::ModeString(mode) == name) return mode;
  }
  return std::nullopt;
}

bool ValidModeName(std::string_view name) {
  // Compiled once and then shared, as RE2 allows concurrent matching on a const pattern.
  // "my-mode_2" matches; "", "9key" and names with non-ASCII letters do not.
  static const RE2 pattern("^[a-zA-Z][a-zA-Z0-9_-]*$");
  return RE2::FullMatch(name, pattern);
}

// The signature fits `ValueParser`, so `SetCycle` can run it on each piece. Spaces are not
// trimmed: "axtree, vision" fails on its second piece, " vision".
derrors::Result<std::string> ParseStrategy(std::string_view value) {
  if (value == "axtree" || value == "vision" || value == "contour" || value == "segment") {
    return std::string(value);
  }
  return derrors::Fail(Invalid(std::string(kStrategyMessage)));
}

// Also used as a `ValueParser`, so it sees one piece of a cycle at a time and not the whole comma
// list.
derrors::Result<std::string> ParseCaptureScope(std::string_view value) {
  if (value == "window" || value == "screen") return std::string(value);
  return derrors::Fail(Invalid(std::string(kCaptureScopeMessage)));
}

derrors::Result<std::string> ParseLabelDirection(std::string_view value) {
  if (value == "normal" || value == "reverse") return std::string(value);
  return derrors::Fail(Invalid(std::string(kLabelDirectionMessage)));
}

std::string NextInCycle(std::span<const std::string> cycle, std::string_view current) {
  // Needed before the search, because calling `front` on an empty span below would be undefined.
  if (cycle.empty()) return std::string(current);
  auto it = std::find(cycle.begin(), cycle.end(), current);
  // The not-found test must come first, since advancing the end iterator is undefined. With
  // axtree, vision, contour: axtree gives vision, contour wraps to axtree, and segment, which is
  // not listed, also gives axtree.
  if (it == cycle.end() || std::next(it) == cycle.end()) return cycle.front();
  return *std::next(it);
}

}  // namespace mivo::modecmd
