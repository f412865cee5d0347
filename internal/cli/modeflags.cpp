/*
 * Turns a mode's flag descriptors into parser options and the parsed values back into a checked
 * activation. Attach builds one slot per flag and binds the parser to it, the parser fills the
 * slots, and Read then applies those that were given and validates the result. Attach must
 * therefore run before parsing and Read after it, with the ModeFlags object alive throughout.
 */
#include "internal/cli/modeflags.hpp"

#include <algorithm>
#include <istream>

namespace mivo::cli {
namespace {

// One request's limit, and so the most --targets - reads from standard input.
constexpr std::size_t kStdinTargetsLimit = ipc::kMaxCommandBytes;

derrors::Result<std::string> ReadTargetsFromStdin(std::istream& in) {
  std::string text;
  char buf[8192];
  // One byte past the limit is enough to know the input is too long.
  while (text.size() <= kStdinTargetsLimit) {
    // The last block is usually short and sets the fail bit, so its gcount bytes are appended
    // before the stream is tested. At most one buffer beyond the limit is held.
    in.read(buf, sizeof buf);
    text.append(buf, static_cast<std::size_t>(in.gcount()));
    if (!in) break;
  }
  // Only bad means a real read error; eof and fail are how ordinary input ends.
  if (in.bad()) {
    return derrors::Fail(derrors::Wrap(derrors::Error::Plain("input/output error"),
                                       derrors::kInvalidInput, "read --targets from stdin"));
  }
  if (text.size() > kStdinTargetsLimit) {
    return derrors::Failf(derrors::kInvalidInput,
                          "--targets on stdin exceeds the %d byte limit of one request",
                          kStdinTargetsLimit);
  }
  return text;
}

}  // namespace

std::shared_ptr<ModeFlags> ModeFlags::Attach(CLI::App* app, domain::Mode mode,
                                             std::initializer_list<std::string_view> only) {
  auto flags = std::make_shared<ModeFlags>();
  flags->mode_ = mode;
  if (only.size() == 0) {
    for (const modecmd::Descriptor& d : modecmd::All()) {
      if (d.AcceptedBy(mode)) flags->slots_.push_back(Slot{d});
    }
  } else {
    for (std::string_view name : only) {
      // A name that is unknown, or that the mode does not accept, is skipped without an error.
      if (auto d = modecmd::Lookup(name); d && d->AcceptedBy(mode)) flags->slots_.push_back(Slot{*d});
    }
  }
  // The parser keeps pointers into the slots: attach once they stay put.
  for (Slot& slot : flags->slots_) {
    const modecmd::Descriptor& d = slot.descriptor;
    const std::string names = (d.Short().empty() ? "" : "-" + d.Short() + ",") + d.GetFlag().Long();
    switch (d.Kind()) {
      case modecmd::Kind::kPresence:
        slot.option = app->add_flag(names, slot.on, d.Usage());
        break;
      case modecmd::Kind::kValue:
        // A repeated flag keeps its last value, where the parser would by default reject the
        // second one.
        slot.option = app->add_option(names, slot.value, d.Usage())
                          ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        break;
      case modecmd::Kind::kList:
        // Each occurrence takes exactly one value, so a word after it stays positional instead of
        // joining the list.
        slot.option = app->add_option(names, slot.values, d.Usage())->allow_extra_args(false);
        break;
    }
  }
  return flags;
}

derrors::Status ModeFlags::Apply(Env& env, modecmd::Activation& activation, const Slot& slot) const {
  const modecmd::Descriptor& d = slot.descriptor;
  switch (d.Kind()) {
    case modecmd::Kind::kPresence:
      // A presence flag can be given and still be off, as with =false; nothing is applied then.
      return slot.on ? d.Apply(activation, "") : derrors::Status();
    case modecmd::Kind::kValue: {
      if (d.Name() == "targets" && slot.value == "-") {
        auto text = ReadTargetsFromStdin(env.in);
        if (!text) return derrors::Fail(text.error());
        return d.Apply(activation, *text);
      }
      return d.Apply(activation, slot.value);
    }
    case modecmd::Kind::kList:
      for (const auto& v : slot.values) {
        if (auto set = d.Apply(activation, v); !set) return set;
      }
      return {};
  }
  return derrors::Failf(derrors::kInternal, "%s is written in a shape this command cannot read",
                        d.GetFlag().Long());
}

derrors::Result<modecmd::Activation> ModeFlags::Read(Env& env, const std::vector<std::string>& args) const {
  modecmd::Activation activation;
  activation.mode = mode_;
  // Table order, whatever order the flags were attached in, so that errors
  // and rendering read the same everywhere.
  std::vector<const Slot*> given;
  for (const Slot& slot : slots_) {
    // Counting occurrences, not looking at the value, tells a flag given with an empty value from
    // one left out.
    if (slot.option->count() > 0) given.push_back(&slot);
  }
  const std::vector<modecmd::Descriptor> table = modecmd::All();
  // A flag's rank is its index in the table. Flags ranked 2 and 0 are applied as 0, then 2, so the
  // first error reported does not depend on typing order.
  const auto rank = [&table](const Slot* s) {
    return std::find_if(table.begin(), table.end(),
                        [s](const modecmd::Descriptor& d) { return d.Name() == s->descriptor.Name(); }) -
           table.begin();
  };
  std::stable_sort(given.begin(), given.end(), [&rank](const Slot* a, const Slot* b) { return rank(a) < rank(b); });
  for (const Slot* slot : given) {
    if (auto set = Apply(env, activation, *slot); !set) return derrors::Fail(set.error());
  }
  // The word may be missing here; the name then stays unset when Validate sees the activation.
  if (mode_ == domain::Mode::kMode && !args.empty()) activation.name = args.front();
  if (auto err = modecmd::Validate(activation)) return derrors::Fail(*err);
  return activation;
}

}  // namespace mivo::cli
