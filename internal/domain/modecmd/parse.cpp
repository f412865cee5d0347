// Reading a mode command's words into an Activation, and rendering one back.
#include <optional>
#include <utility>

#include "internal/domain/modecmd/internal.hpp"

namespace mivo::modecmd {

namespace {

using detail::Invalid;

const Descriptor* MatchFlag(std::string_view word) {
  for (const Descriptor& d : detail::Table()) {
    if (d.Match(word)) return &d;
  }
  return nullptr;
}

struct Value {
  std::string_view text;
  std::size_t consumed = 0;  // further words taken
};

// The value of a value or list flag: after the first "=" of the word, else
// the next word whatever it looks like.
derrors::Result<Value> ValueAt(std::span<const std::string> words, std::size_t index, const Descriptor& d) {
  std::string_view word = words[index];
  if (auto eq = word.find('='); eq != std::string_view::npos) return Value{word.substr(eq + 1), 0};
  if (index + 1 < words.size()) return Value{words[index + 1], 1};
  return derrors::Fail(Invalid(d.ValueMessage()));
}

// Runs the descriptor's setter; answers how many further words it consumed.
derrors::Result<std::size_t> ApplyAt(Activation& record, std::span<const std::string> words, std::size_t index,
                                     const Descriptor& d) {
  if (!d.TakesValue()) {
    std::string_view word = words[index];
    auto eq = word.find('=');
    std::string_view value = eq == std::string_view::npos ? std::string_view() : word.substr(eq + 1);
    if (auto set = d.Apply(record, value); !set) return derrors::Fail(set.error());
    return 0;
  }
  auto value = ValueAt(words, index, d);
  if (!value) return derrors::Fail(value.error());
  if (auto set = d.Apply(record, value->text); !set) return derrors::Fail(set.error());
  return value->consumed;
}

// For a refused flag: how many further words to pass over. Its value is
// passed over only when it is the next word and that word is not a flag, so
// "--role --action x" still reads the action.
std::size_t Skipped(std::span<const std::string> words, std::size_t index, const Descriptor& d) {
  if (!d.TakesValue()) return 0;
  auto value = ValueAt(words, index, d);
  if (!value || value->consumed == 0) return 0;
  return MatchFlag(words[index + 1]) == nullptr ? 1 : 0;
}

}  // namespace

namespace detail {

Reading Read(domain::Mode mode, std::span<const std::string> args) {
  Reading out;
  Activation record;
  record.mode = mode;
  if (!args.empty() && args.front() == domain::ModeString(mode)) args = args.subspan(1);

  const Descriptor& action_flag = Table().front();
  auto fail = [&out](derrors::Error err) {
    out.error = std::move(err);
    out.activation = Activation{};
    out.refused.clear();
    return std::move(out);
  };

  for (std::size_t i = 0; i < args.size();) {
    const std::string& word = args[i];
    if (const Descriptor* d = MatchFlag(word)) {
      if (!d->AcceptedBy(mode)) {
        out.refused.push_back(d->Name());
        i += 1 + Skipped(args, i, *d);
        continue;
      }
      auto consumed = ApplyAt(record, args, i, *d);
      if (!consumed) return fail(consumed.error());
      i += 1 + *consumed;
      continue;
    }
    if (word.starts_with('-')) return fail(Invalid("unknown flag: " + word));
    if (mode == domain::Mode::kMode && record.name.empty()) {
      record.name = word;
    } else if (!record.action && action_flag.AcceptedBy(mode)) {
      record.action = word;
    } else {
      return fail(Invalid("unexpected argument: " + word));
    }
    ++i;
  }
  out.activation = std::move(record);
  return out;
}

}  // namespace detail

derrors::Result<Activation> Parse(domain::Mode mode, std::span<const std::string> args) {
  detail::Reading reading = detail::Read(mode, args);
  if (reading.error) return derrors::Fail(*reading.error);
  if (!reading.refused.empty()) return derrors::Fail(detail::NotAccepted(mode, reading.refused.front()));
  if (auto err = Validate(reading.activation)) return derrors::Fail(*err);
  return std::move(reading.activation);
}

std::vector<std::string> Render(const Activation& activation) {
  std::vector<std::string> out;
  if (activation.mode == domain::Mode::kMode && !activation.name.empty()) out.push_back(activation.name);
  for (const Descriptor& d : detail::Table()) {
    std::vector<std::string> words = d.Render(activation);
    out.insert(out.end(), std::make_move_iterator(words.begin()), std::make_move_iterator(words.end()));
  }
  return out;
}

}  // namespace mivo::modecmd
