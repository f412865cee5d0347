// The mode-command grammar: the word list that opens a mode ("hints --action
// left_click --repeat"), as typed on the command line, written in a hotkey or
// hook step, or sent over the socket. One fixed table of 19 flag descriptors
// drives reading, rendering, acceptance checks, the command line's options and
// the self-description; `Parse` turns words into an `Activation`, `Render`
// turns an `Activation` back into canonical words, and `Validate` /
// `Diagnose` check a record against the cross-flag rules.
//
// Everything here is immutable after start-up and safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/derrors/derrors.hpp"
#include "internal/domain/domain.hpp"
#include "internal/domain/parity/parity.hpp"

namespace mivo::modecmd {

// One externally supplied hint target, in screen points. Width and height
// are always greater than 0 in a record that came from `ParseTargets`.
struct Target {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::string role;
  std::string title;
  std::string description;
  std::string value;

  bool operator==(const Target&) const = default;
};

// One parsed mode command. An optional field is absent unless its flag was
// given, so consumers can tell "not given" from a given false, zero or empty.
struct Activation {
  domain::Mode mode = domain::Mode::kIdle;
  // The user-defined mode's name; only for the mode `mode`.
  std::string name;
  // The action chain as given (comma-separated, untrimmed).
  std::optional<std::string> action;
  // The modifiers to hold, as given (a comma list).
  std::optional<std::string> modifier;
  // Steps to run after the action; present and empty differs from absent.
  std::optional<std::vector<std::string>> on_exit;
  std::optional<bool> repeat;
  std::optional<bool> toggle;
  std::optional<bool> search;
  std::optional<bool> hide_on_empty_search;
  std::optional<bool> confirm_on_label;
  std::optional<bool> exit_on_unmatched;
  std::optional<bool> split_word;
  // True for follow, false for hold.
  std::optional<bool> cursor_follow_selection;
  std::optional<bool> no_subgrid;
  // Never negative.
  std::optional<std::int64_t> zoom_to_depth;
  std::optional<std::vector<std::string>> filter_roles;
  std::optional<std::vector<std::string>> filter_text_contains;
  // The strategy to use now: the only value given, or the first of a cycle.
  std::optional<std::string> strategy;
  // Every value of a strategy cycle; empty unless two or more were given.
  std::vector<std::string> strategy_cycle;
  std::optional<std::string> capture_scope;
  std::vector<std::string> capture_scope_cycle;
  // "normal" or "reverse".
  std::optional<std::string> label_direction;
  std::optional<std::vector<Target>> targets;

  bool operator==(const Activation&) const = default;
};

// A flag's long name without dashes ("zoom-to-depth").
struct Flag {
  std::string name;

  const std::string& String() const { return name; }
  // "--" + name.
  std::string Long() const { return "--" + name; }
  // "--" + name + "=" + value.
  std::string Assign(std::string_view value) const;

  bool operator==(const Flag&) const = default;
};

// How a flag takes its value.
enum class Kind : int {
  kPresence = 0,  // a switch, no value
  kValue = 1,     // one value; a later use replaces an earlier one
  kList = 2,      // one value per use; every use adds
};

// "presence", "value", "list"; "unknown" for anything else.
std::string_view KindString(Kind kind);

// One mode-command flag: its names, help text, kind, the modes that accept
// it, and how it stores a value into an `Activation` and renders it back.
// Descriptors are plain values; the table of `All` never changes.
class Descriptor {
 public:
  // Stores a value into the record; a failing set leaves the record as it was.
  using SetFunc = std::function<derrors::Status(Activation&, std::string_view)>;
  // The flag's canonical arguments for a record; empty when it is not set.
  using RenderFunc = std::function<std::vector<std::string>(const Activation&)>;

  Descriptor(Flag name, std::string short_name, std::string usage, modecmd::Kind kind,
             std::string value_message, std::vector<domain::Mode> modes, SetFunc set,
             RenderFunc render);

  const std::string& Name() const { return name_.name; }
  const Flag& GetFlag() const { return name_; }
  const std::string& Short() const { return short_; }
  const std::string& Usage() const { return usage_; }
  modecmd::Kind Kind() const { return kind_; }
  const std::string& ValueMessage() const { return value_message_; }
  bool TakesValue() const { return kind_ != modecmd::Kind::kPresence; }

