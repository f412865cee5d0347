/*
 * Builds the manifest by joining the program's own tables (mode commands, the event catalog, hook
 * variables) with a list of platform-support words. Build first indexes the words by kind and
 * name, then walks each table and looks up the support of its entries in that index. Modes, flags,
 * events and variables keep the order of their tables, while actions and options come from the
 * words alone and are sorted by name. The shorter Build and Manifest only choose the inputs, and
 * ToJSON passes the finished record to the shared writer.
 */
#include "internal/describe/describe.hpp"

#include <algorithm>
#include <map>

#include "internal/buildinfo/buildinfo.hpp"
#include "internal/describe/fields.hpp"
#include "internal/domain/domain.hpp"
#include "internal/domain/event/catalog.hpp"
#include "internal/domain/modecmd/modecmd.hpp"
#include "internal/supportref/supportref.hpp"

namespace mivo::describe {
namespace {

// A default-constructed Support is also the answer for an undeclared word: no platforms, not here,
// no note.
struct Support {
  std::vector<std::string> platforms;
  bool here = false;
  std::string note;
};

// The declared words of one platform, by kind and name.
class Index {
 public:
  Index(std::string_view platform, const parity::Declaration& words) {
    for (const parity::Word& w : words) {
      Support s{w.platforms.List(), w.platforms.Supports(platform), w.note};
      // A word with a value describes one accepted value, so it goes to values_ and leaves names_
      // alone. A name declared only through values is therefore not listed by SortedNames.
      if (!w.value.empty()) {
        values_[w.kind][w.name].push_back(DescribeValue{w.value, s.platforms, s.here, s.note});
        continue;
      }
      auto& by_name = support_[w.kind];
      // This check must come before the assignment below, which creates the entry. A repeated word
      // then replaces the earlier support, so the last one wins, without listing the name twice.
      if (!by_name.contains(w.name)) names_[w.kind].push_back(w.name);
      by_name[w.name] = std::move(s);
    }
  }

  // Undeclared names work nowhere.
  Support SupportOf(std::string_view kind, const std::string& name) const {
    auto k = support_.find(std::string(kind));
    if (k == support_.end()) return {};
    auto n = k->second.find(name);
    return n == k->second.end() ? Support{} : n->second;
  }

  // Values keep the order of their words, and repeated ones are not merged.
  std::vector<DescribeValue> ValuesOf(std::string_view kind, const std::string& name) const {
    auto k = values_.find(std::string(kind));
    if (k == values_.end()) return {};
    auto n = k->second.find(name);
    return n == k->second.end() ? std::vector<DescribeValue>{} : n->second;
  }

  std::vector<std::string> SortedNames(std::string_view kind) const {
    auto k = names_.find(std::string(kind));
    if (k == names_.end()) return {};
    std::vector<std::string> names = k->second;
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::map<std::string, std::map<std::string, Support>> support_;
  std::map<std::string, std::map<std::string, std::vector<DescribeValue>>> values_;
  std::map<std::string, std::vector<std::string>> names_;
};

std::vector<std::string> ModeNames(const std::vector<domain::Mode>& modes) {
  std::vector<std::string> names;
  for (domain::Mode m : modes) names.emplace_back(domain::ModeString(m));
  return names;
}

// The modes whose mode command takes the action as its --action value, in
// the order of the action flag's modes.
std::vector<std::string> ActionModes(const std::string& name) {
  // Runs the mode-command parser on the flag with this name for each mode that accepts the flag,
  // and keeps the modes where parsing succeeds. The list thus follows the grammar with no second
  // table to maintain; an action that no mode takes gets an empty list.
  std::vector<std::string> modes;
  auto flag = modecmd::Lookup("action");
  if (!flag) return modes;
  const std::vector<std::string> args{flag->GetFlag().Assign(name)};
  for (domain::Mode m : flag->AcceptedModes()) {
    if (modecmd::Parse(m, args)) modes.emplace_back(domain::ModeString(m));
  }
  return modes;
}

}  // namespace

DescribeData Build(std::string_view platform, const parity::Declaration& words) {
  const Index index(platform, words);
  DescribeData d;
  d.version = std::string(buildinfo::Version());
  d.protocol = 1;
  d.platform = std::string(platform);

  for (domain::Mode m : modecmd::Modes()) {
    if (m != domain::Mode::kMode) d.modes.emplace_back(domain::ModeString(m));
  }

  const std::string flag_kind(parity::kKindModeFlag);
  for (const modecmd::Descriptor& f : modecmd::All()) {
    Support s = index.SupportOf(flag_kind, f.Name());
    d.mode_flags.push_back(DescribeModeFlag{
        .name = f.Name(),
        .short_name = f.Short(),
        .shape = std::string(modecmd::KindString(f.Kind())),
        .modes = ModeNames(f.AcceptedModes()),
        .usage = f.Usage(),
        .platforms = std::move(s.platforms),
        .here = s.here,
        .note = std::move(s.note),
        .values = index.ValuesOf(flag_kind, f.Name()),
    });
  }

  const std::string action_kind(parity::kKindAction);
  for (const std::string& name : index.SortedNames(action_kind)) {
    Support s = index.SupportOf(action_kind, name);
    d.actions.push_back(DescribeAction{name, ActionModes(name), std::move(s.platforms), s.here, std::move(s.note)});
  }

  const std::string option_kind(parity::kKindOption);
  for (const std::string& name : index.SortedNames(option_kind)) {
    Support s = index.SupportOf(option_kind, name);
    d.options.push_back(DescribeOption{name, std::move(s.platforms), s.here, std::move(s.note),
                                       index.ValuesOf(option_kind, name)});
  }

  for (const event::Spec& spec : event::Catalog()) {
    DescribeEvent e;
    e.name = std::string(spec.name);
    e.hook = spec.Hook();
    e.description = std::string(spec.description);
    for (const event::Variable& v : spec.HookVariables()) e.variables.emplace_back(v.name);
    // Events have no word kind of their own; their support is that of the matching hook option.
    // The event screen_share_hide has the hook on_screen_share_hide and is looked up as
    // "hooks.on_screen_share_hide". An event whose option is undeclared is still listed, with no
    // platforms.
    Support s = index.SupportOf(option_kind, "hooks." + e.hook);
    e.platforms = std::move(s.platforms);
    e.here = s.here;
    e.note = std::move(s.note);
    d.events.push_back(std::move(e));
  }

  for (const event::Variable& v : event::Variables()) {
    d.variables.push_back(DescribeVariable{std::string(v.name), std::string(v.value)});
  }
  return d;
}

DescribeData Build(std::string_view platform) { return Build(platform, supportref::Declaration()); }

// When parity reports no current platform, the manifest is built as for darwin.
DescribeData Manifest() { return Build(parity::Current().value_or(std::string(parity::kDarwin))); }

std::string ToJSON(const DescribeData& d) { return ipcwire::ToJSON(d); }

}  // namespace mivo::describe
