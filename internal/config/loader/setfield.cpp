// The dotted-path setter walks the records' descriptor tables by TOML key.
#include "internal/config/loader/setfield.hpp"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "internal/config/loader/internal.hpp"
#include "internal/config/tomldecode.hpp"
#include "internal/config/tomlvalue.hpp"
#include "internal/strutil/strutil.hpp"

namespace mivo::loader {
namespace {

using config::FieldDesc;
using config::FieldKind;
using config::RecordDesc;
using derrors::kInvalidConfig;

// Always gives at least one part, and empty parts are kept: "" gives one empty part and "hints."
// gives "hints" and "". The parts are views into key, so key must outlive them.
std::vector<std::string_view> SplitDots(std::string_view key) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = key.find('.', start);
    parts.push_back(key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Fields reachable by a dotted path: those with a TOML key that the loader
// does not read by hand.
const FieldDesc* FindField(const RecordDesc& desc, std::string_view part) {
  for (const FieldDesc& f : desc.fields) {
    if (f.DecodedFromTOML() && f.toml_key == part) return &f;
  }
  return nullptr;
}

// The match is exact and case-sensitive, so "Darwin" or "mac" is not a platform.
bool IsPlatformWord(std::string_view part) {
  return part == config::kDarwin || part == config::kLinux || part == config::kWindows;
}

// Tells the per-platform kinds that hold one string per platform from those that hold a list.
// SetPlatformMember treats whatever is not named here as a list.
bool IsStringPlatform(FieldKind kind) {
  return kind == FieldKind::kPlatformString || kind == FieldKind::kPrimaryModifier;
}

}  // namespace

// Walks down with two cursors kept in step: desc is the table of the current record and owner is
// the address of that record inside cfg. The target holds the owning record, not the field itself.
// For "hints.ui.text_color" the walk passes through hints and ui, and the answer is the field
// text_color with ui as its owner. The target points into cfg, so cfg must outlive it.
derrors::Result<FieldTarget> ResolveField(const config::Config& cfg, std::string_view key) {
  const std::vector<std::string_view> parts = SplitDots(key);
  // Only the first part is checked for emptiness. An empty later part, as in "hints.", goes to
  // FindField and is reported as not found.
  if (key.empty() || parts[0].empty()) return derrors::Failf(kInvalidConfig, "config path cannot be empty");
  const RecordDesc* desc = &config::Config::Descriptor();
  const void* owner = &cfg;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    const FieldDesc* f = FindField(*desc, part);
    if (f == nullptr) {
      return derrors::Failf(kInvalidConfig, "unknown config field: %s (path element %q not found)", key, part);
    }
    // The last part is accepted whatever its kind, so "hints" or "macros" resolves. SetLeaf
    // refuses such kinds later, while ConfigFieldType can still name them.
    if (i + 1 == parts.size()) return FieldTarget{f, owner, {}};
    if (f->kind == FieldKind::kRecord) {
      desc = f->record;
      // Address works from the record that contains f, so it needs the owner of this level, which
      // is then replaced.
      owner = f->Address(owner);
      continue;
    }
    // The return above has dealt with the last part, so parts[i + 1] exists here.
    if (config::IsPerPlatform(f->kind)) {
      // A per-platform value is a record of its three platforms.
      const std::string_view platform = parts[i + 1];
      if (!IsPlatformWord(platform)) {
        return derrors::Failf(kInvalidConfig, "unknown config field: %s (path element %q not found)", key,
                              platform);
      }
      // The platform must end the path: "general.shell.darwin.x" is refused and the message names
      // "darwin".
      if (i + 2 < parts.size()) {
        return derrors::Failf(kInvalidConfig, "%q in path %q is not a struct", platform, key);
      }
      return FieldTarget{f, owner, std::string(platform)};
    }
    // The path goes on below something that is neither a record nor a per-platform value, such as
    // a number ("hints.max_depth.x") or a map ("modes.x.indicator").
    return derrors::Failf(kInvalidConfig, "%q in path %q is not a struct", part, key);
  }
  return derrors::Failf(kInvalidConfig, "config path cannot be empty");
}

namespace {

// Accepts just the listed spellings, without trimming: "yes", "tRUE" and " true" are refused. On
// failure out keeps its value.
derrors::Status ParseBool(std::string_view text, bool& out) {
  static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (std::string_view t : kTrue) {
    if (text == t) {
      out = true;
      return {};
    }
  }
  for (std::string_view f : kFalse) {
    if (text == f) {
      out = false;
      return {};
    }
  }
  return derrors::Failf(kInvalidConfig, "cannot parse %q as boolean", text);
}

// An optional sign then the number; a second sign never passes.
std::string_view WithoutPlus(std::string_view text) {
  // std::from_chars takes a leading minus but no plus, so one plus is removed: "+12" becomes "12".
  // "+-1", "++1" and a lone "+" keep theirs and are refused by the callers.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  return text;
}

// The whole text must be one number that fits in 64 bits. Spaces are not skipped, so " 12" is
// refused.
derrors::Status ParseInt(std::string_view text, std::int64_t& out) {
  const std::string_view body = WithoutPlus(text);
  std::int64_t v = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  // Comparing ptr with the end catches leftovers: "1.5" stops at the dot with a valid 1 and is
  // still refused. ec catches a number out of range, such as 99999999999999999999.
  if (body.empty() || body[0] == '+' || ec != std::errc() || ptr != body.data() + body.size()) {
    return derrors::Failf(kInvalidConfig, "cannot parse %q as integer", text);
  }
  out = v;
  return {};
}

// Follows the same rules as ParseInt. std::from_chars also reads "nan" and "inf" in any letter
// case, so these pass here and are stopped only when DeepCopyConfig copies the record.
derrors::Status ParseFloat(std::string_view text, double& out) {
  const std::string_view body = WithoutPlus(text);
  double v = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  if (body.empty() || body[0] == '+' || ec != std::errc() || ptr != body.data() + body.size()) {
    return derrors::Failf(kInvalidConfig, "cannot parse %q as float", text);
  }
  out = v;
  return {};
}

// Strips a run of either quote character from both ends without asking that they match, so "'b\""
// also becomes b.
std::string_view TrimQuotes(std::string_view s) {
  while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
  return s;
}

// Reads a list with or without brackets. The brackets decide about quotes: [a, 'b'] gives a and b,
// while a, "b" keeps the quotes as part of the second item. The split is at each comma, including
// one inside quotes.
std::vector<std::string> ParseStringSlice(std::string_view text) {
  text = strutil::TrimSpace(text);
  bool bracketed = false;
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = strutil::TrimSpace(text.substr(1, text.size() - 2));
    bracketed = true;
  }
  std::vector<std::string> out;
  // Without this return, "" and "[]" would give a list with one empty item. Empty items between
  // commas are kept: "a,,b" gives three.
  if (text.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    std::string_view item = strutil::TrimSpace(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (bracketed) item = TrimQuotes(item);
    out.emplace_back(item);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// Empties out before reading, so blank text means no steps, and a failed parse does not bring the
// old steps back.
derrors::Status ParseSteps(std::string_view text, config::StringOrStringArray& out) {
  text = strutil::TrimSpace(text);
  out.clear();
  if (text.empty()) return {};
  // Text without an opening bracket is one step as a whole, so commas and inner spaces stay in it:
  // "exec echo bye" is a single step.
  if (text.front() != '[') {
    out.emplace_back(text);
    return {};
  }
  // The array is given a key to make it a complete TOML document, so TOML's own quoting rules
  // apply, unlike in ParseStringSlice. Once that document parses, the key exists, which is why the
  // node is used below without a null check.
  auto doc = config::ParseTOML("steps = " + std::string(text));
  if (!doc) return derrors::Fail(derrors::Wrap(doc.error(), kInvalidConfig, "cannot parse steps as a TOML array"));
  const toml::node* steps = doc->get("steps");
  if (auto decoded = config::DecodeSteps(*steps, out); !decoded) {
    return derrors::Fail(derrors::Wrap(decoded.error(), kInvalidConfig, "cannot parse steps as a TOML array"));
  }
  return {};
}

// Never fails. An object whose values are all strings fills light and dark separately; any other
// text is taken as the colour for both and is not checked here.
config::Color ParseColorValue(std::string_view text) {
  text = strutil::TrimSpace(text);
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
    // With exceptions off, malformed JSON gives a discarded value that is not an object, so the
    // text falls through to the last return.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    bool strings = j.is_object();
    if (strings) {
      // One value that is not a string rules out the object, since get<std::string> below would
      // throw on it.
      for (const auto& [k, v] : j.items()) strings = strings && v.is_string();
    }
    if (strings) {
      config::Color c;
      // A missing key leaves its side at the default: {"dark": "#000"} sets dark and leaves light
      // empty.
      if (j.contains("light")) c.light = j["light"].get<std::string>();
      if (j.contains("dark")) c.dark = j["dark"].get<std::string>();
      return c;
    }
  }
  return config::Color{std::string(text), std::string(text)};
}

derrors::Status SetString(std::string& dest, std::string_view text) {
  dest = std::string(text);
  return {};
}

// Writes the text into the field f of the record at owner. The type given to Ref must be the C++
// type that belongs to the kind, because owner is an untyped pointer and nothing here checks the
// match. Kinds that have no text form end in an error.
derrors::Status SetLeaf(const FieldDesc& f, void* owner, std::string_view text) {
  switch (f.kind) {
    case FieldKind::kBool: return ParseBool(text, f.Ref<bool>(owner));
    case FieldKind::kOptionalBool: {
      bool v = false;
      // Parsed into a local first, so refused text leaves the optional as it was, whether set or
      // unset.
      if (auto parsed = ParseBool(text, v); !parsed) return parsed;
      f.Ref<std::optional<bool>>(owner) = v;
      return {};
    }
    case FieldKind::kInt: return ParseInt(text, f.Ref<std::int64_t>(owner));
    case FieldKind::kOptionalInt: {
      std::int64_t v = 0;
      if (auto parsed = ParseInt(text, v); !parsed) return parsed;
      f.Ref<std::optional<std::int64_t>>(owner) = v;
      return {};
    }
    case FieldKind::kFloat: return ParseFloat(text, f.Ref<double>(owner));
    case FieldKind::kString: return SetString(f.Ref<std::string>(owner), text);
    case FieldKind::kOptionalString:
      // Empty text sets the optional to an empty string; no text makes it unset again. The
      // optional list below behaves the same way.
      f.Ref<std::optional<std::string>>(owner) = std::string(text);
      return {};
    case FieldKind::kStringList:
      f.Ref<std::vector<std::string>>(owner) = ParseStringSlice(text);
      return {};
    case FieldKind::kOptionalStringList:
      f.Ref<std::optional<std::vector<std::string>>>(owner) = ParseStringSlice(text);
      return {};
    case FieldKind::kSteps: return ParseSteps(text, f.Ref<config::StringOrStringArray>(owner));
    case FieldKind::kColor:
      f.Ref<config::Color>(owner) = ParseColorValue(text);
      return {};
    case FieldKind::kPlatformString: {
      auto& v = f.Ref<config::PerPlatform<std::string>>(owner);
      // A path without a platform sets the three platforms together: "ABC" on
      // general.kb_layout_to_use gives ABC for each.
      v.SetAll(std::string(text));
      return {};
    }
    case FieldKind::kPrimaryModifier: {
      auto& v = f.Ref<config::PrimaryModifierConfig>(owner);
      v.SetAll(std::string(text));
      return {};
    }
    case FieldKind::kPlatformStringList: {
      auto& v = f.Ref<config::PerPlatform<std::vector<std::string>>>(owner);
      v.SetAll(ParseStringSlice(text));
      return {};
    }
    case FieldKind::kRecord:
      return derrors::Failf(kInvalidConfig,
                           "cannot set struct field %q directly; use a dotted path to a leaf field or provide a "
                           "JSON object",
                           f.record->name);
    case FieldKind::kRecordList:
      return derrors::Failf(kInvalidConfig, "unsupported slice element type for %s", f.record->name);
    case FieldKind::kStepMap:
    case FieldKind::kStringMap:
    case FieldKind::kRecordMap:
      return derrors::Failf(kInvalidConfig, "unsupported config field type: %s", config::KindName(f.kind));
  }
  return derrors::Failf(kInvalidConfig, "unsupported config field type: %s", config::KindName(f.kind));
}

// Changes one platform and leaves the others. SetField calls it only when ResolveField filled in a
// platform, so f is a per-platform field.
derrors::Status SetPlatformMember(const FieldDesc& f, void* owner, const std::string& platform,
                                      std::string_view text) {
  if (IsStringPlatform(f.kind)) {
    // Ref is asked for the field's real type, and only then is that viewed as its PerPlatform
    // base. Both branches are references, so v is the field itself and not a copy.
    auto& v = f.kind == FieldKind::kPrimaryModifier ? static_cast<config::PerPlatform<std::string>&>(
                                                          f.Ref<config::PrimaryModifierConfig>(owner))
                                                    : f.Ref<config::PerPlatform<std::string>>(owner);
    v.ForOS(platform) = std::string(text);
  } else {
    f.Ref<config::PerPlatform<std::vector<std::string>>>(owner).ForOS(platform) = ParseStringSlice(text);
  }
  return {};
}

// Per-platform kinds count as "object" because this is asked about the value as a whole.
// ConfigFieldType answers for a single platform before it gets here.
std::string TypeOfKind(FieldKind kind) {
  switch (kind) {
    case FieldKind::kBool:
    case FieldKind::kOptionalBool: return "boolean";
    case FieldKind::kInt:
    case FieldKind::kOptionalInt: return "integer";
    case FieldKind::kFloat: return "float";
    case FieldKind::kString:
    case FieldKind::kOptionalString: return "string";
    case FieldKind::kStringList:
    case FieldKind::kOptionalStringList:
    case FieldKind::kSteps:
    case FieldKind::kRecordList: return "array";
    case FieldKind::kColor: return "color (#RGB/#RRGGBB/#AARRGGBB or JSON object)";
    case FieldKind::kRecord:
    case FieldKind::kPlatformString:
    case FieldKind::kPlatformStringList:
    case FieldKind::kPrimaryModifier: return "object";
    case FieldKind::kStepMap:
    case FieldKind::kStringMap:
    case FieldKind::kRecordMap: return "unknown (map)";
  }
  return "unknown";
}

}  // namespace

derrors::Status SetField(config::Config& cfg, std::string_view dotted_key, std::string_view value) {
  auto target = ResolveField(cfg, dotted_key);
  if (!target) return derrors::Fail(target.error());
  // ResolveField takes a const record so that ConfigFieldType can share it. The address lies
  // inside cfg, which is not const here, so writing through it is allowed.
  void* owner = const_cast<void*>(target->owner);
  if (!target->platform.empty()) return SetPlatformMember(*target->field, owner, target->platform, value);
  return SetLeaf(*target->field, owner, value);
}

// Checks the path and the form of the text, not whether the value makes sense: "-5" for
// hints.max_depth passes, because no range is tested on the way.
derrors::MaybeError ValidateConfigSetField(std::string_view dotted_key, std::string_view value) {
  config::Config cfg = config::DefaultConfig();
  return derrors::ErrorOf(SetField(cfg, dotted_key, value));
}

std::string ConfigFieldType(std::string_view dotted_key) {
  // Built once, on the first call. The lookup needs a record to walk through, but its values are
  // not read.
  static const config::Config defaults = config::DefaultConfig();
  auto target = ResolveField(defaults, dotted_key);
  if (!target) return "unknown";
  if (!target->platform.empty()) {
    // "general.shell.darwin" is an array, while "general.shell" alone goes on to TypeOfKind and is
    // an object.
    return target->field->kind == FieldKind::kPlatformStringList ? "array" : "string";
  }
  return TypeOfKind(target->field->kind);
}

derrors::Result<config::Config> DeepCopyConfig(const config::Config& cfg) {
  derrors::MaybeError bad;
  config::Walk(config::Config::Descriptor(), &cfg, [&](const config::WalkItem& item) {
    // Once an error is set the remaining items are skipped, so the message names the first such
    // float the walk meets.
    if (bad || item.field.kind != FieldKind::kFloat) return;
    const double v = item.As<double>();
    if (!std::isfinite(v)) {
      bad = derrors::Error::Plain(textfmt::Sprintf("json: unsupported value: %v (at %s)", v, item.path));
    }
  });
  if (bad) return derrors::Fail(derrors::Wrap(*bad, derrors::kSerializationFailed, "deep copy config"));
  return config::Config(cfg);
}

// The order is copy, set, copy again, derive. The change goes into the first copy, so a refused
// value is simply dropped with it.
derrors::Result<std::pair<config::Config, config::Config>> ApplyFieldChange(const config::Config& written,
                                                                           std::string_view dotted_key,
                                                                           std::string_view value) {
  auto changed = DeepCopyConfig(written);
  if (!changed) {
    return derrors::Fail(derrors::Wrap(changed.error(), derrors::kSerializationFailed,
                                       "copy the written configuration to change it"));
  }
  if (auto set = SetField(*changed, dotted_key, value); !set) return derrors::Fail(set.error());
  // Copied before deriving, so that derived values do not get into the record that stands for what
  // was written. This copy is also what refuses a "nan" or "inf" that SetField has just accepted.
  auto effective = DeepCopyConfig(*changed);
  if (!effective) {
    return derrors::Fail(derrors::Wrap(effective.error(), derrors::kSerializationFailed,
                                       "copy the written configuration to derive from it"));
  }
  // With grid.enabled set to false, this takes the Primary+Shift+G binding out of the effective
  // record while the written one keeps it.
  loader::ResolveDerived(*effective);
  return std::pair<config::Config, config::Config>(std::move(*effective), std::move(*changed));
}

}  // namespace mivo::loader