  derrors::Status Apply(Activation& activation, std::string_view value) const;
  std::vector<std::string> Render(const Activation& activation) const;
  bool AcceptedBy(domain::Mode mode) const;
  std::vector<domain::Mode> AcceptedModes() const { return modes_; }
  // Whether the word is this flag: "--name", "--name=...", and when there is
  // a short name "-s" or "-s=..." (exact bytes; "--actions" and "-ab" are not).
  bool Match(std::string_view argument) const;

 private:
  Flag name_;
  std::string long_form_;   // "--name"
  std::string short_form_;  // "-s", or empty
  std::string short_;
  std::string usage_;
  modecmd::Kind kind_;
  std::string value_message_;
  std::vector<domain::Mode> modes_;
  SetFunc set_;
  RenderFunc render_;
};

// A copy of the 19-flag table, in table order (the order of rendering and
// of the acceptance check).
std::vector<Descriptor> All();
// The descriptor with exactly that long name.
std::optional<Descriptor> Lookup(std::string_view name);

// The modes a mode command can name: hints, grid, recursive_grid, bisect,
// scroll, monitor_select, mode, vim, idle.
std::vector<domain::Mode> Modes();
// The first of `Modes` whose name equals the text exactly.
std::optional<domain::Mode> LookupMode(std::string_view name);
// A user-defined mode's name: a letter, then letters, digits, "_" or "-".
bool ValidModeName(std::string_view name);

// Each answers the value itself when it is one of the accepted words
// (exact case), else INVALID_INPUT with the flag's value message.
derrors::Result<std::string> ParseStrategy(std::string_view value);
derrors::Result<std::string> ParseCaptureScope(std::string_view value);
derrors::Result<std::string> ParseLabelDirection(std::string_view value);

// The value after `current` in the cycle, wrapping from the last to the
// first; the first value when `current` is not in the cycle (and `current`
// itself for an empty cycle).
std::string NextInCycle(std::span<const std::string> cycle, std::string_view current);

// Reads a mode command for the mode and validates it. The mode's own name
// may lead the words ("hints --repeat" reads as "--repeat" for hints); a bare
// word is the action (or, for the mode `mode`, first its name). Errors are
// INVALID_INPUT: reading errors first, then the first refused flag ("grid
// does not accept --search"), then the first problem `Validate` finds.
derrors::Result<Activation> Parse(domain::Mode mode, std::span<const std::string> args);

// The canonical argument list of a record: the name of a user-defined mode
// first, then every set flag in table order, values after "=". The mode's own
// name is never part of it. Parse(Render(a)) gives back a for every record
// that Parse produced.
std::vector<std::string> Render(const Activation& activation);

// The targets JSON of `--targets`: {"hints":[{"x":..,"y":..,"width":..,
// "height":..,"role":..,"title":..,"description":..,"value":..}]}. Member
// names match without regard to letter case, unknown members are ignored, a
// repeated member keeps its last value and null counts as missing. Texts
// larger than kMaxTargetsBytes or nested deeper than kMaxTargetsDepth are
// refused before they are decoded further.
inline constexpr std::size_t kMaxTargetsBytes = 1 << 20;
inline constexpr int kMaxTargetsDepth = 32;
derrors::Result<std::vector<Target>> ParseTargets(std::string_view text);
// The compact JSON of the targets, members in the order x, y, width, height,
// role, title, description, value; empty texts are left out.
std::string TargetsJSON(std::span<const Target> targets);

// Checks a record, first problem wins: acceptance of every set flag by the
// mode, then the cross-flag rules, then the mode name, the modifier list and
// the action chain.
derrors::MaybeError Validate(const Activation& activation);

// Every problem of a mode command at once, for configuration checks.
struct Diagnosis {
  // Refused flags in the order met, then every unmet cross-flag rule.
  std::vector<derrors::Error> problems;
  // The record read (empty when `error` is set).
  Activation activation;
  // A command that cannot be read, or whose name, modifier or action is bad.
  derrors::MaybeError error;
};
Diagnosis Diagnose(domain::Mode mode, std::span<const std::string> args);

// The error for a user-defined mode that the configuration does not declare.
derrors::Error NotDeclared(std::string_view name);

// The platform declaration of the 19 flags (each works everywhere).
parity::Declaration PlatformSupport();

}  // namespace mivo::modecmd
